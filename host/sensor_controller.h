// The monitor's side of the controller bundle: loads it, creates a
// controller of the class named below, and turns its answers into samples.
// The bundle is reached only through the Objective-C runtime (class by name,
// messages by selector), as any host reaches it.
#pragma once

#include <memory>
#include <string>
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

    // Hands over the catalog's keys, names and priorities, runs the
    // controller's discovery once and learns the fans' names and order.
    void configure(const Catalog &catalog);

    // One fresh reading; every call drains its own autorelease pool.
    Sample sample() const;

private:
    explicit SensorController(void *controller) : controller_(controller) {}
    static Loaded create(const std::string &bundlePath);
    bool supported() const;  // whether the controller reached an SMC

    void *controller_;                   // the retained controller object
    std::vector<std::string> fanOrder_;  // fan names by fan number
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
