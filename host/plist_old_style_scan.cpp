// The old-style (OpenStep and GNUstep) text format: ( ) arrays, { } dictionaries,
// and values that hold nothing: quoted and bare strings, <hex data> and
// GNUstep's <*I5>, <*D...>, <[base64]>. The lexical rules are Foundation's: a
// comment (// to the end of the line, /* to */) starts only between tokens,
// as a bare string takes '/' and '*' as its own characters, and comments are
// skipped inside <hex data> as well.
#include <cstring>

#include "plist_scan.h"

namespace orvex::monitor {

namespace {

bool isBareStringCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&*+-./:?@^_|~", c) != nullptr);
}

class OldStyleScanner {
public:
    explicit OldStyleScanner(std::string_view text) : text_(text) {}

    PlistScan scan(int depthLimit) {
        while (at_ < text_.size() && levels_.deepest() <= depthLimit) {
            char c = text_[at_];
            if (skipComment()) continue;
            ++at_;
            switch (c) {
            case '(':
            case '{': levels_.enter(); break;
            case ')':
            case '}': levels_.leave(); break;
            case '"': levels_.value(), skipQuoted(); break;
            case '<': levels_.value(), skipAngled(); break;
            // Foundation reads a missing member, as in "( , )" or "{ = }",
            // as an empty string.
            case ',':
            case '=':
            case ';': levels_.value(); break;
            default:
                if (isBareStringCharacter(c)) levels_.value(), skipBare();
                break;  // blanks (anything else fails to parse)
            }
        }
        return {levels_.deepest(), {}};
    }

private:
    bool startsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }

    // An unterminated comment runs to the end, as it does for the parser.
    bool skipComment() {
        if (startsWith("//")) {
            size_t end = text_.find('\n', at_);
            at_ = end == std::string_view::npos ? text_.size() : end + 1;
            return true;
        }
        if (startsWith("/*")) {
            size_t end = text_.find("*/", at_ + 2);
            at_ = end == std::string_view::npos ? text_.size() : end + 2;
            return true;
        }
        return false;
    }

    void skipQuoted() {
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') return;
            if (c == '\\' && at_ < text_.size()) ++at_;
        }
    }

    // <hex data> may hold comments; the typed and base64 forms end at the first '>'.
    void skipAngled() {
        bool data = at_ < text_.size() && text_[at_] != '*' && text_[at_] != '[';
        while (at_ < text_.size()) {
            if (data && skipComment()) continue;
            if (text_[at_++] == '>') return;
        }
    }

    void skipBare() {
        while (at_ < text_.size() && isBareStringCharacter(text_[at_])) ++at_;
    }

    std::string_view text_;
    size_t at_ = 0;
    Levels levels_;
};

}  // namespace

PlistScan scanOldStylePlist(std::string_view text, int depthLimit) { return OldStyleScanner(text).scan(depthLimit); }

}  // namespace orvex::monitor
