// A machine laid out for smc-doctor in a scratch folder: the files it reads
// under a root of their own (SMC_DOCTOR_ROOT), a stand-in systemctl that
// answers from files (SMC_DOCTOR_SYSTEMCTL), and the program run on them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "stand_in_fixture.h"

namespace orvex::test {

// The platform driver's folder and the T2 patch set's, as the system has them.
inline constexpr const char *kPlatformFolder = "/sys/devices/platform/applesmc.768";
inline constexpr const char *kAcpiFolder = "/sys/bus/acpi/devices/APP0001:00";

struct DoctorRun {
    int status = -1;
    std::string out, err;
};

class DoctorTest : public ScratchFolder {
public:
    // Public so that a table's cases lay out their machines.
    DoctorTest();

    std::filesystem::path root() const { return dir_ / "root"; }
    // Writes `text` at `path` (as the system has it) under the root.
    void put(const std::string &path, const std::string &text) const;
    // The model, its firmware's vendor and the kernel's release and version text.
    void machine(const std::string &product, const std::string &vendor, const std::string &release = "6.12.12-amd64",
                 const std::string &version = "#1 SMP PREEMPT_DYNAMIC Debian 6.12.12-1 (2025-02-02)") const;
    void loadModule(const std::string &name) const;
    // What the stand-in systemctl says of `unit`: "enabled", "active" (its
    // UnitFileState and ActiveState, LoadState loaded); other units are not found.
    void unit(const std::string &unit, const std::string &fileState, const std::string &activeState) const;
    // The stand-in systemctl answers nothing until it is killed.
    void systemctlHangs() const;

    DoctorRun run(const std::vector<std::string> &args = {}, std::optional<uid_t> user = std::nullopt) const;

private:
    ScopedEnv rootEnv_, systemctlEnv_;
};

// The problem and note ids in smc-doctor's --json output, in its order.
std::vector<std::string> problemIds(const std::string &json);

}  // namespace orvex::test
