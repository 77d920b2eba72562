#include "curve.h"

#include <algorithm>
#include <cmath>

namespace orvex::fand {

double Curve::percentAt(double celsius) const {
    if (points_.empty() || celsius < points_.front().celsius) return 0;
    if (celsius > points_.back().celsius) return 100;
    for (size_t i = 1; i < points_.size(); ++i) {
        const CurvePoint &low = points_[i - 1], &high = points_[i];
        if (celsius < high.celsius)
            return low.percent + (high.percent - low.percent) * (celsius - low.celsius) / (high.celsius - low.celsius);
    }
    return points_.back().percent;  // at the last point itself
}

int Curve::speedAt(double celsius, int minimum, int maximum) const {
    // In double, so no range of ints overflows; a maximum below the minimum is the minimum.
    const double low = minimum, high = std::max(minimum, maximum);
    const double speed = low + percentAt(celsius) / 100.0 * (high - low);
    if (!(speed > low)) return minimum;  // NaN included
    if (speed >= high) return std::max(minimum, maximum);
    return static_cast<int>(std::lround(speed));
}

double Hysteresis::follow(double celsius) {
    held_ = held_ ? std::clamp(*held_, celsius, celsius + degrees_) : celsius;
    return *held_;
}

}  // namespace orvex::fand
