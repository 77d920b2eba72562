/*
 * Publishes one status in up to three forms and remembers the last text of each, so an unchanged
 * one costs neither a message nor a disk write. finish() has to come last: it leaves the
 * remembered texts in place, so a later show() with the same text would not bring a removed file
 * back.
 */
#include "status_outputs.h"

#include <unistd.h>

#include "atomic_replace.h"
#include "metrics_format.h"
#include "say.h"
#include "status_file.h"
#include "status_line.h"
#include "textfile.h"

namespace orvex::fand {

void StatusOutputs::show(const DaemonStatus &status) {
    if (std::string line = statusLine(status); line != line_) {
        notifier_.status(line);
        line_ = std::move(line);
    }
    if (!places_.statusPath.empty()) replace(places_.statusPath, statusText(status, ::getpid()), status_);
    if (!places_.textfilePath.empty()) replace(places_.textfilePath, formatMetrics(status), metrics_);
}

void StatusOutputs::replace(const std::string &path, const std::string &text, Kept &kept) {
    // After a failure even a text equal to the last one written is tried again, so that the
    // recovery is noticed.
    if (text == kept.text && !kept.failing) return;
    if (std::string error = files::replaceTextfile(path, text); !error.empty()) {
        if (!kept.failing) say(error + "; tried again after each decision");
        kept.failing = true;
        return;
    }
    if (kept.failing) say(path + ": written again");
    kept = {text, false};
}

void StatusOutputs::finish() {
    for (const std::string *path : {&places_.statusPath, &places_.textfilePath})
        if (!path->empty())
            if (std::string error = files::removeFile(*path); !error.empty()) say(error);
}

}  // namespace orvex::fand
