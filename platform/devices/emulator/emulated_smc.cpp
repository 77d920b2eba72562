/*
 * Answers SMC commands from a profile file. Loading parses the file once to show that it is
 * usable, and that copy serves only the lookup status; each session opened reads the file again
 * into a table of its own. A session fetches its current table for each command and hands it to
 * that command's handler, which looks for an injected fault before anything else. A key that is
 * not in the table is an answer in the output block with KERN_SUCCESS, not a failed call.
 */
#include "emulated_smc.h"

#include "profile_file.h"

#include <algorithm>

namespace orvex::platform {

std::shared_ptr<EmulatedSmcService> EmulatedSmcService::load(const std::string &path, std::string &error) {
    Profile profile;
    if (!loadProfile(path, profile, error)) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<EmulatedSmcService>(new EmulatedSmcService(path, std::move(profile)));
}

kern_return_t EmulatedSmcService::lookupStatus() const {
    return profile_.fault(FaultPoint::lookup).value_or(KERN_SUCCESS);
}

kern_return_t EmulatedSmcService::open(std::unique_ptr<SmcSession> &session) {
    LiveProfile fresh;
    std::string error;
    if (!fresh.load(path_, error)) {
        deviceDiagnostic(error);
        return kIOReturnNoDevice;
    }
    // A directive of status 0 opens as usual: a success must come with a session.
    if (auto status = fresh.table().fault(FaultPoint::open); status && *status != KERN_SUCCESS) return *status;
    session = std::make_unique<EmulatedSmcSession>(std::move(fresh));
    return KERN_SUCCESS;
}

namespace {

kern_return_t keyInfo(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    // An injected status is returned as it is, even KERN_SUCCESS, and leaves the output block
    // untouched.
    if (auto status = profile.fault(FaultPoint::info, in.key)) return *status;
    if (const ProfileKey *key = profile.find(in.key))
        answerKeyInfo(out, key->size, key->type);
    else
        answerUnknownKey(out);
    return KERN_SUCCESS;
}

// Bytes past the known ones ("+N more") read as zero.
kern_return_t readBytes(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::read, in.key)) return *status;
    const ProfileKey *key = profile.find(in.key);
    if (!key) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    // The caller's size may differ from the key's: asking for 2 bytes of a 4-byte value gives the
    // first 2.
    answerBytes(out, {reinterpret_cast<const char *>(key->bytes.data()), key->bytes.size()}, in.dataSize);
    return KERN_SUCCESS;
}

kern_return_t keyAtIndex(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::index, 0, in.index)) return *status;
    // Indexes start at 0: with 3 keys, 2 is the last and 3 is refused.
    if (in.index >= profile.keys.size()) return kIOReturnBadArgument;
    out.key = profile.keys[in.index].code;
    out.result = 0;
    return KERN_SUCCESS;
}

// The file first, so a write that cannot be kept changes nothing; then this
// connection's table, which shows the write at once.
kern_return_t writeBytes(const std::string &path, Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::write, in.key)) return *status;
    ProfileKey *key = profile.find(in.key);
    if (!key) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    // Unlike a read, a write must give the key's exact size.
    if (in.dataSize != key->size) return kIOReturnBadArgument;
    size_t n = std::min<size_t>(in.dataSize, sizeof in.data);
    if (n > 0) {
        kern_return_t status = storeInProfile(path, in.key, in.data, n, profile);
        if (status != KERN_SUCCESS) return status;
        profile.store(*key, in.data, n);
    }
    out.result = 0;
    return KERN_SUCCESS;
}

}  // namespace

kern_return_t EmulatedSmcSession::call(const SmcBlock &in, SmcBlock &out) {
    // Fetching the table may reload it, so this comes before a handler takes pointers into its
    // keys.
    Profile &profile = profile_.current();
    switch (in.command) {
    case kCmdKeyInfo: return keyInfo(profile, in, out);
    case kCmdReadBytes: return readBytes(profile, in, out);
    case kCmdKeyAtIndex: return keyAtIndex(profile, in, out);
    case kCmdWriteBytes: return writeBytes(profile_.path(), profile, in, out);
    default: return kIOReturnUnsupported;
    }
}

}  // namespace orvex::platform
