/*
 * Holds the fixed table that pairs each trace with a machine and an escape rule. Each machine id
 * must match a row of machines.cpp, or the comparison stops at that trace. Any escape other than
 * kNone makes the trace a field report, which changes how its front is judged.
 */
#include "comparison.h"

namespace orvex::fanquality {

const std::vector<TracePlan> &tracePlans() {
    // The limits quoted in the field reports' texts are only prose; the constants in measures.cpp
    // decide, so the two have to change together.
    static const std::vector<TracePlan> plans = {
        {"idle.csv", "macbookpro-2fan", Escape::kNone, "Ten minutes idle on the shipped pre-T2 laptop."},
        {"web-browsing.csv", "macbookpro-t2", Escape::kNone,
         "Twenty minutes of browsing on the T2 laptop: short CPU spikes over a light load."},
        {"build-10min.csv", "macmini-2018", Escape::kNone,
         "A ten-minute build on the Mac mini: sustained load with short pauses, then idle."},
        {"burst-every-2min.csv", "macbookpro-t2", Escape::kNone,
         "A 30-second burst of full load every 2 minutes for 20 minutes on the T2 laptop."},
        {"video-call.csv", "macbookpro-2fan", Escape::kNone,
         "A 20-minute video call on the shipped pre-T2 laptop: steady medium CPU and GPU load."},
        {"field-sustained-automatic.csv", "laptop-8000rpm", Escape::kCooled,
         "Field report: after a resume the SMC is back in automatic mode under a sustained load "
         "(91-96 °C at 3,200-3,500 rpm on a fan of 8,000 rpm maximum); escaped: below 85 °C within 2 minutes."},
        {"field-idle-forced-high.csv", "macbookpro-2fan", Escape::kFanMinimum,
         "Field report: after a resume every fan is left forced at 3,600 rpm while idle at about 40 °C; "
         "escaped: every fan back to its minimum (within 50 rpm) within 1 minute."},
    };
    return plans;
}

}  // namespace orvex::fanquality
