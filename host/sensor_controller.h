// The monitor's side of the controller bundle: loads it, creates a
// controller of the class named below, and turns its answers into samples.
// The bundle is reached only through the Objective-C runtime (class by name,
// messages by selector), as any host reaches it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog.h"
#include "sample.h"

namespace orvex::monitor {

inline constexpr const char *kControllerClass = "OrvexIntelControllerOrvexDesk";

class SensorController {
public:
    struct Loaded;

    // Loads the bundle at `bundlePath` (absolute) and creates a controller
    // that has reached an SMC; on failure the result holds no controller and
    // says why, in one sentence. What the runtime and the controller print
    // meanwhile is held back: see Loaded::printed.
    static Loaded load(const std::string &bundlePath);

    ~SensorController();  // releases the controller, closing its connections
    SensorController(const SensorController &) = delete;
    SensorController &operator=(const SensorController &) = delete;

    // Hands over the catalog's keys, names and priorities and runs the
    // controller's discovery once; a found key whose uppercase kin was found
    // too is then left out of the readings (common::withoutShadowedKin).
    // Then learns which key each name the controller gives stands for (from
    // its supportedKeys and keyDisplayNames fields), the fans' names, order and numbers, and,
    // with `fanLimits` (only the Prometheus textfile shows them), which of
    // their minimum, maximum and target keys read as speeds; without it no
    // sample asks for them.
    void configure(const common::Catalog &catalog, bool fanLimits);

    // The temperatures whose name and priority several keys share, so that
    // their readings tell no key: one phrase each ("TC0P and TC1P share the
    // name "CPU" in priority 1"); empty normally. Set by configure.
    const std::vector<std::string> &sharedNames() const { return sharedNames_; }

    // One fresh reading; every call drains its own autorelease pool.
    Sample sample() const;

private:
    explicit SensorController(void *controller) : controller_(controller) {}
    static Loaded create(const std::string &bundlePath);
    bool supported() const;                          // whether the controller reached an SMC
    std::vector<std::string> supportedKeys() const;  // the controller's field, each key once
    void learnTemperatureKeys(const common::Catalog &catalog, const std::vector<std::string> &shown);
    void learnFans(bool fanLimits);
    void readFanLimits(std::vector<FanReading> &fans) const;

    struct Fan {
        std::string name;
        int number;  // the SMC's, from 0
    };
    // A fan limit key: the fan's number and the value it gives.
    struct LimitKey {
        int fan;
        std::optional<int> FanReading::*value;
    };

    void *controller_;  // the retained controller object
    // (priority group from 0, name) -> key; an empty key where several share it.
    std::map<std::pair<int, std::string>, std::string> temperatureKeys_;
    std::vector<std::string> sharedNames_;
    std::vector<Fan> fans_;  // in order of their names' first appearance
    // The limit keys that read as speeds, by their value size.
    std::map<int, std::map<std::string, LimitKey>> limitKeys_;
};

struct SensorController::Loaded {
    std::unique_ptr<SensorController> controller;
    std::string error;
    // With a controller: what was printed on standard output or error while
    // it was made (a failed second connection, say), for the caller to pass
    // on. Without one it is left out: the error says it all.
    std::string printed;
};

}  // namespace orvex::monitor
