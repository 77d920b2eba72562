// A simulated Mac whose readings the test sets and whose writes it records,
// each as "F0Mn=2000", "F0Md=1" (forced on), "F0Tg=2020".
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulated_smc.h"

namespace orvex::fanquality {

struct RecordedFan {
    double minimum, maximum;
};

class RecordingSmc : public SimulatedSmc {
public:
    explicit RecordingSmc(std::vector<RecordedFan> fans, std::map<std::string, double> celsius = {})
        : fans_(std::move(fans)), minimum_(), celsius_(std::move(celsius)) {
        for (const RecordedFan &fan : fans_) minimum_.push_back(fan.minimum);
    }

    void set(const std::string &key, double celsius) { celsius_[key] = celsius; }
    void advance(double seconds) { now_ += seconds; }
    // The writes since the last call, in order.
    std::vector<std::string> take() { return std::exchange(writes_, {}); }

    double now() const override { return now_; }
    std::vector<std::string> temperatureKeys() const override {
        std::vector<std::string> keys;
        for (const auto &[key, celsius] : celsius_) keys.push_back(key);
        return keys;
    }
    double temperature(const std::string &key) const override { return celsius_.at(key); }
    int fanCount() const override { return static_cast<int>(fans_.size()); }
    double fanMinimum(int fan) const override { return minimum_.at(static_cast<size_t>(fan)); }
    double fanMaximum(int fan) const override { return fans_.at(static_cast<size_t>(fan)).maximum; }
    double fanActual(int fan) const override { return fanMinimum(fan); }
    double fanFactoryMinimum(int fan) const override { return fans_.at(static_cast<size_t>(fan)).minimum; }
    void writeMinimum(int fan, double rpm) override {
        minimum_.at(static_cast<size_t>(fan)) = rpm;
        record(fan, "Mn", rpm);
    }
    bool fanForced(int fan) const override { return forced_.count(fan) > 0 && forced_.at(fan); }
    // Forced mode set as something else left it, not recorded as a write.
    void force(int fan, bool forced) { forced_[fan] = forced; }
    void writeForced(int fan, bool forced) override {
        forced_[fan] = forced;
        record(fan, "Md", forced ? 1 : 0);
    }
    void writeTarget(int fan, double rpm) override { record(fan, "Tg", rpm); }

private:
    void record(int fan, const char *suffix, double value) {
        // Whole numbers as such; a fraction would show a policy writing one.
        const std::string text =
            value == std::floor(value) ? std::to_string(static_cast<long>(value)) : std::to_string(value);
        writes_.push_back("F" + std::to_string(fan) + suffix + "=" + text);
    }

    std::vector<RecordedFan> fans_;
    std::vector<double> minimum_;
    std::map<int, bool> forced_;
    std::map<std::string, double> celsius_;
    std::vector<std::string> writes_;
    double now_ = 0;
};

}  // namespace orvex::fanquality
