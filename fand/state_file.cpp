/*
 * Turns fan records into lines of text and back, and keeps that text on disk. saveState formats
 * the records and replaces the file; loadState reads it and hands it to parseState, which splits
 * each line with wordsOf and rebuilds the record in recordOf. formatState and recordOf share one
 * grammar, in which a word's place gives its meaning, so a change to one needs the same change in
 * the other. Parsing is all or nothing: a single bad line yields no records.
 */
#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "atomic_replace.h"
#include "held_bytes.h"
#include "link_target.h"
#include "regular_file.h"
#include "value_text.h"

namespace orvex::fand {
namespace {

constexpr size_t kStateSizeLimit = size_t{64} << 10;
// It begins with # and ends its own line, so parseState skips it.
constexpr const char *kHeader =
    "# smc-fand: the fans as they were before it set them; smc-fand --restore gives them back\n";

struct ForcedName {
    ForcedBy forcedBy;
    const char *name;
};
// Used both for writing and for reading: a name changed here makes files already written with the
// old one unreadable.
constexpr ForcedName kForcedNames[] = {
    {ForcedBy::none, "none"}, {ForcedBy::ownKey, "own-key"}, {ForcedBy::sharedBits, "shared-bits"}};

// Words separated by blanks; a word in double quotes may hold blanks.
std::vector<std::string> wordsOf(const std::string &line) {
    // A type such as "flt " ends in a blank and must keep it, hence the quotes: F1Mn "flt "
    // 0080d444 gives three words, the second four characters long.
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            // An unclosed quote gives no words at all, a count recordOf refuses.
            if (close == std::string::npos) return {};
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // The last word has no blank after it: find then gives npos, which min brings back to
            // the line's end.
            size_t end = std::min(line.find(' ', i), line.size());
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Two digits at most, so the std::stoi that follows can neither throw nor overflow. A leading zero
// passes: "07" is fan 7.
bool isWholeNumber(const std::string &text) {
    return !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
}

// KEY "TYPE" HEX as a value: the key `key` and a type of four printable
// characters other than the quote, as written back.
bool valueOf(const std::string &keyWord, const std::string &type, const std::string &hex, const std::string &key,
             SMCValue &value) {
    // A quote inside the type would end the word early when the line is read again.
    const bool typeWritable = type.size() == 4 && std::all_of(type.begin(), type.end(),
                                                              [](char c) { return c >= ' ' && c <= '~' && c != '"'; });
    if (keyWord != key || !typeWritable || hex.empty() || hex.size() % 2 != 0 ||
        hex.find_first_not_of("0123456789abcdef") != std::string::npos || !smc::valueFromHex(hex.c_str(), &value))
        return false;
    // Set after valueFromHex has filled the value, so that key and type are the ones checked here.
    smc::copyKey(value.key, key.c_str());
    smc::copyKey(value.type, type.c_str());
    return true;
}

// Eight words are the common part; a mode adds four, and a target with a mode adds eight. Each
// count but eight fits one method only. A method-target line of eight words passes even with
// forced-by none, which is left for checkRecords to judge.
std::optional<FanRecord> recordOf(const std::vector<std::string> &w) {
    // fan N METHOD KEY "TYPE" HEX forced-by NAME [target KEY "TYPE" HEX] [mode "KEY" "TYPE" HEX]:
    // target and mode for method target, mode alone for method minimum
    if ((w.size() != 8 && w.size() != 12 && w.size() != 16) || w[0] != "fan" || !isWholeNumber(w[1]) ||
        w[6] != "forced-by")
        return std::nullopt;
    FanRecord record;
    record.index = std::stoi(w[1]);
    // The index is bounded before a key is built from it. The key must then name the same fan:
    // "fan 0" with F1Mn is no record.
    if (record.index > kMaxFanIndex ||
        !valueOf(w[3], w[4], w[5], fanKey(record.index, smc::kFanMinimum), record.minimum))
        return std::nullopt;
    if (w[2] == "minimum")
        record.method = Method::minimum;
    else if (w[2] == "target")
        record.method = Method::target;
    else
        return std::nullopt;
    // forcedBy must be known before the mode is read, as modeKey depends on it.
    bool named = false;
    for (const auto &[forcedBy, name] : kForcedNames)
        if (w[7] == name) {
            record.forcedBy = forcedBy;
            named = true;
        }
    if (!named) return std::nullopt;
    if (w.size() == 16) {
        if (record.method != Method::target || record.forcedBy == ForcedBy::none || w[8] != "target" ||
            w[12] != "mode" || !valueOf(w[9], w[10], w[11], fanKey(record.index, smc::kFanTarget), record.target) ||
            !valueOf(w[13], w[14], w[15], modeKey(record.index, record.forcedBy), record.mode))
            return std::nullopt;
    }
    if (w.size() == 12) {
        if (record.method != Method::minimum || record.forcedBy == ForcedBy::none || w[8] != "mode" ||
            !valueOf(w[9], w[10], w[11], modeKey(record.index, record.forcedBy), record.mode))
            return std::nullopt;
    }
    return record;
}

// To be called straight after the failed call, while errno is still that call's.
std::string systemError(const std::string &what, const std::string &path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string hexOf(const SMCValue &value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < smc::heldBytes(value); ++i) {
        // Made unsigned first: a negative char would shift to a negative place in digits. Byte
        // 0x21 gives '2' and then '1'.
        const auto byte = static_cast<unsigned char>(value.bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string formatState(const std::vector<FanRecord> &fans) {
    std::string text = kHeader;
    for (const FanRecord &fan : fans) {
        const char *forced = "none";
        for (const auto &[forcedBy, name] : kForcedNames)
            if (forcedBy == fan.forcedBy) forced = name;
        text += "fan " + std::to_string(fan.index) + " " + methodName(fan.method) + " " + fan.minimum.key + " \"" +
                fan.minimum.type + "\" " + hexOf(fan.minimum) + " forced-by " + forced;
        // Target and mode are written together or not at all, as recordOf knows no line with a
        // target alone. A method-target record read without them is written back as eight words
        // again.
        if (fan.target.size > 0 && fan.mode.size > 0)
            text += std::string(" target ") + fan.target.key + " \"" + fan.target.type + "\" " + hexOf(fan.target) +
                    " mode \"" + fan.mode.key + "\" \"" + fan.mode.type + "\" " + hexOf(fan.mode);
        else if (fan.method == Method::minimum && fan.mode.size > 0)
            text += std::string(" mode \"") + fan.mode.key + "\" \"" + fan.mode.type + "\" " + hexOf(fan.mode);
        text += "\n";
    }
    return text;
}

std::optional<std::vector<FanRecord>> parseState(const std::string &text, std::string &error) {
    std::vector<FanRecord> fans;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and comments count too, so the number in the error is the line an editor
        // shows.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::optional<FanRecord> record = recordOf(wordsOf(line));
        if (!record) {
            error = "line " + std::to_string(number) + " is not a fan record";
            return std::nullopt;
        }
        fans.push_back(*record);
    }
    return fans;
}

LoadedState loadState(const std::string &path) {
    struct stat st {};
    // lstat sees a link itself, so a link leading nowhere still counts as a file that exists.
    // Other failures than ENOENT go on to the read rather than pass for a missing file.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    files::FileContents contents = files::readRegularFile(path, kStateSizeLimit);
    if (!contents.error.empty()) return {true, {}, "state file " + path + " cannot be read: " + contents.error};
    std::string error;
    auto fans = parseState(contents.bytes, error);
    if (!fans) return {true, {}, "state file " + path + ": " + error};
    return {true, *fans, {}};
}

std::string saveState(const std::string &path, const std::vector<FanRecord> &fans) {
    // The folder is made where the links on the way to it lead, each checked.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has no folder part, and nothing needs making.
    if (!folder.empty()) {
        files::LinkTarget place = files::followFolderLinks(folder);
        if (!place.error.empty()) return "cannot write the state file: " + place.error;
        // EEXIST is no failure: the folder may have appeared since it was looked for. mkdir makes
        // one level only.
        if (!place.exists && ::mkdir(place.path.c_str(), 0700) != 0 && errno != EEXIST)
            return systemError("make the state folder", folder);
    }
    files::ReplaceOptions options;
    options.newFileMode = 0600;
    std::string error = files::replaceFile(path, formatState(fans), options);
    return error.empty() ? std::string() : "cannot write the state file: " + error;
}

std::string removeState(const std::string &path) {
    files::LinkTarget place = files::followFolderLinks(path);
    if (!place.error.empty()) return "cannot remove the state file: " + place.error;
    if (::unlink(place.path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        return systemError("remove the state file", path);
    }
    // Syncing the folder is what makes the removal last through a power cut. By now the file is
    // gone, so a folder that will not open does not change the result.
    int fd = ::open(files::folderOf(place.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

}  // namespace orvex::fand
