#include "fake_layout.h"

namespace orvex::test {

namespace {

constexpr const char *kTop = "/";
constexpr const char *kHwmon = "/hwmon/";
constexpr unsigned kFansOf3x = 4;

// The first entry is the default.
constexpr FakeLayout kLayouts[] = {
    // The platform driver as in current kernels.
    {"mainline", kTop, "output", false, FanSpeeds::fpe2, ManualControl::manualBit, FanLabels::idKey,
     Temperatures::sp78Signed, Numbers::kstrtoul, false},
    // The same driver on a T2 profile: its 4-byte fan keys and missing "FS! "
    // fail by mainline's own rules; named so that tests say what they serve.
    {"mainline-on-t2", kTop, "output", false, FanSpeeds::fpe2, ManualControl::manualBit, FanLabels::idKey,
     Temperatures::sp78Signed, Numbers::kstrtoul, false},
    // The ACPI driver of the T2 patch set.
    {"t2", kTop, "output", false, FanSpeeds::floatOrFpe2, ManualControl::modeKeyOrBit, FanLabels::idKey,
     Temperatures::sp78Signed, Numbers::kstrtoul, true, true},
    // The rewrite registering with hwmon's channel tables.
    {"7.3", kHwmon, "target", false, FanSpeeds::fpe2, ManualControl::pwmEnable, FanLabels::idKeyAtLoadOrName,
     Temperatures::sp78Signed, Numbers::kstrtol, false},
    // 2.6.37 to 3.x, three ways of showing temperatures in turn: every T
    // key unsigned, every T key but only sp78 ones read, then the index array.
    {"3.x-unsigned", kTop, "output", false, FanSpeeds::fpe2, ManualControl::manualBit, FanLabels::idKey,
     Temperatures::everyKeyUnsigned, Numbers::simpleStrtoul, false, false, kFansOf3x, true},
    {"3.x-sp78", kTop, "output", false, FanSpeeds::fpe2, ManualControl::manualBit, FanLabels::idKey,
     Temperatures::everyKeySp78Signed, Numbers::simpleStrtoul, false, false, kFansOf3x, true},
    {"3.x-index", kTop, "output", false, FanSpeeds::fpe2, ManualControl::manualBit, FanLabels::idKey,
     Temperatures::sp78Signed, Numbers::simpleStrtoul, false, false, kFansOf3x, true},
    // The T2 patch set's port of the SMC core of Apple's ARM machines, its
    // module parameter fan_control on and off; only sensorDir, targetFile
    // and numbers describe it beside the driver kind.
    {"macsmc", kHwmon, "target", false, FanSpeeds::floatOrFpe2, ManualControl::modeKeyOrBit,
     FanLabels::idKeyAtLoadOrName, Temperatures::everyKeySp78Signed, Numbers::kstrtol, false, false, smc::kMaxFans,
     false, DriverKind::macsmc, true},
    {"macsmc-fan-control-off", kHwmon, "target", false, FanSpeeds::floatOrFpe2, ManualControl::modeKeyOrBit,
     FanLabels::idKeyAtLoadOrName, Temperatures::everyKeySp78Signed, Numbers::kstrtol, false, false, smc::kMaxFans,
     false, DriverKind::macsmc, false},
};

}  // namespace

const FakeLayout *findLayout(const std::string &name) {
    for (const FakeLayout &layout : kLayouts)
        if (name == layout.name) return &layout;
    return nullptr;
}

std::vector<std::string> layoutNames() {
    std::vector<std::string> names;
    for (const FakeLayout &layout : kLayouts) names.emplace_back(layout.name);
    return names;
}

const FakeLayout &defaultLayout() { return kLayouts[0]; }

}  // namespace orvex::test
