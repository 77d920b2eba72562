/*
 * Builds a pretend machine in a scratch folder and runs the doctor program on it. The constructor
 * points two environment variables at a root folder and at a shell script that plays systemctl,
 * then creates what they name. A test adds files through the layout methods first and calls run
 * last, since the program is started there and sees only what the folder then holds. problemIds
 * reduces the JSON output of such a run to a list that a test can compare whole.
 */
#include "doctor_fixture.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace orvex::test {

namespace fs = std::filesystem;

namespace {

std::string systemctlPath(const fs::path &dir) { return (dir / "systemctl").string(); }

void writeExecutable(const fs::path &path, const std::string &text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

}  // namespace

DoctorTest::DoctorTest()
    : rootEnv_("SMC_DOCTOR_ROOT", (dir_ / "root").string()),
      systemctlEnv_("SMC_DOCTOR_SYSTEMCTL", systemctlPath(dir_)) {
    fs::create_directories(root() / "sys/class/hwmon");
    fs::create_directories(dir_ / "units");
    // systemctl show --property=... UNIT, answered from units/UNIT.
    writeExecutable(systemctlPath(dir_),
                    "#!/bin/sh\n"
                    "f='" +
                        (dir_ / "units").string() +
                        "'/\"$3\"\n"
                        "if [ -f \"$f\" ]; then cat \"$f\"; else\n"
                        "printf 'LoadState=not-found\\nUnitFileState=\\nActiveState=inactive\\n'; fi\n");
}

void DoctorTest::put(const std::string &path, const std::string &text) const {
    // The two strings are joined instead of using the path's / operator: `path` begins with a
    // slash, and / with an absolute right side would drop the root and write to the real system.
    fs::path file = root().string() + path;
    fs::create_directories(file.parent_path());
    writeFile(file, text);
}

void DoctorTest::machine(const std::string &product, const std::string &vendor, const std::string &release,
                         const std::string &version) const {
    put("/sys/class/dmi/id/product_name", product + "\n");
    put("/sys/class/dmi/id/board_vendor", vendor + "\n");
    put("/proc/sys/kernel/osrelease", release + "\n");
    put("/proc/sys/kernel/version", version + "\n");
}

void DoctorTest::loadModule(const std::string &name) const { fs::create_directories(root() / "sys/module" / name); }

void DoctorTest::unit(const std::string &unit, const std::string &fileState, const std::string &activeState) const {
    // The file is the script's whole answer for that unit, so a second call for the same unit
    // replaces the first.
    writeFile(dir_ / "units" / unit,
              "LoadState=loaded\nUnitFileState=" + fileState + "\nActiveState=" + activeState + "\n");
}

// Overwrites the script the constructor wrote. With exec the sleep takes over the shell's process,
// so killing that process ends the sleep too and leaves no child behind.
void DoctorTest::systemctlHangs() const { writeExecutable(systemctlPath(dir_), "#!/bin/sh\nexec sleep 60\n"); }

DoctorRun DoctorTest::run(const std::vector<std::string> &args, std::optional<uid_t> user) const {
    if (user) {
        // The user reaches the root and the stand-in systemctl through the scratch folder.
        ::chmod(dir_.c_str(), 0755);
    }
    Launch launch;
    launch.user = user;
    ChildProcess doctor(DOCTOR_PROGRAM, "doctor", dir_, args, launch);
    DoctorRun result;
    result.status = doctor.wait(std::chrono::seconds(60));
    result.out = doctor.out();
    result.err = doctor.err();
    return result;
}

std::vector<std::string> problemIds(const std::string &json) {
    std::vector<std::string> ids;
    // The false turns exceptions off, so text that does not parse gives a discarded value.
    auto report = nlohmann::json::parse(json, nullptr, false);
    // The marker keeps broken output from passing as an empty list, which is what a machine
    // without problems gives.
    if (report.is_discarded() || !report.contains("problems")) return {"(not smc-doctor's JSON)"};
    for (const auto &problem : report["problems"]) ids.push_back(problem.value("id", ""));
    return ids;
}

}  // namespace orvex::test
