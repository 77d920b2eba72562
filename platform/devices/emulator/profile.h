// Emulator profiles: a key table in the text form of the key listing, plus
// fault directives. A listing captured on a real machine loads as it is.
//
//   # comment (a '#' in the first column)
//   fail lookup|open STATUS
//   fail info|read|write KEY STATUS
//   fail index N STATUS
//     F0Ac  [fpe2]  900 (bytes 0e 10)
//     ABCD  [ui8 ]  no data
//
// Key lines start with two blanks; the text between the bracketed type and
// "(bytes" is ignored: the bytes are the value and their count is its size.
// Characters outside printable ASCII are written \xNN. A line may end its
// byte list with "+N more" for N bytes beyond those shown (read as zero).
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::platform {

struct ProfileKey {
    uint32_t code = 0;
    uint32_t type = 0;
    uint32_t size = 0;           // may exceed bytes.size() ("+N more")
    std::vector<uint8_t> bytes;  // the known value bytes
    int line = -1;               // index into Profile::lines, -1 if not from the file
};

enum class FaultPoint { lookup, open, info, read, write, index };

struct Fault {
    FaultPoint point;
    uint32_t key = 0;    // info, read, write
    uint32_t index = 0;  // index
    kern_return_t status = 0;
};

struct Profile {
    std::vector<std::string> lines;  // the file as read, kept for rewriting
    std::vector<ProfileKey> keys;    // sorted by code; holds "#KEY"
    std::vector<Fault> faults;

    const ProfileKey *find(uint32_t code) const;
    ProfileKey *find(uint32_t code);
    // The number of keys (itself included) the file's own "#KEY" line gives,
    // as a listing begins; nothing when the file has no such line.
    std::optional<uint32_t> countedKeys() const;
    std::optional<kern_return_t> fault(FaultPoint point, uint32_t key = 0, uint32_t index = 0) const;
    // Overwrites the first `count` bytes of `key` (no more than its size),
    // making every byte written a known one, so "+N more" shrinks to match,
    // and regenerates its line; the other lines (comments, directives) stay
    // as they were.
    void store(ProfileKey &key, const uint8_t *data, size_t count);
    std::string text() const;
};

// Parses `text`; on failure returns false with "NAME:LINE: problem" in `error`.
bool parseProfile(const std::string &text, const std::string &name, Profile &out, std::string &error);

// Why `fresh`, which parsed, is taken for a file rewritten in place that is
// not yet whole, or an empty string. A rewrite in place (`cat new > FILE`)
// truncates the file and writes it in pieces, and a piece may end at a
// line's end, so what is read between them parses. Such a file holds no key
// where `last`, the table read before, held some; or it lacks more of the
// keys its own "#KEY" line counts than `last` lacked of its own (so a
// listing whose #KEY counts a key the listing could not read stays usable).
// A file without a "#KEY" line cut after a whole key line is not told from
// a shorter profile.
std::string rewriteShortfall(const Profile &fresh, const Profile &last);

// One key line, as the parser reads it back.
std::string formatKeyLine(const ProfileKey &key);

}  // namespace orvex::platform
