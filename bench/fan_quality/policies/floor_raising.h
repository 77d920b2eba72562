// Floor raising from the hottest of three sources, by the minimum method:
// every 5 s each source's temperature is placed between its floor and
// ceiling, scaled to (6200 - 2000) rpm without adding the 2000, and the
// largest, at least 2000 and at most 6200, is written as the minimum of at
// most two fans, with forced mode off, every cycle. The SMC stays in
// automatic mode and may run a fan faster. Nothing is given back at exit.
#pragma once

#include <optional>
#include <vector>

#include "policy.h"

namespace orvex::fanquality {

struct FloorSource {
    double celsius;
    double floor, ceiling;  // °C
};

inline constexpr double kRaisedLeast = 2000, kRaisedMost = 6200;  // rpm, fixed: not read from the machine

// min(6200, max(2000, each (T - f) / (c - f) * (6200 - 2000))), truncated.
int raisedFloor(const std::vector<FloorSource> &sources);

class FloorRaising : public Policy {
public:
    static constexpr double kInterval = 5;  // s
    static constexpr int kMostFans = 2;

    std::string name() const override { return "floor raised from the hottest of three sources, minimum method"; }
    // The first cycle runs at start (inferred).
    double nextPause() const override { return started_ ? kInterval : 0; }
    void start(SimulatedSmc &) override { started_ = false; }
    void decide(SimulatedSmc &smc) override;
    void stop(SimulatedSmc &) override {}

    // The three sources as the machine offers them: the mean of all its
    // temperature keys (45/55 °C), CPU proximity TC0P and GPU proximity TG0P
    // (50/58 °C each); a proximity key the machine lacks is left out (inferred).
    static std::vector<FloorSource> sourcesOf(const SimulatedSmc &smc);

private:
    bool started_ = false;
};

}  // namespace orvex::fanquality
