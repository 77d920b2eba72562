// Emulator profiles: any text either parses or names its file and line.
// A parsed profile keeps its keys sorted and unique, every key line it
// writes reads back as the same key, a stored value survives a rewrite,
// and the emulated SMC built from it answers each command with the status
// its directives give and the bytes its keys hold.
#include "four_char_code.h"
#include "profile.h"

#include "smc.h"

#include <unistd.h>

#include <algorithm>
#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvex::platform;

namespace {

// Device runs cost a file write and a connection; small profiles suffice.
constexpr size_t kMaxKeysForDevice = 64;

std::string profilePath;

bool sameKey(const ProfileKey &a, const ProfileKey &b) {
    return a.code == b.code && a.type == b.type && a.size == b.size && a.bytes == b.bytes;
}

bool sameKeys(const Profile &a, const Profile &b) {
    return std::equal(a.keys.begin(), a.keys.end(), b.keys.begin(), b.keys.end(), sameKey);
}

// Same value as read: a write makes the bytes it stored known ones, so one
// side may show more bytes than the other where the other reads zeros.
bool sameValue(const ProfileKey &a, const ProfileKey &b) {
    if (a.code != b.code || a.type != b.type || a.size != b.size) return false;
    const auto &shorter = a.bytes.size() <= b.bytes.size() ? a.bytes : b.bytes;
    const auto &longer = a.bytes.size() <= b.bytes.size() ? b.bytes : a.bytes;
    return std::equal(shorter.begin(), shorter.end(), longer.begin()) &&
           std::all_of(longer.begin() + static_cast<long>(shorter.size()), longer.end(),
                       [](uint8_t byte) { return byte == 0; });
}

bool sameValues(const Profile &a, const Profile &b) {
    return std::equal(a.keys.begin(), a.keys.end(), b.keys.begin(), b.keys.end(), sameValue);
}

void checkShape(const Profile &p) {
    for (size_t i = 0; i + 1 < p.keys.size(); ++i) FUZZ_CHECK(p.keys[i].code < p.keys[i + 1].code);
    for (const ProfileKey &k : p.keys) FUZZ_CHECK(k.size >= k.bytes.size());
    FUZZ_CHECK(p.find(orvex::smc::keyCode("#KEY")) != nullptr);
}

void checkKeyLinesReadBack(const Profile &p) {
    for (const ProfileKey &k : p.keys) {
        Profile one;
        std::string error;
        FUZZ_CHECK(parseProfile(formatKeyLine(k) + "\n", "line", one, error));
        const ProfileKey *back = one.find(k.code);
        FUZZ_CHECK(back && sameKey(*back, k));
    }
}

// Inverts the first key's bytes and checks the rewritten text gives the
// same table with just that change.
void checkStoreSurvivesRewrite(Profile p) {
    ProfileKey &k = p.keys.front();
    std::vector<uint8_t> inverted(k.bytes);
    for (uint8_t &b : inverted) b = static_cast<uint8_t>(~b);
    p.store(k, inverted.data(), inverted.size());
    Profile back;
    std::string error;
    FUZZ_CHECK(parseProfile(p.text(), "rewritten", back, error));
    FUZZ_CHECK(sameKeys(p, back));
    FUZZ_CHECK(back.faults.size() == p.faults.size());
}

kern_return_t call(io_connect_t c, uint8_t command, uint32_t key, uint32_t size, uint32_t index, SMCCommand &out) {
    SMCCommand in{};
    in.keyCode = key;
    in.command = command;
    in.infoSize = size;
    in.index = index;
    std::memset(&out, 0, sizeof out);
    return SMCCall2(SMC_METHOD, &in, &out, c);
}

void checkDevice(const Profile &p, const std::string &text) {
    { std::ofstream(profilePath, std::ios::binary | std::ios::trunc) << text; }
    io_connect_t c = 0;
    const bool expectOpen = p.fault(FaultPoint::lookup).value_or(0) == 0 && p.fault(FaultPoint::open).value_or(0) == 0;
    FUZZ_CHECK((SMCOpen(&c) == 0) == expectOpen);
    if (!expectOpen) return;

    for (uint32_t i = 0; i < p.keys.size(); ++i) {
        const ProfileKey &k = p.keys[i];
        SMCCommand out;
        // A directive answers in the command's place, even with status 0.
        auto fault = p.fault(FaultPoint::index, 0, i);
        FUZZ_CHECK(call(c, SMC_CMD_READ_INDEX, 0, 0, i, out) == fault.value_or(0));
        if (!fault) FUZZ_CHECK(out.keyCode == k.code);

        fault = p.fault(FaultPoint::info, k.code);
        FUZZ_CHECK(call(c, SMC_CMD_READ_KEYINFO, k.code, 0, 0, out) == fault.value_or(0));
        if (!fault) FUZZ_CHECK(out.infoSize == k.size && out.infoType == k.type);

        fault = p.fault(FaultPoint::read, k.code);
        FUZZ_CHECK(call(c, SMC_CMD_READ_BYTES, k.code, k.size, 0, out) == fault.value_or(0));
        if (!fault) {
            size_t held = std::min<size_t>({k.bytes.size(), k.size, SMC_VALUE_BYTES});
            FUZZ_CHECK(std::equal(k.bytes.begin(), k.bytes.begin() + static_cast<long>(held),
                                  reinterpret_cast<const uint8_t *>(out.data)));
            for (size_t b = held; b < SMC_VALUE_BYTES; ++b) FUZZ_CHECK(out.data[b] == 0);
        }
    }
    // A write of a key's own bytes changes no value but must be accepted.
    const ProfileKey &first = p.keys.front();
    SMCCommand in{}, out{};
    in.keyCode = first.code;
    in.command = SMC_CMD_WRITE_BYTES;
    in.infoSize = first.size;
    std::copy_n(first.bytes.begin(), std::min<size_t>(first.bytes.size(), SMC_VALUE_BYTES),
                reinterpret_cast<uint8_t *>(in.data));
    FUZZ_CHECK(SMCCall2(SMC_METHOD, &in, &out, c) == p.fault(FaultPoint::write, first.code).value_or(0));
    FUZZ_CHECK(SMCClose(c) == 0);

    Profile after;
    std::string error;
    std::ifstream file(profilePath, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    FUZZ_CHECK(parseProfile(now, profilePath, after, error));
    FUZZ_CHECK(sameValues(p, after));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // SMCOpen reports a failed open on standard output; keep the log clean.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    // In TMPDIR (scripts/fuzz points it into the build tree): a run that ends on
    // a finding leaves its folder behind.
    std::string dir = (std::filesystem::temp_directory_path() / "fuzz-profile-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    profilePath = dir + "/machine.txt";
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(profilePath).parent_path()); });
    setenv("SMC_DEVICE", ("emulator:" + profilePath).c_str(), 1);
    unsetenv("SMC_TRACE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Profile p;
    std::string error;
    if (!parseProfile(text, "fuzz.txt", p, error)) {
        FUZZ_CHECK(error.rfind("fuzz.txt:", 0) == 0);
        return 0;
    }
    checkShape(p);
    checkKeyLinesReadBack(p);
    checkStoreSurvivesRewrite(p);
    if (p.keys.size() <= kMaxKeysForDevice) checkDevice(p, text);
    return 0;
}
