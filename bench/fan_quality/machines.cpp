// The machines the comparison runs on, one row each, fitted to the published
// figures in bench/fan_quality/README.md (23 °C room; 40–45 °C idle; near
// 100 °C under sustained load with the SMC alone; fans rising after about a
// minute; the cooler heat-soaking in 3–4 minutes). No thermal time constant
// or conductance is published: each source's conductance is given by two
// points, at the fans' minimum and at their maximum (W/K), from which G0 and
// k of G = G0 + k * rpm^a follow; a = 0.8 throughout (forced convection
// grows a little slower than the air flow).
#include <cmath>

#include "thermal_model.h"

namespace orvex::fanquality {

namespace {

constexpr double kFlowExponent = 0.8;

// A source whose conductance is `atMinimum` W/K with its fans summed at
// `rpmMinimum` and `atMaximum` W/K at `rpmMaximum`.
HeatSource source(const char *name, double capacity, double atMinimum, double atMaximum, double rpmMinimum,
                  double rpmMaximum) {
    const double k =
        (atMaximum - atMinimum) / (std::pow(rpmMaximum, kFlowExponent) - std::pow(rpmMinimum, kFlowExponent));
    return {name, capacity, atMinimum - k * std::pow(rpmMinimum, kFlowExponent), k, kFlowExponent};
}

// The CPU's sensors: the die readings (TC0D diode, TC0E/TC0F its filtered
// and virtual forms, TCXC PECI) follow within a second or two; the
// proximity sensor (TC0P) sits on the board beside the package, reading
// lower and later; memory, PCH, battery and ambient sensors see a share of
// the rise, as a real machine's many cooler sensors pull the mean of all
// sensors down.
std::vector<Sensor> cpuSensors(int cpu) {
    return {
        {"TC0D", cpu, 1.0, 0.0},       {"TC0E", cpu, 1.5, -0.5},       {"TC0F", cpu, 1.5, -1.0},
        {"TCXC", cpu, 0.5, -0.5},      {"TC0P", cpu, 20.0, 0.0, 0.75}, {"TM0P", cpu, 60.0, 0.0, 0.45},
        {"TPCD", cpu, 60.0, 4.0, 0.5}, {"TA0P", cpu, 120.0, 2.0, 0.1},
    };
}

std::vector<Sensor> gpuSensors(int gpu) { return {{"TG0D", gpu, 1.0, 0.0}, {"TG0P", gpu, 20.0, 0.0, 0.75}}; }

std::vector<Sensor> laptopSensors() {
    std::vector<Sensor> sensors = cpuSensors(0);
    for (Sensor &s : gpuSensors(1)) sensors.push_back(s);
    sensors.push_back({"TB0T", 0, 120.0, 1.0, 0.15});
    return sensors;
}

std::vector<Machine> buildMachines() {
    // Fan slew: no figure is published; 300 rpm/s takes a laptop fan from its
    // minimum to its maximum in 12-13 s, as a gradual spin-up sounds.
    constexpr double kSlew = 300;
    return {
        // The shipped pre-T2 laptop (profiles/macbookpro-2fan.txt, a 15-inch
        // of 2015): its fans' range from the profile (2160-6156 and
        // 2000-5700 rpm), both fans cooling both sources through shared heat
        // pipes. No temperature is published for it, so it gets the generic
        // figures: idle 6 W CPU + 2 W GPU at 42 °C (CPU 0.31 W/K at the
        // fans' minimum), a 45 W sustained load near 100 °C with the SMC
        // alone (0.60 W/K at their maximum: 98-99 °C with the fans near it);
        // capacity 120 J/K (the Mac mini's heat-soak of minutes, the only
        // published time scale). Its GPU: 0.12-0.25 W/K, 60 J/K.
        {"MacBook Pro 15-inch 2015 (shipped profile)",
         "macbookpro-2fan",
         23,
         100,
         {source("CPU", 120, 0.31, 0.60, 4160, 11856), source("GPU", 60, 0.12, 0.25, 4160, 11856)},
         laptopSensors(),
         {{2160, 6156, kSlew, {0, 1}}, {2000, 5700, kSlew, {0, 1}}},
         // The SMC's own curve: from the fans' minimum at 50 °C (above every
         // idle reading) to their maximum at 100 °C, after 60 s above 50 °C.
         {50, 100, 60}},
        // MacBook Pro 16-inch 2019 (T2): 1836-5616 and 1700-5200 rpm, CPU 45 W
        // TDP, a discrete GPU. Idle 6 W CPU at 42 °C (0.32 W/K) + 3 W GPU at
        // 43 °C (0.15 W/K). A small CPU capacity (45 J/K) takes a 45 W load
        // into the low 90s within the minute the SMC waits, and 0.76 W/K at
        // the fans' maximum brings it back to 89-90 °C once they are up:
        // "into the 90s, then high 80s once the fans kicked in".
        {"MacBook Pro 16-inch 2019 (T2)",
         "macbookpro-t2",
         23,
         100,
         {source("CPU", 45, 0.32, 0.76, 3536, 10816), source("GPU", 60, 0.15, 0.33, 3536, 10816)},
         laptopSensors(),
         {{1836, 5616, kSlew, {0, 1}}, {1700, 5200, kSlew, {0, 1}}},
         {50, 100, 60}},
        // Mac mini 2018, one fan 1700-4922 rpm. The whole system idles at
        // 20 W: 10 W of it is taken as the CPU package and the board around
        // it, at 43 °C (0.50 W/K); ~81 W sustained throttles at 100 °C even
        // with the fan at its maximum (0.95 W/K: 81 W would need 108 °C), as
        // "~100 °C with every thread loaded"; capacity 135 J/K: 81 W from
        // idle reaches 99 °C after 3-4 minutes (the cooler copes, then
        // heat-soaks). The curve starts at 45 °C, just above idle, so the
        // fan rises about a minute into a full load. Its GPU is in the CPU
        // package: no second source.
        {"Mac mini 2018",
         "macmini-2018",
         23,
         100,
         {source("CPU", 135, 0.50, 0.95, 1700, 4922)},
         cpuSensors(0),
         {{1700, 4922, kSlew, {0}}},
         {45, 95, 60}},
        // The laptop of the sustained-load field report: one fan whose
        // maximum is 8,000 rpm (the report's), held by the SMC alone at
        // 3,200-3,500 rpm and 91-96 °C under a sustained 35 W CPU + 5 W GPU.
        // Nothing else of it is published: its minimum 1200 rpm is chosen,
        // its sources resemble the laptops above (CPU 0.30-0.85 W/K over the
        // fan's range, 120 J/K), and its SMC curve is placed to give what
        // the report saw: rising from 84 °C, reaching the maximum only at
        // 114 °C, past the throttle (so on its own it never runs the fan
        // above about 4,600 rpm).
        {"Laptop of the sustained-load field report (one fan, 8,000 rpm maximum)",
         "laptop-8000rpm",
         23,
         100,
         {source("CPU", 120, 0.30, 0.85, 1200, 8000), source("GPU", 60, 0.12, 0.40, 1200, 8000)},
         laptopSensors(),
         {{1200, 8000, kSlew, {0, 1}}},
         {84, 114, 60}},
    };
}

}  // namespace

const std::vector<Machine> &machines() {
    static const std::vector<Machine> table = buildMachines();
    return table;
}

const Machine *machineById(const std::string &id) {
    for (const Machine &m : machines()) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

}  // namespace orvex::fanquality
