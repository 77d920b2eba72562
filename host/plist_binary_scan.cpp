// The binary format ("bplist00"): objects, an offset table and a 32-byte
// trailer. Foundation's reader raises (ending the process) on much that can
// be wrong here, so only what it reads safely passes: offsets and references
// within range, the object types and sizes it knows, and no object that
// holds itself. One depth-first walk from the top object, visiting each
// object once and each reference once, measures the nesting.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plist_scan.h"

namespace orvex::monitor {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

struct Trailer {
    unsigned offsetSize, refSize;
    uint64_t objects, top, tableAt;
};

// What an object marker's high four bits say it is.
enum class Shape { boolean, integer, real, date, data, ascii, utf16, uid, array, dictionary, unknown };

constexpr Shape kShapes[16] = {
    Shape::boolean, Shape::integer,    Shape::real,    Shape::date,    Shape::data,  Shape::ascii,
    Shape::utf16,   Shape::unknown,    Shape::uid,     Shape::unknown, Shape::array, Shape::unknown,
    Shape::unknown, Shape::dictionary, Shape::unknown, Shape::unknown,
};

// An object read from its marker: where its references start and how many.
struct Object {
    uint64_t refsAt = 0, refCount = 0;
    int height = 1;  // its own levels, before those of what it refers to
};

class BinaryScanner {
public:
    explicit BinaryScanner(std::string_view bytes) : bytes_(bytes) {}

    PlistScan scan(int depthLimit) {
        if (!readTrailer()) return damaged("a damaged trailer");
        for (uint64_t i = 0; i < trailer_.objects; ++i)
            if (uint64_t at = offsetOf(i); at < kHeaderSize || at >= trailer_.tableAt)
                return damaged("an object outside the file");
        state_.assign(trailer_.objects, kUnseen);
        height_.assign(trailer_.objects, 0);
        referencesLeft_ = bytes_.size();
        return walk(depthLimit);
    }

private:
    static constexpr uint8_t kUnseen = 0, kOnPath = 1, kDone = 2;

    struct Frame {
        uint64_t index;
        Object object;
        uint64_t next = 0;  // the next reference to follow
        int height;
    };

    static PlistScan damaged(const std::string &what) {
        return {0, "is not a property list (binary, with " + what + ")"};
    }

    uint64_t number(uint64_t at, unsigned size) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | static_cast<uint8_t>(bytes_[at + i]);
        return value;
    }

    // Foundation reads offsets and references of 1 to 4 bytes only.
    bool readTrailer() {
        if (bytes_.size() < kHeaderSize + kTrailerSize) return false;
        uint64_t at = bytes_.size() - kTrailerSize;
        trailer_ = {static_cast<unsigned>(number(at + 6, 1)), static_cast<unsigned>(number(at + 7, 1)),
                    number(at + 8, 8), number(at + 16, 8), number(at + 24, 8)};
        if (trailer_.offsetSize < 1 || trailer_.offsetSize > 4 || trailer_.refSize < 1 || trailer_.refSize > 4)
            return false;
        if (trailer_.objects == 0 || trailer_.top >= trailer_.objects) return false;
        if (trailer_.tableAt < kHeaderSize || trailer_.tableAt > at) return false;
        return trailer_.objects <= (at - trailer_.tableAt) / trailer_.offsetSize;
    }

    uint64_t offsetOf(uint64_t index) const {
        return number(trailer_.tableAt + index * trailer_.offsetSize, trailer_.offsetSize);
    }

    // `count` items of `unit` bytes from `at`, all before the offset table.
    bool fits(uint64_t at, uint64_t count, uint64_t unit) const {
        return at <= trailer_.tableAt && count <= (trailer_.tableAt - at) / unit;
    }

    // A length in the marker's low bits, or 15 and an integer object of 1, 2
    // or 4 bytes after it (Foundation misreads an 8-byte one).
    bool countAt(uint64_t &at, uint8_t marker, uint64_t &count) const {
        count = marker & 0x0f;
        if (count != 0x0f) return true;
        if (!fits(at, 1, 1)) return false;
        uint8_t lengthMarker = static_cast<uint8_t>(bytes_[at]);
        if (lengthMarker < 0x10 || lengthMarker > 0x12) return false;
        unsigned size = 1u << (lengthMarker & 0x0f);
        if (!fits(at + 1, 1, size)) return false;
        count = number(at + 1, size);
        at += 1 + size;
        return true;
    }

    // Foundation makes no string of other bytes (a nil that it then raises on).
    bool isAscii(uint64_t at, uint64_t count) const {
        for (uint64_t i = 0; i < count; ++i)
            if (static_cast<uint8_t>(bytes_[at + i]) >= 0x80) return false;
        return true;
    }

    bool validUtf16(uint64_t at, uint64_t units) const {
        bool wantLow = false;
        for (uint64_t i = 0; i < units; ++i) {
            uint64_t unit = number(at + 2 * i, 2);
            bool high = unit >= 0xd800 && unit <= 0xdbff, low = unit >= 0xdc00 && unit <= 0xdfff;
            if (low != wantLow || (wantLow && high)) return false;
            wantLow = high;
        }
        return !wantLow;
    }

    // Checks the object at `index`; its references, if it has any, in `object`.
    bool read(uint64_t index, Object &object) const {
        uint64_t at = offsetOf(index);
        uint8_t marker = static_cast<uint8_t>(bytes_[at++]);
        unsigned low = marker & 0x0f;
        uint64_t count = 0;
        switch (Shape shape = kShapes[marker >> 4]) {
        case Shape::boolean: return low == 0x08 || low == 0x09;
        case Shape::integer: return low <= 3 && fits(at, 1, uint64_t{1} << low);
        case Shape::real: return (low == 2 || low == 3) && fits(at, 1, uint64_t{1} << low);
        case Shape::date:  // Foundation raises on a date that is not a number
            return low == 3 && fits(at, 1, 8) && !std::isnan(std::bit_cast<double>(number(at, 8)));
        case Shape::data: return countAt(at, marker, count) && fits(at, count, 1);
        case Shape::ascii: return countAt(at, marker, count) && fits(at, count, 1) && isAscii(at, count);
        case Shape::utf16: return countAt(at, marker, count) && fits(at, count, 2) && validUtf16(at, count);
        case Shape::uid:  // which Foundation gives as a dictionary: { "CF$UID" = N; }
            object.height = 2;
            return low <= 1 && fits(at, 1, low + 1);
        case Shape::array:
        case Shape::dictionary:
            // A count of at most four bytes: doubling it cannot overflow.
            if (!countAt(at, marker, count)) return false;
            object.refsAt = at;
            object.refCount = shape == Shape::dictionary ? 2 * count : count;
            return fits(at, object.refCount, trailer_.refSize);
        case Shape::unknown: return false;
        }
        return false;
    }

    PlistScan walk(int depthLimit) {
        std::vector<Frame> path;
        Object top;
        if (!read(trailer_.top, top)) return damaged("a damaged or unknown object");
        path.push_back({trailer_.top, top, 0, top.height});
        state_[trailer_.top] = kOnPath;
        while (!path.empty()) {
            Frame &frame = path.back();
            if (frame.next == frame.object.refCount) {
                int height = frame.height;
                state_[frame.index] = kDone;
                height_[frame.index] = height;
                path.pop_back();
                if (path.empty()) return {height, {}};
                path.back().height = std::max(path.back().height, height + 1);
                continue;
            }
            if (referencesLeft_-- == 0) return damaged("objects that overlap");
            uint64_t child = number(frame.object.refsAt + frame.next++ * trailer_.refSize, trailer_.refSize);
            if (child >= trailer_.objects) return damaged("a reference out of range");
            if (state_[child] == kOnPath) return {0, "holds a reference cycle"};
            if (state_[child] == kDone) {
                frame.height = std::max(frame.height, height_[child] + 1);
                continue;
            }
            Object object;
            if (!read(child, object)) return damaged("a damaged or unknown object");
            if (static_cast<int>(path.size()) + 1 > depthLimit) return {depthLimit + 1, {}};
            state_[child] = kOnPath;
            path.push_back({child, object, 0, object.height});
        }
        return {0, {}};
    }

    std::string_view bytes_;
    Trailer trailer_{};
    std::vector<uint8_t> state_;
    std::vector<int> height_;
    uint64_t referencesLeft_ = 0;
};

}  // namespace

PlistScan scanBinaryPlist(std::string_view bytes, int depthLimit) { return BinaryScanner(bytes).scan(depthLimit); }

}  // namespace orvex::monitor
