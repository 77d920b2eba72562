// One fan's lost control: read-backs that did not show what the daemon
// wrote, counted in a row until one shows it held. The fifth in a row hands
// the fan back to the SMC; it is then tried again once a minute (a write
// and its read-back) until a try holds and takes it up again.
#pragma once

#include <optional>

namespace orvex::fand {

inline constexpr int kLossesBeforeHandBack = 5;
inline constexpr double kSecondsBetweenTries = 60;

class ControlLoss {
public:
    // A read-back showed the fan held: the run of losses ends.
    void held() { inARow_ = 0; }
    // A read-back at `now` (seconds, monotonic) did not: true when it is the
    // fifth in a row, the fan to be handed back and tried a minute later.
    bool lost(double now);
    int inARow() const { return inARow_; }

    // Handed back for lost control, waiting for a try.
    bool handedBack() const { return nextTry_.has_value(); }
    bool tryDue(double now) const { return nextTry_ && now >= *nextTry_; }
    // A try at `now` that did not hold: the next a minute later.
    void tryFailed(double now) { nextTry_ = now + kSecondsBetweenTries; }
    // A try held, or the fan was handed back for another reason: afresh.
    void reset() {
        inARow_ = 0;
        nextTry_.reset();
    }

private:
    int inARow_ = 0;
    std::optional<double> nextTry_;
};

}  // namespace orvex::fand
