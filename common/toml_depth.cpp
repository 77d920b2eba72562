#include "toml_depth.h"

#include <vector>

namespace orvex::common {
namespace {

class DepthScanner {
public:
    DepthScanner(std::string_view text, int limit) : text_(text), limit_(limit) {}

    std::optional<int> scan() {
        while (at_ < text_.size() && !past_) step();
        return past_;
    }

private:
    // An inline array or table, and the level of what it holds.
    struct Open {
        char kind;  // '[' or '{'
        int inner;
    };

    void reach(int level) {
        if (level > limit_ && !past_) past_ = line_;
    }

    void step() {
        const char c = text_[at_];
        if (c == '\n') {
            ++line_;
            ++at_;
            if (open_.empty()) startKey();
            lineStart_ = open_.empty();
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at_;
            return;
        }
        const bool lineStart = lineStart_;
        lineStart_ = false;
        if (c == '#') {
            while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        } else if (c == '"' || c == '\'') {
            skipString(c);
        } else if (inKey_) {
            keyCharacter(c, lineStart);
        } else {
            valueCharacter(c);
        }
    }

    void startKey() {
        inKey_ = true;
        dots_ = 0;
    }

    // The level of a key's first segment where it stands now.
    int keyBase() const { return open_.empty() ? table_ + 1 : open_.back().inner; }

    void keyCharacter(char c, bool lineStart) {
        ++at_;
        if (c == '[' && lineStart && open_.empty()) {
            header();
        } else if (c == '.') {
            ++dots_;
        } else if (c == '=') {
            value_ = keyBase() + dots_;
            reach(value_);
            inKey_ = false;
        } else if (c == '}') {  // an empty inline table, or one after a trailing comma
            close('{');
        }
    }

    void valueCharacter(char c) {
        ++at_;
        switch (c) {
        case '[':
            open_.push_back({'[', value_ + 1});
            reach(value_ + 1);
            value_ = value_ + 1;
            break;
        case '{':
            open_.push_back({'{', value_ + 1});
            startKey();
            break;
        case ']': close('['); break;
        case '}': close('{'); break;
        case ',':
            if (!open_.empty() && open_.back().kind == '{') startKey();
            if (!open_.empty() && open_.back().kind == '[') value_ = open_.back().inner;
            break;
        default: break;  // numbers, dates, booleans
        }
    }

    // Closes the innermost container when it is of `kind` (a stray closer
    // fails to parse); what follows is a value at the level it stood at.
    void close(char kind) {
        if (open_.empty() || open_.back().kind != kind) return;
        value_ = open_.back().inner - 1;
        open_.pop_back();
        inKey_ = false;
    }

    // [a.b.c] or [[a.b.c]]: after the first '['. Its segments are the table's
    // level; the closing brackets and the rest of the line go as a key's
    // characters do (anything but a comment there fails to parse).
    void header() {
        int dots = 0;
        while (at_ < text_.size() && text_[at_] != ']' && text_[at_] != '\n') {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                skipString(c);
                continue;
            }
            if (c == '.') ++dots;
            ++at_;
        }
        table_ = dots + 1;
        reach(table_);
    }

    bool tripled(char quote) const {
        return text_.size() - at_ >= 3 && text_[at_] == quote && text_[at_ + 1] == quote && text_[at_ + 2] == quote;
    }

    // From the opening quote. Basic strings ("...", """...""") take escapes,
    // literal ones ('...', '''...''') do not. A one-line string ends at its
    // line's end at the latest (as an unterminated one fails to parse); a
    // multi-line one may end in up to two more quotes of its own.
    void skipString(char quote) {
        const bool escapes = quote == '"';
        if (tripled(quote)) {
            at_ += 3;
            while (at_ < text_.size()) {
                if (tripled(quote)) {
                    at_ += 3;
                    for (int extra = 0; extra < 2 && at_ < text_.size() && text_[at_] == quote; ++extra) ++at_;
                    return;
                }
                skipCharacter(escapes);
            }
            return;
        }
        ++at_;
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (text_[at_] == quote) {
                ++at_;
                return;
            }
            skipCharacter(escapes);
        }
    }

    // One character of a string, or an escape's backslash and the character
    // after it; line ends are counted.
    void skipCharacter(bool escapes) {
        if (escapes && text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] != '\n') ++at_;
        if (text_[at_] == '\n') ++line_;
        ++at_;
    }

    std::string_view text_;
    int limit_;
    size_t at_ = 0;
    int line_ = 1;
    std::optional<int> past_;  // the line where the limit was first passed
    int table_ = 0;            // the levels of the current [table]
    std::vector<Open> open_;   // the inline arrays and tables the scan is in
    bool inKey_ = true;        // reading a key, not a value
    bool lineStart_ = true;    // nothing but blanks yet on this line
    int dots_ = 0;             // in the key being read
    int value_ = 0;            // the level of the value being read
};

}  // namespace

std::optional<int> lineNestedDeeper(std::string_view text, int limit) { return DepthScanner(text, limit).scan(); }

}  // namespace orvex::common
