// A fan curve: points of (degrees Celsius, percent of the fan's range),
// linear between them, 0 % below the first and 100 % above the last; and
// the hysteresis that keeps a falling temperature from lowering the speed
// at once.
#pragma once

#include <optional>
#include <vector>

namespace orvex::fand {

struct CurvePoint {
    double celsius;
    double percent;  // 0 to 100

    bool operator==(const CurvePoint &) const = default;
};

class Curve {
public:
    // Points rising in temperature, at least one (the configuration checks).
    explicit Curve(std::vector<CurvePoint> points) : points_(std::move(points)) {}

    // The percent at `celsius`.
    double percentAt(double celsius) const;
    // The whole rpm at `celsius` for a fan running from `minimum` (0 %) to
    // `maximum` (100 %), rounded to the nearest; any ints are safe, and a
    // maximum below the minimum gives the minimum.
    int speedAt(double celsius, int minimum, int maximum) const;

    const std::vector<CurvePoint> &points() const { return points_; }

private:
    std::vector<CurvePoint> points_;
};

// The temperature the curve is read at. A rising reading is followed at
// once; a falling one only once it is more than `degrees` below the
// temperature held, which then stays `degrees` above it. So a speed raised at
// T comes down only when the reading falls below T - degrees.
class Hysteresis {
public:
    explicit Hysteresis(double degrees) : degrees_(degrees) {}

    // Takes a reading; returns the temperature to read the curve at.
    double follow(double celsius);
    // Forgets the held temperature: the next reading is taken as it is.
    void reset() { held_.reset(); }
    // A new width, from the next reading on; the held temperature stays.
    void setDegrees(double degrees) { degrees_ = degrees; }

private:
    double degrees_;
    std::optional<double> held_;
};

}  // namespace orvex::fand
