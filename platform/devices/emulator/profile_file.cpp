/*
 * Loads profiles from disk and writes single values back into a file that several processes share.
 * A store resolves links, locks the folder, reads the file afresh, checks that it is whole,
 * changes one key and replaces the file. The lock has to come before the read, or another writer's
 * change made in between would be overwritten.
 */
#include "profile_file.h"

#include <fcntl.h>

#include "atomic_replace.h"
#include "bounded_lock.h"
#include "file_version.h"
#include "link_target.h"
#include "regular_file.h"
#include "unique_fd.h"

namespace orvex::platform {

bool loadProfile(const std::string &path, Profile &out, std::string &error) {
    files::FileContents contents = files::readRegularFile(path, kProfileSizeLimit);
    if (!contents.error.empty()) {
        error = path + ": cannot read the profile: " + contents.error;
        return false;
    }
    return parseProfile(contents.bytes, path, out, error);
}

kern_return_t storeInProfile(const std::string &path, uint32_t code, const uint8_t *data, size_t count,
                             const Profile &lastRead) {
    // Writers serialise on the folder of the file itself (links followed),
    // which, unlike the file replaced on every write, stays the same object,
    // whatever path each writer came by.
    files::LinkTarget target = files::followLinks(path);
    if (!target.error.empty() || !target.exists) return kIOReturnNotWritable;
    files::UniqueFd lock(::open(files::folderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.valid()) return kIOReturnNotWritable;
    switch (files::lockExclusive(lock.get(), kWriterLockBound)) {
    case files::LockOutcome::held: break;
    case files::LockOutcome::busy: return kIOReturnBusy;
    case files::LockOutcome::failed: return kIOReturnNotWritable;
    }

    Profile profile;
    std::string error;
    // Taken before the read, so that a change during it shows in the comparison afterwards. The
    // lock holds off only writers that take it too, not a program rewriting the file in place.
    const FileVersion before = FileVersion::of(target.path);
    if (!loadProfile(target.path, profile, error)) return kIOReturnNotWritable;
    if (before.changedInPlaceBy(FileVersion::of(target.path)) || !rewriteShortfall(profile, lastRead).empty())
        return kIOReturnBusy;
    // `code` is looked up in the fresh table, since the caller's may be out of date.
    ProfileKey *key = profile.find(code);
    if (!key) return kIOReturnNotFound;
    profile.store(*key, data, count);
    std::string failed = files::replaceFile(target.path, profile.text(), {.requireWritableFile = true});
    return failed.empty() ? kIOReturnSuccess : kIOReturnNotWritable;
}

}  // namespace orvex::platform
