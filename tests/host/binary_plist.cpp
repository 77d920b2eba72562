/*
 * Builds a binary property list in two stages. Each object gets its marker and inline data when it
 * is added, while its references stay plain indices into objects_, in order of creation. Only
 * bytes() turns them into file form, since their width depends on the final number of objects.
 */
#include "binary_plist.h"

namespace orvex::test {

namespace {

std::string bigEndian(uint64_t value, unsigned size) {
    std::string out(size, '\0');
    for (unsigned i = size; i-- > 0; value >>= 8) out[i] = static_cast<char>(value & 0xff);
    return out;
}

unsigned sizeFor(uint64_t largest) { return largest < (uint64_t{1} << 8) ? 1 : largest < (uint64_t{1} << 16) ? 2 : 4; }

// A marker with its count: in its low bits, or after it as an integer.
std::string marker(uint8_t type, size_t count) {
    // A 15 in the low bits announces a separate count: an array of 300 members gives af, then 11
    // for a two-byte integer, then 01 2c.
    if (count < 15) return std::string(1, static_cast<char>(type | count));
    unsigned size = sizeFor(count);
    return std::string(1, static_cast<char>(type | 0x0f)) +
           static_cast<char>(0x10 | (size == 1   ? 0
                                     : size == 2 ? 1
                                                 : 2)) +
           bigEndian(count, size);
}

}  // namespace

BinaryPlist::Ref BinaryPlist::add(Object object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
}

BinaryPlist::Ref BinaryPlist::string(const std::string &ascii) { return add({marker(0x50, ascii.size()) + ascii, {}}); }

BinaryPlist::Ref BinaryPlist::integer(uint8_t value) {
    return add({std::string{'\x10', static_cast<char>(value)}, {}});
}

BinaryPlist::Ref BinaryPlist::array(std::vector<Ref> members) {
    return add({marker(0xa0, members.size()), std::move(members)});
}

BinaryPlist::Ref BinaryPlist::dictionary(const std::vector<std::pair<Ref, Ref>> &entries) {
    Object object{marker(0xd0, entries.size()), {}};
    // The format wants all key references before the first value reference, and the marker counts
    // pairs, not references.
    for (const auto &entry : entries) object.refs.push_back(entry.first);
    for (const auto &entry : entries) object.refs.push_back(entry.second);
    return add(std::move(object));
}

void BinaryPlist::setMembers(Ref array, std::vector<Ref> members) {
    objects_[array] = {marker(0xa0, members.size()), std::move(members)};
}

std::string BinaryPlist::bytes(Ref top) const {
    const unsigned refSize = sizeFor(objects_.size());
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const Object &object : objects_) {
        offsets.push_back(out.size());
        out += object.head;
        for (Ref ref : object.refs) out += bigEndian(ref, refSize);
    }
    const uint64_t tableAt = out.size();
    // The table comes after the objects, so its own position is above each of their offsets and
    // this width holds them all.
    const unsigned offsetSize = sizeFor(tableAt);
    for (uint64_t offset : offsets) out += bigEndian(offset, offsetSize);
    // The trailer is 32 bytes: six zeros, the two widths, then three eight-byte numbers.
    out += std::string(6, '\0') + static_cast<char>(offsetSize) + static_cast<char>(refSize);
    out += bigEndian(objects_.size(), 8) + bigEndian(top, 8) + bigEndian(tableAt, 8);
    return out;
}

}  // namespace orvex::test
