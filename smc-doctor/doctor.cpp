/*
 * Gathers the facts in order of need: the machine first, as the driver and daemon status steps
 * take its results. Machine and driver share one reader, so after a timeout every later read
 * through it is refused.
 */
#include "doctor.h"

#include "bounded_read.h"
#include "driver_facts.h"
#include "machine_facts.h"
#include "service_facts.h"

namespace orvex::doctor {

Facts gatherFacts(const Places &places) {
    BoundedReader reader(kReadBound, kReadLimit);
    Facts facts;
    facts.machine = gatherMachine(places, reader);
    facts.driver = gatherDriver(places, facts.machine, reader);
    if (!reader.jammedAt().empty()) facts.jammedAt = places.shown(reader.jammedAt());
    facts.fand = gatherService(places, "smc-fand");
    facts.monitor = gatherService(places, "smc-monitor");
    facts.status = gatherDaemonStatus(places, facts.machine.root);
    facts.config = gatherConfig(places);
    return facts;
}

}  // namespace orvex::doctor
