#include "emulated_smc.h"

#include "profile_file.h"

#include <algorithm>
#include <cstring>

namespace orvex::platform {

std::shared_ptr<EmulatedSmcService> EmulatedSmcService::load(const std::string &path, std::string &error) {
    Profile profile;
    if (!loadProfile(path, profile, error)) return nullptr;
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

// An unknown key is not a driver error: the SMC says so in its own result
// byte and the key reads as size 0, type 0, no bytes.
kern_return_t keyInfo(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::info, in.key)) return *status;
    const ProfileKey *key = profile.find(in.key);
    out.dataSize = key ? key->size : 0;
    out.dataType = key ? key->type : 0;
    out.result = key ? 0 : kSmcResultKeyNotFound;
    return KERN_SUCCESS;
}

// Bytes past the known ones ("+N more") read as zero.
kern_return_t readBytes(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::read, in.key)) return *status;
    const ProfileKey *key = profile.find(in.key);
    std::memset(out.data, 0, sizeof out.data);
    out.result = key ? 0 : kSmcResultKeyNotFound;
    if (key) {
        size_t n = std::min<size_t>({key->bytes.size(), in.dataSize, sizeof out.data});
        std::copy_n(key->bytes.begin(), n, out.data);
    }
    return KERN_SUCCESS;
}

kern_return_t keyAtIndex(const Profile &profile, const SmcBlock &in, SmcBlock &out) {
    if (auto status = profile.fault(FaultPoint::index, 0, in.index)) return *status;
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
        out.result = kSmcResultKeyNotFound;
        return KERN_SUCCESS;
    }
    if (in.dataSize != key->size) return kIOReturnBadArgument;
    size_t n = std::min<size_t>(in.dataSize, sizeof in.data);
    if (n > 0) {
        kern_return_t status = storeInProfile(path, in.key, in.data, n);
        if (status != KERN_SUCCESS) return status;
        profile.store(*key, in.data, n);
    }
    out.result = 0;
    return KERN_SUCCESS;
}

}  // namespace

kern_return_t EmulatedSmcSession::call(const SmcBlock &in, SmcBlock &out) {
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
