// Where the daemon shows its status after each decision (fan_status.h):
// the service manager's status line (status_line.h), sent when its text
// changes; the status file (status_file.h), replaced when its text changes;
// and, when asked for, the metrics textfile (metrics_format.h), replaced
// every decision. A file that cannot be written is said once, and once more
// when it is written again; it never ends the daemon. Both files are removed
// by finish(), when the daemon stops.
#pragma once

#include <string>

#include "fan_status.h"
#include "notify.h"

namespace orvex::fand {

class StatusOutputs {
public:
    struct Places {
        std::string statusPath;    // empty: no status file (a dry run)
        std::string textfilePath;  // empty: no metrics
    };

    StatusOutputs(Places places, const Notifier &notifier) : places_(std::move(places)), notifier_(notifier) {}

    // The listener of RunSettings.
    void show(const DaemonStatus &status);
    // Removes the files; the removals that failed are said.
    void finish();

private:
    // One file's last text and whether its last write failed.
    struct Kept {
        std::string text;
        bool failing = false;
    };
    void replace(const std::string &path, const std::string &text, Kept &kept);

    Places places_;
    const Notifier &notifier_;
    std::string line_;
    Kept status_, metrics_;
};

}  // namespace orvex::fand
