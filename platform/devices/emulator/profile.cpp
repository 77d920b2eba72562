/*
 * Turns the text of a profile into a key table sorted by code plus a list of faults, and turns
 * changed keys back into text. parseProfile() splits the text into lines, hands each to a key or
 * directive parser through a LineReader cursor, and gives out the result once every line has
 * parsed. Lookups are binary searches, so they rely on the order that parsing leaves behind.
 * store() changes a key together with the one line that stands for it, and text() joins the lines
 * again for the file.
 */
#include "profile.h"

#include "code_text.h"
#include "fixed_keys.h"
#include "four_char_code.h"
#include "value_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <unordered_set>
#include <utility>

namespace orvex::platform {

namespace {

// Gives -1 for a character that is no hexadecimal digit, which callers test before combining two
// digits. The cast keeps tolower() defined for bytes above 0x7f.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a text cursor over one line; every reader reports what it expected.
class LineReader {
public:
    // Only a reference to the line is kept, so the string must outlive the reader. parseProfile()
    // passes an element of its line list, which does not grow while lines are parsed.
    explicit LineReader(const std::string &line) : s_(line) {}

    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }
    void skipBlanks() {
        while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
    }
    // Moves the cursor only on a match, so a caller can try one word after another from the same
    // place.
    bool literal(const std::string &word) {
        if (s_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    // One character, "\xNN" standing for the byte NN.
    bool character(uint8_t &out) {
        if (atEnd()) return false;
        // Needs all four characters of the escape: a "\x4" that ends the line is read as a plain
        // backslash first. With the length there but a bad digit, the read fails. "\x5c" gives 5 *
        // 16 + 12 = 92, the backslash itself.
        if (s_[pos_] == '\\' && pos_ + 3 < s_.size() && s_[pos_ + 1] == 'x') {
            int hi = hexDigit(s_[pos_ + 2]), lo = hexDigit(s_[pos_ + 3]);
            if (hi < 0 || lo < 0) return false;
            out = static_cast<uint8_t>(hi * 16 + lo);
            pos_ += 4;
            return true;
        }
        out = static_cast<uint8_t>(s_[pos_++]);
        return true;
    }
    // Takes exactly four characters, blanks included, the first ending up in the top byte: "F0Ac"
    // becomes 0x46304163.
    bool code(uint32_t &out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t c;
            if (!character(c)) return false;
            out = (out << 8) | c;
        }
        return true;
    }
    // A key as four characters, or in double quotes when it holds a blank.
    bool keyToken(uint32_t &out) {
        // Quotes matter most for a key that begins with a blank, which the caller's skipBlanks()
        // would otherwise swallow. A key that itself begins with a quote has to be written with
        // \x22.
        if (peek() != '"') return code(out);
        ++pos_;
        return code(out) && literal("\"");
    }
    bool hexByte(uint8_t &out) {
        if (pos_ + 1 >= s_.size()) return false;
        int hi = hexDigit(s_[pos_]), lo = hexDigit(s_[pos_ + 1]);
        if (hi < 0 || lo < 0) return false;
        out = static_cast<uint8_t>(hi * 16 + lo);
        pos_ += 2;
        return true;
    }
    bool status(kern_return_t &out) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!hexByte(b)) return false;
            v = (v << 8) | b;
        }
        // A ninth digit is refused, so that an overlong status is not silently cut to its first
        // eight digits.
        if (std::isxdigit(static_cast<unsigned char>(peek()))) return false;
        out = static_cast<kern_return_t>(v);
        return true;
    }
    bool number(uint32_t &out) {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
        uint64_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            v = v * 10 + static_cast<uint64_t>(s_[pos_++] - '0');
            // Checked after each digit, so v is at most UINT32_MAX before the next multiplication
            // and cannot overflow 64 bits. 4294967295 passes, 4294967296 fails at its last digit.
            if (v > UINT32_MAX) return false;
        }
        out = static_cast<uint32_t>(v);
        return true;
    }
    size_t find(const std::string &word) const { return s_.find(word, pos_); }
    void seek(size_t pos) { pos_ = pos; }

private:
    const std::string &s_;
    size_t pos_ = 0;
};

// `argument` tells parseDirective() which token, if any, stands between the word and the status.
struct FaultWord {
    const char *word;
    FaultPoint point;
    enum { none, key, index } argument;
};

// Words are matched as prefixes in this order. None begins with another, so the order is free now,
// but a longer word sharing a whole shorter one would have to come before it.
constexpr FaultWord kFaultWords[] = {
    {"lookup", FaultPoint::lookup, FaultWord::none}, {"open", FaultPoint::open, FaultWord::none},
    {"info", FaultPoint::info, FaultWord::key},      {"read", FaultPoint::read, FaultWord::key},
    {"write", FaultPoint::write, FaultWord::key},    {"index", FaultPoint::index, FaultWord::index},
};

// Returns an empty string on success, else what is wrong with the line.
std::string parseDirective(LineReader &r, Fault &fault) {
    r.literal("fail");
    r.skipBlanks();
    const FaultWord *word = nullptr;
    for (const auto &w : kFaultWords) {
        if (r.literal(w.word)) {
            word = &w;
            break;
        }
    }
    if (!word) return "expected lookup, open, info, read, write or index after 'fail'";
    fault.point = word->point;
    r.skipBlanks();
    if (word->argument == FaultWord::key && !r.keyToken(fault.key))
        return "expected a four-character key (in double quotes if it holds a blank)";
    if (word->argument == FaultWord::index && !r.number(fault.index)) return "expected a key index";
    r.skipBlanks();
    if (!r.status(fault.status)) return "expected a status of eight hexadecimal digits";
    r.skipBlanks();
    if (!r.atEnd()) return "unexpected text after the status";
    return {};
}

// Returns an empty string on success, else the problem; `key` may then be half filled and must be
// dropped. "  F0Ac  [fpe2]  900 (bytes 0e 10)" gives bytes 0e 10 and size 2, the 900 being skipped
// unread.
std::string parseKeyLine(LineReader &r, ProfileKey &key) {
    r.literal("  ");
    if (!r.code(key.code)) return "expected a four-character key after the two leading blanks";
    r.skipBlanks();
    if (!r.literal("[")) return "expected '[' before the type";
    if (!r.code(key.type)) return "expected a four-character type";
    if (!r.literal("]")) return "expected ']' after the four type characters";
    r.skipBlanks();
    if (r.literal("no data")) {
        r.skipBlanks();
        return r.atEnd() ? std::string() : "unexpected text after 'no data'";
    }
    size_t at = r.find("(bytes");
    if (at == std::string::npos) return "expected 'no data' or '(bytes ...)'";
    r.seek(at + 6);
    for (;;) {
        r.skipBlanks();
        if (r.literal(")")) break;
        if (r.literal("+")) {
            uint32_t more = 0;
            if (!r.number(more)) return "expected a count after '+'";
            // Compared by subtraction because the sum itself could wrap around in 32 bits.
            if (more > UINT32_MAX - key.bytes.size()) return "value size past 4294967295 bytes";
            r.skipBlanks();
            if (!r.literal("more")) return "expected 'more' after the count";
            r.skipBlanks();
            if (!r.literal(")")) return "expected ')' after '+N more'";
            // Only the shown bytes are stored: "(bytes 0e 10 +2 more)" leaves two bytes and a size
            // of 4.
            key.size = static_cast<uint32_t>(key.bytes.size()) + more;
            r.skipBlanks();
            return r.atEnd() ? std::string() : "unexpected text after ')'";
        }
        uint8_t b;
        if (!r.hexByte(b)) return "expected two hexadecimal digits per byte";
        key.bytes.push_back(b);
    }
    key.size = static_cast<uint32_t>(key.bytes.size());
    r.skipBlanks();
    return r.atEnd() ? std::string() : "unexpected text after ')'";
}

bool isBlankLine(const std::string &line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

// Anything the file had between the type and "(bytes" is not written again, so a readable value
// there cannot go stale after a store.
std::string formatKeyLine(const ProfileKey &key) {
    std::string line = "  " + smc::escapeCode(key.code) + "  [" + smc::escapeCode(key.type) + "]  ";
    if (key.size == 0) return line + "no data";
    line += "(bytes";
    for (uint8_t b : key.bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, " %02x", b);
        line += buf;
    }
    if (key.size > key.bytes.size()) line += " +" + std::to_string(key.size - key.bytes.size()) + " more";
    return line + ")";
}

// Works on a local profile, so `out` keeps its old contents when parsing fails.
bool parseProfile(const std::string &text, const std::string &name, Profile &out, std::string &error) {
    Profile p;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) p.lines.push_back(line);

    std::unordered_set<uint32_t> seen;  // key codes so far, to refuse a second line of one key
    for (size_t n = 0; n < p.lines.size(); ++n) {
        const std::string &line = p.lines[n];
        // Blank lines must be caught before the test for two leading blanks, or a line of spaces
        // would be reported as a malformed key line.
        if (line.empty() || line[0] == '#' || isBlankLine(line)) continue;
        LineReader r(line);
        std::string problem;
        if (line.rfind("  ", 0) == 0) {
            ProfileKey key;
            key.line = static_cast<int>(n);
            problem = parseKeyLine(r, key);
            if (problem.empty()) {
                // The table holds one entry per code, since find() could return only one of two.
                if (!seen.insert(key.code).second)
                    problem = "key '" + smc::escapeCode(key.code) + "' appears twice";
                else
                    p.keys.push_back(std::move(key));
            }
        } else if (line.rfind("fail", 0) == 0) {
            Fault fault{};
            problem = parseDirective(r, fault);
            if (problem.empty()) p.faults.push_back(fault);
        } else {
            problem = "expected a key line (two leading blanks), a 'fail' directive or a '#' comment";
        }
        if (!problem.empty()) {
            error = name + ":" + std::to_string(n + 1) + ": " + problem;
            return false;
        }
    }

    // find() searches a sorted table, so sort before looking for "#KEY".
    auto byCode = [](const ProfileKey &a, const ProfileKey &b) { return a.code < b.code; };
    std::sort(p.keys.begin(), p.keys.end(), byCode);
    if (!p.find(smc::kKeyCountKey.code)) {
        // A real SMC counts its keys in "#KEY", itself included.
        auto count = static_cast<uint32_t>(p.keys.size() + 1);
        // `line` stays -1, which is how countedKeys() tells this entry from one the file holds.
        // With 300 other keys the count is 301, stored as 00 00 01 2d; an empty text yields this
        // key alone, with the value 1.
        ProfileKey k;
        k.code = smc::kKeyCountKey.code;
        k.type = smc::kUi32Type.code;
        k.size = 4;
        k.bytes = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                   static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        p.keys.push_back(std::move(k));
    }
    // The added key went to the end, so the order find() needs has to be restored.
    std::sort(p.keys.begin(), p.keys.end(), byCode);
    out = std::move(p);
    return true;
}

const ProfileKey *Profile::find(uint32_t code) const {
    auto it =
        std::lower_bound(keys.begin(), keys.end(), code, [](const ProfileKey &k, uint32_t c) { return k.code < c; });
    return it != keys.end() && it->code == code ? &*it : nullptr;
}

// as_const picks the const overload; without it this function would call itself forever. Casting
// the const away is allowed because the object is not const here. Callers must not change `code`
// through the result, as that would break the sort order.
ProfileKey *Profile::find(uint32_t code) { return const_cast<ProfileKey *>(std::as_const(*this).find(code)); }

// A "#KEY" added by the parser does not count until store() has given it a line of its own.
std::optional<uint32_t> Profile::countedKeys() const {
    const ProfileKey *count = find(smc::kKeyCountKey.code);
    if (!count || count->line < 0) return std::nullopt;
    uint32_t value = 0;  // most significant byte first, as the SMC gives it
    for (size_t i = 0; i < count->bytes.size() && i < 4; ++i) value = value << 8 | count->bytes[i];
    return value;
}

// The first matching directive in file order wins. Lookup and open faults match on the point
// alone, ignoring `key` and `index`.
std::optional<kern_return_t> Profile::fault(FaultPoint point, uint32_t key, uint32_t index) const {
    for (const Fault &f : faults) {
        if (f.point != point) continue;
        if ((point == FaultPoint::info || point == FaultPoint::read || point == FaultPoint::write) && f.key != key)
            continue;
        if (point == FaultPoint::index && f.index != index) continue;
        return f.status;
    }
    return std::nullopt;
}

std::string rewriteShortfall(const Profile &fresh, const Profile &last) {
    // Zero when there is no count or the count is not above the table's size, which also keeps the
    // unsigned subtraction from wrapping.
    auto missing = [](const Profile &p) -> size_t {
        std::optional<uint32_t> counted = p.countedKeys();
        return counted && *counted > p.keys.size() ? *counted - p.keys.size() : 0;
    };
    // If `last` held 299 of 300 counted keys, it lacked 1. A fresh table with 120 of 300 lacks 180
    // and is refused, while one with 299 again lacks 1 and passes.
    if (std::optional<uint32_t> counted = fresh.countedKeys(); counted && missing(fresh) > missing(last))
        return "holds " + std::to_string(fresh.keys.size()) + " of the " + std::to_string(*counted) +
               " keys its #KEY line counts";
    // Only the "#KEY" the parser adds: no key line at all.
    if (!fresh.countedKeys() && fresh.keys.size() == 1 && last.keys.size() > 1) return "holds no key";
    return {};
}

// A value never grows past its size, and bytes beyond `count` stay as they were. For size 4 with
// two known bytes, writing three makes three known and the line ends in "+1 more". `key` must
// belong to this profile, because its `line` indexes `lines`.
void Profile::store(ProfileKey &key, const uint8_t *data, size_t count) {
    count = std::min<size_t>(count, key.size);
    if (key.bytes.size() < count) key.bytes.resize(count);
    std::copy_n(data, count, key.bytes.begin());
    // The first write to a key the parser added appends a line; later writes reuse it.
    if (key.line < 0) {
        key.line = static_cast<int>(lines.size());
        lines.emplace_back();
    }
    lines[static_cast<size_t>(key.line)] = formatKeyLine(key);
}

// Ends each line with a newline, so a file that lacked the last one gains it when rewritten.
std::string Profile::text() const {
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    return text;
}

}  // namespace orvex::platform
