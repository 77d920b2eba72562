/*
 * Points SMC_DEVICE at the mounted fake or at the emulator while a test's body runs. The runs on
 * the fake take their device from fake_, so mountFake must come first.
 */
#include "fake_device_fixture.h"

#include <sys/stat.h>

#include "as_user.h"
#include "switch_user.h"

namespace orvex::test {

void FakeDeviceTest::mountFake(const std::vector<std::string> &options, Driver driver) {
    // Both mounts would use the same folder, so the old one ends first.
    fake_.reset();
    fake_.emplace(profile_, dir_ / "mnt", options, driver);
}

std::string FakeDeviceTest::onFake(const std::function<std::string()> &body) const {
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    return body();
}

std::string FakeDeviceTest::onFakeAsNobody(const std::function<std::string()> &body) const {
    ::chmod(dir_.c_str(), 0755);
    return asUser(kNobody, [&] { return onFake(body); });
}

std::string FakeDeviceTest::onEmulator(const std::function<std::string()> &body) const {
    ScopedEnv device("SMC_DEVICE", "emulator:" + profile_.string());
    return body();
}

}  // namespace orvex::test
