// Binary property lists ("bplist00") built object by object: what Foundation
// would write, and what it would not (cycles, damage), for the checks made
// before it reads one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvex::test {

class BinaryPlist {
public:
    using Ref = size_t;

    Ref string(const std::string &ascii);
    Ref integer(uint8_t value);
    Ref array(std::vector<Ref> members = {});
    Ref dictionary(const std::vector<std::pair<Ref, Ref>> &entries);
    // Replaces the members of an array made earlier (to make cycles).
    void setMembers(Ref array, std::vector<Ref> members);

    // The file, with `top` as its top object.
    std::string bytes(Ref top) const;

private:
    struct Object {
        std::string head;       // marker and any inline data
        std::vector<Ref> refs;  // for arrays and dictionaries
    };
    Ref add(Object object);

    std::vector<Object> objects_;
};

}  // namespace orvex::test
