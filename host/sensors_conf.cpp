/*
 * Finds the applesmc driver's temperature files under a hwmon class folder and turns them into
 * configuration text for libsensors. findApplesmcChip does the file reading and returns plain
 * values; formatSensorsConf works only on those values and the catalog, so it can run without the
 * driver. The formatter writes its lines in the order it is given, and relies on the finder having
 * sorted them by number. A value that can't be read travels between the two as an empty optional,
 * not as an error.
 */
#include "sensors_conf.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

#include "printable_name.h"
#include "regular_file.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute is at most a page.
constexpr std::size_t kAttributeLimit = 4096;
// 2.6.37 to 3.x print sp78 unsigned: 128 °C and up stand for a negative
// reading (-127 °C reads 129000).
constexpr long kUnsignedNegative = 128000;
// Added back by subtraction: 129000 - 256000 = -127000, which then counts as dead.
constexpr long kUnsignedWrap = 256000;
// An absent sensor reads -127 °C; a disconnected one 0.
constexpr long kDeadAtOrBelow = -127000;

// An attribute's text without its one trailing newline; nothing when it does not read.
std::optional<std::string> attribute(const fs::path &path) {
    files::FileContents read = files::readRegularFile(path.string(), kAttributeLimit);
    // Nothing means the read failed; an empty file gives an empty string instead, which callers
    // can tell apart.
    if (!read.error.empty()) return std::nullopt;
    if (!read.bytes.empty() && read.bytes.back() == '\n') read.bytes.pop_back();
    return read.bytes;
}

// The whole text has to be one number: "45250" gives 45250 and "129000" gives -127000, while "",
// "45x" and a value too large for long give nothing.
std::optional<long> millidegreesOf(const std::string &text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value >= kUnsignedNegative ? value - kUnsignedWrap : value;
}

// N of "tempN_label", or nothing for another name.
std::optional<unsigned> temperatureLabelNumber(const std::string &name) {
    constexpr std::string_view prefix = "temp", suffix = "_label";
    // The <= leaves at least one character between prefix and suffix, so "temp_label" is refused
    // here and *first below belongs to the number.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const char *first = name.data() + prefix.size(), *last = name.data() + name.size() - suffix.size();
    unsigned number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    // The number is later turned back into a file name, so a leading zero is refused:
    // "temp07_label" would otherwise lead to temp7_input.
    if (error != std::errc() || end != last || number == 0 || *first == '0') return std::nullopt;
    return number;
}

// A name as a quoted sensors.conf string: as the table shows it (one line,
// no control character), its backslashes and quotes escaped, the only
// escapes of C's that libsensors reads besides \t and \n.
std::string quoted(const std::string &name) {
    std::string out = "\"";
    for (char c : printableName(name)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Prints degrees with up to three decimals and no trailing zeros: 45000 gives "45", -127250 gives
// "-127.25".
std::string celsiusText(long millidegrees) {
    std::string text = std::to_string(millidegrees / 1000);
    if (long fraction = std::abs(millidegrees % 1000); fraction != 0) {
        // Adding 1000 and dropping the first digit keeps leading zeros: 50 becomes "1050", then
        // "050", then "05". The fraction is not 0, so the loop below stops at a digit.
        std::string digits = std::to_string(fraction + 1000).substr(1);
        while (digits.back() == '0') digits.pop_back();
        // Division rounds towards zero, so -500 gives "0" and loses its sign; it is put back here
        // for "-0.5".
        if (millidegrees < 0 && millidegrees > -1000) text = "-" + text;
        text += "." + digits;
    }
    return text;
}

}  // namespace

std::optional<ApplesmcChip> findApplesmcChip(const fs::path &hwmonClass) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(hwmonClass, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice repeatable. It compares text, so
    // hwmon10 comes before hwmon2.
    std::sort(entries.begin(), entries.end());
    for (const fs::path &entry : entries) {
        const fs::path folder = fs::exists(entry / "name", error) ? entry : entry / "device";
        if (attribute(folder / "name") != "applesmc") continue;
        ApplesmcChip chip{folder, {}};
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            auto number = temperatureLabelNumber(it->path().filename().string());
            if (!number) continue;
            auto key = attribute(it->path());
            if (!key) continue;
            auto input = attribute(folder / ("temp" + std::to_string(*number) + "_input"));
            // A feature whose input does not read is kept without a value, so that the formatter
            // can hide it; one without a readable label was skipped above, having no key.
            chip.temperatures.push_back({*number, *key, input ? millidegreesOf(*input) : std::nullopt});
        }
        std::sort(chip.temperatures.begin(), chip.temperatures.end(),
                  [](const auto &a, const auto &b) { return a.number < b.number; });
        return chip;
    }
    return std::nullopt;
}

std::string formatSensorsConf(const std::vector<TemperatureFeature> &temperatures, const common::Catalog &catalog) {
    std::map<std::string, const std::string *> names;
    // The map points into the catalog, which must outlive it. For a repeated key, emplace keeps
    // the first entry.
    for (const common::CatalogEntry &entry : catalog.entries) names.emplace(entry.key, &entry.name);
    auto dead = [](const TemperatureFeature &t) {
        return !t.millidegrees || *t.millidegrees <= kDeadAtOrBelow || *t.millidegrees == 0;
    };
    // Dead features are left out so that a key is hidden as a duplicate only when its kin really
    // gives a reading.
    std::map<std::string, unsigned> featureOf;  // the live features' keys
    for (const TemperatureFeature &t : temperatures)
        if (!dead(t)) featureOf.emplace(t.key, t.number);

    std::string out =
        "# The SMC's temperatures under their catalog names, and its dead sensors\n"
        "# hidden, for this machine's applesmc driver (smc-monitor --sensors-conf).\n"
        "# Install as /etc/sensors.d/orvex-smc.conf; see sensors.conf(5).\n"
        "chip \"applesmc-*\"\n";
    for (const TemperatureFeature &t : temperatures) {
        const std::string feature = "temp" + std::to_string(t.number);
        const std::string kin = common::uppercaseKin(t.key);
        // The order of the cases matters: a missing value is handled before anything dereferences
        // it, and a dead sensor is reported as dead even where its kin is live.
        if (!t.millidegrees) {
            out += "    ignore " + feature + "  # " + t.key + " does not read\n";
        } else if (dead(t)) {
            out += "    ignore " + feature + "  # " + t.key + " reads " + celsiusText(*t.millidegrees) +
                   " degrees: no sensor\n";
        } else if (!kin.empty() && featureOf.count(kin)) {
            out += "    ignore " + feature + "  # " + t.key + ": the same sensor as " + kin + " (temp" +
                   std::to_string(featureOf.at(kin)) + ")\n";
        } else if (auto name = names.find(t.key); name != names.end()) {
            out += "    label " + feature + " " + quoted(*name->second) + "\n";
        }
    }
    return out;
}

}  // namespace orvex::monitor
