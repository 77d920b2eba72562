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
#include "regular_file.h"
#include "value_text.h"

namespace orvex::fand {
namespace {

constexpr size_t kStateSizeLimit = size_t{64} << 10;
constexpr const char *kHeader =
    "# smc-fand: the fans as they were before it set them; smc-fand --restore gives them back\n";

struct ForcedName {
    ForcedBy forcedBy;
    const char *name;
};
constexpr ForcedName kForcedNames[] = {
    {ForcedBy::none, "none"}, {ForcedBy::ownKey, "own-key"}, {ForcedBy::sharedBits, "shared-bits"}};

std::string hexOf(const SMCValue &value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < smc::heldBytes(value); ++i) {
        const auto byte = static_cast<unsigned char>(value.bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Words separated by blanks; a word in double quotes may hold blanks.
std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) return {};
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t end = std::min(line.find(' ', i), line.size());
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

bool isWholeNumber(const std::string &text) {
    return !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<FanRecord> recordOf(const std::vector<std::string> &w) {
    // fan N METHOD KEY "TYPE" HEX forced-by NAME
    if (w.size() != 8 || w[0] != "fan" || !isWholeNumber(w[1]) || w[6] != "forced-by") return std::nullopt;
    FanRecord record;
    record.index = std::stoi(w[1]);
    if (record.index > kMaxFanIndex || w[3] != fanKey(record.index, "Mn") || w[4].size() != 4 ||
        !std::all_of(w[4].begin(), w[4].end(),
                     [](char c) { return c >= ' ' && c <= '~' && c != '"'; }))  // as written back
        return std::nullopt;
    if (w[2] == "minimum")
        record.method = Method::minimum;
    else if (w[2] == "target")
        record.method = Method::target;
    else
        return std::nullopt;
    if (w[5].empty() || w[5].size() % 2 != 0 || w[5].find_first_not_of("0123456789abcdef") != std::string::npos ||
        !smc::valueFromHex(w[5].c_str(), &record.minimum))
        return std::nullopt;
    smc::copyKey(record.minimum.key, w[3].c_str());
    smc::copyKey(record.minimum.type, w[4].c_str());
    bool named = false;
    for (const auto &[forcedBy, name] : kForcedNames)
        if (w[7] == name) {
            record.forcedBy = forcedBy;
            named = true;
        }
    if (!named) return std::nullopt;
    return record;
}

std::string systemError(const std::string &what, const std::string &path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string formatState(const std::vector<FanRecord> &fans) {
    std::string text = kHeader;
    for (const FanRecord &fan : fans) {
        const char *forced = "none";
        for (const auto &[forcedBy, name] : kForcedNames)
            if (forcedBy == fan.forcedBy) forced = name;
        text += "fan " + std::to_string(fan.index) + " " + methodName(fan.method) + " " + fan.minimum.key + " \"" +
                fan.minimum.type + "\" " + hexOf(fan.minimum) + " forced-by " + forced + "\n";
    }
    return text;
}

std::optional<std::vector<FanRecord>> parseState(const std::string &text, std::string &error) {
    std::vector<FanRecord> fans;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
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
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    files::FileContents contents = files::readRegularFile(path, kStateSizeLimit);
    if (!contents.error.empty()) return {true, {}, "state file " + path + " cannot be read: " + contents.error};
    std::string error;
    auto fans = parseState(contents.bytes, error);
    if (!fans) return {true, {}, "state file " + path + ": " + error};
    return {true, *fans, {}};
}

std::string saveState(const std::string &path, const std::vector<FanRecord> &fans) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return systemError("make the state folder", folder.string());
    files::ReplaceOptions options;
    options.newFileMode = 0600;
    std::string error = files::replaceFile(path, formatState(fans), options);
    return error.empty() ? std::string() : "cannot write the state file: " + error;
}

std::string removeState(const std::string &path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        return systemError("remove the state file", path);
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

}  // namespace orvex::fand
