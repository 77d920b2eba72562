// One picture per trace: the hottest reading and the fans' mean actual speed
// over time, one line per policy, drawn by gnuplot into a PNG.
#pragma once

#include <string>
#include <vector>

#include "run_record.h"

namespace orvex::fanquality {

struct PlotLine {
    std::string policy;
    const RunRecord *record;
};

// Writes the data and the gnuplot script into `work`, runs gnuplot (at most
// 60 s) and replaces `png` with its picture. Empty on success, else one line.
std::string plotTrace(const std::string &title, const std::vector<PlotLine> &lines, const std::string &work,
                      const std::string &png);

}  // namespace orvex::fanquality
