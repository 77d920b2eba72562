/*
 * Turns a catalog file into checked entries or one error line. readCatalog bounds the file's size
 * and passes its bytes to parseCatalog, which gets a TOML table and lets entriesFrom and entryFrom
 * check it. These throw a Refusal at the first fault, which parseCatalog turns into the error, so
 * a list is returned whole or not at all. The two functions on kin work on plain key lists and
 * need no catalog.
 */
#include "catalog.h"

#include <algorithm>
#include <set>

#include "bounded_toml.h"
#include "code_text.h"
#include "regular_file.h"

namespace orvex::common {
namespace {

// A catalog lists a few dozen keys in some KiB; far more is a mistake.
constexpr size_t kCatalogSizeLimit = size_t{1} << 20;
constexpr int64_t kMinPriority = 1;
constexpr int64_t kMaxPriority = 4;

// A refusal at a line of the file; caught once, at the top.
struct Refusal {
    // 0 when there is no node to point at; at() then leaves the number out.
    size_t line;
    std::string why;
};

[[noreturn]] void refuse(const toml::node &node, std::string why) { throw Refusal{node.source().begin.line, why}; }

// A key as code text: what is not printable as \xNN.
std::string keyText(const std::string &key) {
    std::string out;
    for (char c : key) {
        // Needs no room for a NUL, since append is given the length codeByteText returns.
        char text[smc::kMaxCodeByteText];
        out.append(text, static_cast<size_t>(smc::codeByteText(static_cast<unsigned char>(c), text)));
    }
    return out;
}

bool isKeyText(const std::string &key) {
    if (key.size() != 4) return false;
    // Bytes from 0x80 up fail either way: as negative numbers where char is signed, as values
    // above '~' where it is not.
    for (char c : key)
        if (c < ' ' || c > '~') return false;
    return true;
}

CatalogEntry entryFrom(const toml::node &node, const std::string &sensor) {
    const toml::table *table = node.as_table();
    if (!table) refuse(node, "sensor wants [[sensor]] tables");
    // Unknown names are refused before the required ones are looked up, so a misspelt "prio" is
    // reported as itself, not as a missing priority.
    for (const auto &[name, value] : *table)
        if (name != "key" && name != "name" && name != "priority")
            refuse(value, sensor + ": \"" + std::string(name.str()) + "\" is not a setting of a sensor");
    CatalogEntry entry;
    const toml::node *key = table->get("key");
    if (!key || !key->is_string()) refuse(node, sensor + ": has no key string");
    entry.key = **key->as_string();
    if (!isKeyText(entry.key))
        refuse(*key, sensor + ": key \"" + keyText(entry.key) + "\" is not four printable ASCII characters");
    const toml::node *name = table->get("name");
    if (!name || !name->is_string() || name->as_string()->get().empty())
        refuse(name ? *name : node, sensor + ": key " + entry.key + " has no name");
    entry.name = **name->as_string();
    const toml::node *priority = table->get("priority");
    // The range is checked on the 64-bit value; after the cast to int, 4294967297 could pass as 1.
    if (!priority || !priority->is_integer() || **priority->as_integer() < kMinPriority ||
        **priority->as_integer() > kMaxPriority)
        refuse(priority ? *priority : node, sensor + ": key " + entry.key + " has no priority from 1 to 4");
    entry.priority = static_cast<int>(**priority->as_integer());
    return entry;
}

std::vector<CatalogEntry> entriesFrom(const toml::table &root) {
    for (const auto &[name, value] : root)
        if (name != "sensor") refuse(value, "\"" + std::string(name.str()) + "\" is not a part of a sensor catalog");
    const toml::node *sensors = root.get("sensor");
    if (!sensors) throw Refusal{0, "lists no sensors"};
    const toml::array *list = sensors->as_array();
    if (!list) refuse(*sensors, "sensor wants [[sensor]] tables");
    std::vector<CatalogEntry> entries;
    std::set<std::string> keys;
    for (const toml::node &item : *list) {
        // Every earlier item was either added or ended the loop by throwing, so the size plus one
        // is this item's position.
        const std::string sensor = "sensor " + std::to_string(entries.size() + 1);
        CatalogEntry entry = entryFrom(item, sensor);
        if (!keys.insert(entry.key).second) refuse(item, sensor + ": key " + entry.key + " is listed twice");
        entries.push_back(std::move(entry));
    }
    // Reached for "sensor = []", which is a list but holds nothing.
    if (entries.empty()) refuse(*sensors, "lists no sensors");
    return entries;
}

std::string at(const std::string &path, size_t line) {
    return "catalog " + path + (line > 0 ? ":" + std::to_string(line) + ": " : " ");
}

}  // namespace

Catalog parseCatalog(std::string_view text, const std::string &path) {
    ParsedToml parsed = parseBoundedToml(text, path);
    if (!parsed.root) return {{}, "catalog " + parsed.error};
    try {
        return {entriesFrom(*parsed.root), {}};
    } catch (const Refusal &refusal) {
        return {{}, at(path, refusal.line) + refusal.why};
    }
}

std::string uppercaseKin(const std::string &key) {
    // The empty test must come first, as back() on an empty string is undefined.
    if (key.empty() || key.back() < 'a' || key.back() > 'z') return {};
    std::string kin = key;
    kin.back() = static_cast<char>(kin.back() - 'a' + 'A');
    return kin;
}

std::vector<std::string> withoutShadowedKin(const std::vector<std::string> &present) {
    std::vector<std::string> shown;
    for (const std::string &key : present) {
        const std::string kin = uppercaseKin(key);
        // The search runs over `present`, not `shown`, so the order of a pair does not matter:
        // TC0c, TC0C, TC0D gives TC0C, TC0D. A lowercase key without its kin in the list is kept.
        if (kin.empty() || std::find(present.begin(), present.end(), kin) == present.end()) shown.push_back(key);
    }
    return shown;
}

Catalog readCatalog(const std::string &path) {
    files::FileContents contents = files::readRegularFile(path, kCatalogSizeLimit);
    if (!contents.error.empty()) return {{}, "catalog " + path + " cannot be read: " + contents.error};
    return parseCatalog(contents.bytes, path);
}

}  // namespace orvex::common
