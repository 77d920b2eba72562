// A moving-average curve in forced mode: the hotter of the CPU die and the
// GPU in whole °C goes into a 50-entry ring whose floor mean drives every
// fan through one curve (linear, cubic or logarithmic) from 55 to 75 °C.
// When the mean changed since the last write every fan is written and the
// next sample is 100 ms later; when not, the sample goes in 9 more times and
// the next is 1 s later, so each entry stands for about 100 ms and the ring
// for about 5 s (inferred).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "policy.h"

namespace orvex::fanquality {

enum class AverageCurve { linear, cubic, logarithmic };

// The speed at mean `average` (°C) for a fan from `minimum` to `maximum`:
// the minimum at 55 °C or below, the maximum at 75 °C or above; between,
// with d = A - 55 and D = 20, m + trunc(f * (X - m)) where f is d/D,
// (d/D)^3 or log_D(d); clamped to [m, X].
int averageCurveSpeed(AverageCurve curve, int average, int minimum, int maximum);

// The ring of the last 50 samples, whole °C.
class SampleRing {
public:
    static constexpr size_t kSize = 50;

    // Fills the ring with `celsius` (its state before the first sample:
    // inferred, so the first mean is the first reading).
    void fill(int celsius);
    void push(int celsius);
    // The integer mean, floor.
    int mean() const;

private:
    std::array<int, kSize> samples_{};
    size_t next_ = 0;
};

class MovingAverage : public Policy {
public:
    static constexpr double kAfterWrite = 0.1, kAfterSame = 1.0;  // s
    static constexpr int kMoreCopies = 9;
    static constexpr int kLow = 55, kHigh = 75;  // L, H (°C)

    explicit MovingAverage(AverageCurve curve) : curve_(curve) {}

    std::string name() const override;
    // The first sample is taken at start (inferred).
    double nextPause() const override { return pause_; }
    void start(SimulatedSmc &smc) override;
    void decide(SimulatedSmc &smc) override;
    void stop(SimulatedSmc &smc) override;

private:
    struct Limits {
        int minimum, maximum;  // rpm, the driver's fanN_min and fanN_max at start
    };

    AverageCurve curve_;
    std::vector<Limits> limits_;
    SampleRing ring_;
    std::optional<int> writtenMean_;  // nothing before the first tick, which always writes
    bool filled_ = false;
    double pause_ = 0;
};

}  // namespace orvex::fanquality
