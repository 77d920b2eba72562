// The XML format: every element is a level (Foundation's parser builds
// containers even from elements nested where they do not belong), below the
// <plist> root. The lexical rules are those of Foundation's lenient parser:
// comments and CDATA sections run to their own ends, declarations to their
// first '>', and a '>' inside a quoted value does not end a tag or a
// processing instruction.
#include <cstdint>

#include "plist_scan.h"

namespace orvex::monitor {

namespace {

// Well-formed UTF-8: no stray continuation byte, overlong form, surrogate
// or code point past U+10FFFF.
bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xc2 && lead < 0xe0 ? 2
                              : lead >= 0xe0 && lead < 0xf0 ? 3
                              : lead >= 0xf0 && lead < 0xf5 ? 4
                                                            : 0;
        if (length == 0 || text.size() - i < length) return false;
        uint32_t point = length == 1 ? lead : lead & (0x7fu >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = (point << 6) | (next & 0x3fu);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xd800 && point < 0xe000))) ||
            (length == 4 && (point < 0x10000 || point > 0x10ffff)))
            return false;
        i += length;
    }
    return true;
}

class XmlScanner {
public:
    explicit XmlScanner(std::string_view text) : text_(text) {}

    PlistScan scan(int depthLimit) {
        // Foundation's parser raises (ending the process) on a name, value or
        // text it cannot make a string of.
        if (!isUtf8(text_)) return {0, "is not a property list (XML that is not UTF-8)"};
        while (levels_.deepest() <= depthLimit) {
            size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) break;
            at_ = open;
            if (skipPast("<!--", "-->") || skipPast("<![CDATA[", "]]>")) continue;
            if (isDoctype()) {
                if (!skipDoctype()) return {0, "is not a property list (an XML one with its own DTD subset)"};
            } else if (startsWith("<!")) {
                skipPast("<!", ">");
            } else if (startsWith("<?")) {
                skipTag();
            } else if (startsWith("</")) {
                skipTag();
                levels_.leave();
            } else {
                startTag();
            }
            // Foundation raises on a quoted value left open and runs out of
            // memory on a '<' at the very end: markup must be closed.
            if (unclosed_) return {0, "is not a property list (XML markup is left open)"};
        }
        return {levels_.deepest(), {}};
    }

private:
    bool startsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }

    // Moves past `found` and `length` more, or to the end if not found.
    void skipTo(size_t found, size_t length) {
        unclosed_ = unclosed_ || found == std::string_view::npos;
        at_ = found == std::string_view::npos ? text_.size() : found + length;
    }

    // Skips from `start` past `end`.
    bool skipPast(std::string_view start, std::string_view end) {
        if (!startsWith(start)) return false;
        skipTo(text_.find(end, at_ + start.size()), end.size());
        return true;
    }

    bool isDoctype() const {
        constexpr std::string_view kDoctype = "<!DOCTYPE";
        return startsWith(kDoctype) && at_ + kDoctype.size() < text_.size() && isBlank(text_[at_ + kDoctype.size()]);
    }

    // A declaration without an internal subset ends at its first '>', as
    // Foundation reads it; one with a subset ("[...]") is refused, as
    // Foundation's reading of those is its own and no catalog needs one.
    bool skipDoctype() {
        size_t end = text_.find('>', at_);
        if (text_.substr(at_, end == std::string_view::npos ? end : end - at_).find('[') != std::string_view::npos)
            return false;
        skipTo(end, 1);
        return true;
    }

    // From '<' past the '>' that ends the tag (or processing instruction);
    // true if it ended in "/>". As for Foundation, a quote opens a quoted
    // value only after a blank, '=' or another quoted value.
    bool skipTag() {
        ++at_;
        bool afterQuoted = false;
        while (at_ < text_.size()) {
            char c = text_[at_];
            char before = text_[at_ - 1];
            if ((c == '"' || c == '\'') && (afterQuoted || before == '=' || isBlank(before))) {
                skipTo(text_.find(c, at_ + 1), 1);
                afterQuoted = true;
                continue;
            }
            afterQuoted = false;
            ++at_;
            if (c == '>') return text_[at_ - 2] == '/';
        }
        unclosed_ = true;
        return false;
    }

    // The document's first element, if it is <plist>, is no level: its
    // contents count from 1 (and its end tag closes nothing counted).
    void startTag() {
        bool root = !sawElement_ && text_.substr(at_ + 1).starts_with("plist") &&
                    (at_ + 6 >= text_.size() || !isNameCharacter(text_[at_ + 6]));
        sawElement_ = true;
        bool empty = skipTag();
        if (root) return;
        if (empty)
            levels_.value();
        else
            levels_.enter();
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    }

    std::string_view text_;
    size_t at_ = 0;
    Levels levels_;
    bool sawElement_ = false;
    bool unclosed_ = false;
};

}  // namespace

PlistScan scanXmlPlist(std::string_view text, int depthLimit) { return XmlScanner(text).scan(depthLimit); }

}  // namespace orvex::monitor
