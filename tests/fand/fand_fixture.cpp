/*
 * Runs the daemon as a child process and works on the same device from the test's own process.
 * Each key access opens a connection of its own and closes it again, so none is held between
 * calls. What the daemon did is learned from the trace of driver calls, counted by process, and
 * waiting means polling that trace. The configuration has to be written before the daemon is
 * started, because its file is looked for at that moment.
 */
#include "fand_fixture.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "float_value.h"
#include "stand_in_fixture.h"
#include "value_text.h"

namespace orvex::fand::test {

using orvex::test::ChildProcess;

// Only the paths are set: neither the files nor the "run" folder is made here.
FandTest::FandTest() : config_(dir_ / "fand.toml"), state_(dir_ / "run" / "fand.state") {}

void FandTest::useShippedProfile(const std::string &name, const std::string &extra) {
    useProfile(orvex::test::readFile(std::filesystem::path(SMC_PROFILE_DIR) / name) + extra);
}

// The text is joined as it is, so `lines` needs its own line ends. A directive without one would
// run into whatever is appended next.
void FandTest::appendToProfile(const std::string &lines) const {
    orvex::test::writeFile(profile_, profileText() + lines);
}

void FandTest::writeConfig(const std::string &text) const { orvex::test::writeFile(config_, text); }

std::unique_ptr<ChildProcess> FandTest::start(const std::vector<std::string> &args) const {
    std::vector<std::string> all;
    if (std::filesystem::exists(config_)) all = {"--config", config_.string()};
    all.insert(all.end(), {"--state", state_.string()});
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(FAND_PROGRAM, "fand", dir_, all);
}

// No --config or --state is added here, so a caller that needs them passes them. The output is
// read after the wait, when the program has written all of it.
FandTest::Finished FandTest::runToEnd(const std::vector<std::string> &args) const {
    ChildProcess fand(FAND_PROGRAM, "fand-once", dir_, args);
    int status = fand.wait();
    return {status, fand.out(), fand.err()};
}

namespace {

// Returns void because ASSERT_NE leaves the function with a plain return. An ASSERT that fails
// inside `body` leaves only that lambda, so the connection is still closed.
template <typename Body>
void onConnection(Body body) {
    io_connect_t handle = 0;
    std::string printed = orvex::test::capturedStdout([&] { SMCOpen(&handle); });
    ASSERT_NE(handle, 0u) << printed;
    body(handle);
    SMCClose(handle);
}

}  // namespace

// Two bytes, high byte first, signed, in 1/256 degree: 65 °C is 16640 = 0x4100, written 41 00, and
// -127 °C is 0x8100. The int16_t holds -128 to just under 128, so 130 °C cannot be set this way.
void FandTest::setCelsius(const char *key, double celsius) const {
    SMCValue value{};
    std::strncpy(value.key, key, 4);
    value.size = 2;
    const auto raw = static_cast<int16_t>(std::lround(celsius * 256));
    value.bytes[0] = static_cast<char>(static_cast<uint16_t>(raw) >> 8);
    value.bytes[1] = static_cast<char>(raw & 0xff);
    onConnection([&](io_connect_t h) { ASSERT_EQ(SMCWriteKey2(value, h), kIOReturnSuccess) << key; });
}

// A failed read marks the test as failed but does not stop it: the caller still gets a value and
// goes on.
SMCValue FandTest::read(const char *key) const {
    SMCValue value{};
    onConnection([&](io_connect_t h) { EXPECT_EQ(SMCReadKey2(key, &value, h), kIOReturnSuccess) << key; });
    return value;
}

int FandTest::rpm(const char *key) const { return orvex::smc::wholeFanSpeed(read(key)); }

std::string FandTest::hex(const char *key) const {
    SMCValue value = read(key);
    std::string text;
    char pair[3];
    for (uint32_t i = 0; i < std::min<uint32_t>(value.size, SMC_VALUE_BYTES); ++i) {
        // Where char is signed, a byte such as 0xf8 passed without the cast would print as
        // fffffff8, and the three-character buffer would keep only "ff".
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(value.bytes[i]));
        text += pair;
    }
    return text;
}

void FandTest::writeHex(const char *key, const std::string &bytes) const {
    // Read first so that the value has the key's own type and size before the new bytes go in.
    SMCValue value = read(key);
    ASSERT_TRUE(orvex::smc::valueFromHex(bytes.c_str(), &value)) << bytes;
    onConnection([&](io_connect_t h) { ASSERT_EQ(SMCWriteKey2(value, h), kIOReturnSuccess) << key; });
}

size_t FandTest::callsOf(pid_t pid, const std::string &cmd, const std::string &key) const {
    size_t count = 0;
    for (auto &call : calls())
        if (call["pid"] == std::to_string(pid) && call["cmd"] == cmd && call["key"] == key) ++count;
    return count;
}

void FandTest::waitForDecisions(pid_t pid, const std::string &key, size_t decisions) const {
    const size_t before = callsOf(pid, "5", key);
    // Compared with >= because several reads can come between two looks at the trace: from 7
    // reads, a wait for 3 ends at 10 or more.
    EXPECT_TRUE(eventually([&] { return callsOf(pid, "5", key) >= before + decisions; })) << key;
}

bool FandTest::eventually(const std::function<bool()> &done, std::chrono::milliseconds bound) {
    for (auto deadline = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (done()) return true;
    // One last look, for what came true during the final sleep. With a bound of zero it is the
    // only one.
    return done();
}

}  // namespace orvex::fand::test
