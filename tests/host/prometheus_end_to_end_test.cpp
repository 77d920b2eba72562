// The textfile as a real Prometheus sees it: a running smc-monitor on the
// shipped laptop profile writes into the textfile folder of Debian's
// node_exporter, which Debian's Prometheus scrapes every second; the test
// asks Prometheus's query API. node_exporter's own hwmon collector runs
// beside, on a reference chip in a sysfs of the test's own, so every family
// the monitor writes also comes from node_exporter itself: a help text of
// the monitor's that differs from node_exporter's gets the monitor's series
// dropped, and the test fails. Where smc-fand is built, a dry run of it
// keeps its metrics in the same folder: its series come through too, follow
// the machine, and leave when it stops.
//
// Prometheus also loads the shipped alert rules and evaluates them every
// second: every rule evaluates without error on the real series, and a fan
// stopped on the emulator fires the stalled-fan alert under its name. The
// copy it loads has every `for:` cut to 1 s, so that a bounded test sees the
// alert fire rather than wait 2 minutes pending; the durations themselves
// are promtool's to test (tests/packaging/prometheus). Every panel query of
// the shipped dashboard, its template variables filled in as Grafana fills
// them, returns series from this Prometheus.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_http.h"
#include "monitor_process.h"
#include "requirements.h"
#include "server_process.h"
#include "stand_in_fixture.h"

namespace orvex::monitor {
namespace {

using namespace std::chrono_literals;
using orvex::test::ChildProcess;
using orvex::test::readFile;
using orvex::test::writeFile;
using test::freeLoopbackPort;
using test::httpGet;
using test::MonitorProcess;
using test::programOnPath;
using test::ServerProcess;

constexpr auto kStartBound = 30s;    // both servers up and a first scrape in
constexpr auto kChangeBound = 5s;    // from a write with smc to Prometheus's answer
constexpr auto kRequestBound = 2s;   // one HTTP request
constexpr auto kProgramBound = 10s;  // one run of smc or smc-monitor --once
constexpr auto kAlertBound = 15s;    // from a write with smc to an alert firing
constexpr auto kPoll = 100ms;

// The textfiles in node_exporter's folder: the monitor's, and smc-fand's where it is built.
#ifdef FAND_PROGRAM
constexpr std::size_t kTextfiles = 2;
#else
constexpr std::size_t kTextfiles = 1;
#endif

// The families the monitor writes, each with node_exporter's reference chip too.
constexpr const char *kFamilies[] = {
    "node_hwmon_chip_names",  "node_hwmon_temp_celsius",   "node_hwmon_fan_rpm",      "node_hwmon_fan_min_rpm",
    "node_hwmon_fan_max_rpm", "node_hwmon_fan_target_rpm", "node_hwmon_sensor_label",
};

// The reference chip: one temperature and one fan with every fan file.
const std::pair<const char *, const char *> kReferenceChip[] = {
    {"name", "reference\n"},        {"temp1_input", "40000\n"},
    {"temp1_label", "Reference\n"}, {"fan1_input", "1000\n"},
    {"fan1_min", "900\n"},          {"fan1_max", "5000\n"},
    {"fan1_target", "1000\n"},      {"fan1_label", "Reference fan\n"},
};

using Labels = std::map<std::string, std::string>;

struct Queried {
    Labels labels;
    double value;

    std::string label(const std::string &name) const {
        auto found = labels.find(name);
        return found == labels.end() ? "" : found->second;
    }
};

// Runs until `done` holds or `bound` has passed; whether it held.
bool eventually(std::chrono::milliseconds bound, const std::function<bool()> &done) {
    for (auto deadline = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(kPoll))
        if (done()) return true;
    return done();
}

class PrometheusEndToEnd : public orvex::test::StandInTest {
protected:
    // An instant query; nothing when Prometheus gave no successful answer.
    std::optional<std::vector<Queried>> query(const std::string &promql) const {
        auto response = httpGet(
            "http://127.0.0.1:" + std::to_string(prometheusPort_) + "/api/v1/query?query=" + test::urlEncoded(promql),
            kRequestBound);
        if (response.status != 200) return std::nullopt;
        const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        if (answer.is_discarded() || answer.value("status", "") != "success") return std::nullopt;
        std::vector<Queried> series;
        for (const auto &result : answer["data"]["result"]) {
            Labels labels;
            for (const auto &[name, value] : result["metric"].items()) labels[name] = value.get<std::string>();
            series.push_back({labels, std::stod(result["value"][1].get<std::string>())});
        }
        return series;
    }

    // The value of the one series `promql` selects, if there is exactly one.
    std::optional<double> single(const std::string &promql) const {
        auto series = query(promql);
        if (!series || series->size() != 1) return std::nullopt;
        return series->front().value;
    }

    // Sensor -> value of a family of the monitor's chip.
    std::map<std::string, double> bySensor(const std::string &family) const {
        std::map<std::string, double> values;
        for (const Queried &q : query(family + "{chip=\"smc\"}").value_or(std::vector<Queried>{}))
            values[q.label("sensor")] = q.value;
        return values;
    }

    // Sensor -> label of the monitor's chip.
    std::map<std::string, std::string> labels() const {
        std::map<std::string, std::string> names;
        for (const Queried &q : query("node_hwmon_sensor_label{chip=\"smc\"}").value_or(std::vector<Queried>{}))
            names[q.label("sensor")] = q.label("label");
        return names;
    }

    // Label -> value: the family's readings under the names the sample gives.
    std::map<std::string, double> byLabel(const std::string &family) const {
        std::map<std::string, double> values;
        const auto names = labels();
        for (const auto &[sensor, value] : bySensor(family))
            values[names.count(sensor) ? names.at(sensor) : "(no label) " + sensor] = value;
        return values;
    }

    // The answer's `data` of an API path, or nothing.
    std::optional<nlohmann::json> api(const std::string &path) const {
        auto response = httpGet("http://127.0.0.1:" + std::to_string(prometheusPort_) + path, kRequestBound);
        if (response.status != 200) return std::nullopt;
        nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        if (answer.is_discarded() || answer.value("status", "") != "success") return std::nullopt;
        return answer["data"];
    }

    // The alerts named `name` in `state` ("pending", "firing").
    std::vector<nlohmann::json> alerts(const std::string &name, const std::string &state) const {
        std::vector<nlohmann::json> found;
        if (auto data = api("/api/v1/alerts"))
            for (const auto &alert : (*data)["alerts"])
                if (alert["labels"].value("alertname", "") == name && alert.value("state", "") == state)
                    found.push_back(alert);
        return found;
    }

    void writeSmc(const std::string &key, const std::string &hex) const {
        ChildProcess smc(SMC_PROGRAM, "smc", dir_, {"-k", key, "-w", hex});
        ASSERT_EQ(smc.wait(kProgramBound), 0) << smc.out() << smc.err();
    }

    int prometheusPort_ = 0;
};

// The lines of `text`, each with its indentation taken off (as `trimmed`).
struct RuleLine {
    std::string line, trimmed;
};
std::vector<RuleLine> ruleLines(const std::string &text) {
    std::vector<RuleLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back({line, line.substr(std::min(line.find_first_not_of(' '), line.size()))});
    return lines;
}

// The shipped rules with every `for:` cut to 1 s (see the top of the file).
std::string rulesFiringAtOnce() {
    std::string out;
    for (const auto &[line, trimmed] : ruleLines(readFile(RULES_FILE)))
        out += (trimmed.starts_with("for:") ? line.substr(0, line.size() - trimmed.size()) + "for: 1s" : line) + "\n";
    return out;
}

// SELECTOR and LABEL of a variable's "label_values(SELECTOR, LABEL)"; nothing for another query.
std::optional<std::pair<std::string, std::string>> labelValuesCall(const std::string &definition) {
    constexpr std::string_view kCall = "label_values(";
    const auto comma = definition.rfind(',');
    if (!definition.starts_with(kCall) || !definition.ends_with(")") || comma == std::string::npos) return std::nullopt;
    std::string label = definition.substr(comma + 1, definition.size() - comma - 2);
    label.erase(0, std::min(label.find_first_not_of(' '), label.size()));
    return std::pair{definition.substr(kCall.size(), comma - kCall.size()), label};
}

// Every target of every panel, rows' nested panels too.
void collectTargets(const nlohmann::json &panels, std::vector<std::pair<std::string, std::string>> &out) {
    for (const auto &panel : panels) {
        if (panel.contains("panels")) collectTargets(panel["panels"], out);
        for (const auto &target : panel.value("targets", nlohmann::json::array()))
            out.push_back({panel.value("title", "") + " " + target.value("refId", ""), target.value("expr", "")});
    }
}

// `text` with each of `values` put in for $NAME and ${NAME}, the longest names first.
std::string withVariables(std::string text, const std::map<std::string, std::string> &values) {
    std::vector<std::pair<std::string, std::string>> byLength(values.begin(), values.end());
    std::sort(byLength.begin(), byLength.end(), [](auto &a, auto &b) { return a.first.size() > b.first.size(); });
    for (const auto &[name, value] : byLength)
        for (const std::string &form : {"${" + name + "}", "$" + name})
            for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + value.size()))
                text.replace(at, form.size(), value);
    return text;
}

TEST_F(PrometheusEndToEnd, EverySensorOfTheSampleReachesPrometheusAndFollowsTheMachine) {
    const auto nodeExporter = programOnPath("prometheus-node-exporter"), prometheus = programOnPath("prometheus");
    REQUIRE_OR_SKIP(!nodeExporter.empty() && !prometheus.empty(),
                    "needs Debian's prometheus and prometheus-node-exporter (scripts/install-deps)");
    useProfile(readFile(SHIPPED_PROFILE));

    // The sample as the monitor's JSON gives it: name -> value.
    MonitorProcess once(dir_, {"--once", "--json"});
    ASSERT_EQ(once.wait(kProgramBound), 0) << once.err();
    const nlohmann::json sample = nlohmann::json::parse(once.out());
    std::map<std::string, double> temperatures, fans;
    for (const auto &group : sample["temperatures"])
        for (const auto &sensor : group["sensors"]) temperatures[sensor["name"]] = sensor["celsius"];
    for (const auto &fan : sample["fans"]) fans[fan["name"]] = fan["rpm"];
    ASSERT_GT(temperatures.size(), 20u);
    ASSERT_EQ(fans.size(), 2u);

    const auto textfiles = dir_ / "textfiles", storage = dir_ / "tsdb", sysfs = dir_ / "sys";
    std::filesystem::create_directories(textfiles);
    std::filesystem::create_directories(sysfs / "class" / "hwmon" / "hwmon0");
    for (const auto &[file, text] : kReferenceChip) writeFile(sysfs / "class" / "hwmon" / "hwmon0" / file, text);

    MonitorProcess monitor(dir_, {"--prometheus", (textfiles / "smc.prom").string(), "--interval", "0.25"});
    ASSERT_TRUE(eventually(kProgramBound, [&] { return std::filesystem::exists(textfiles / "smc.prom"); }))
        << monitor.err();
#ifdef FAND_PROGRAM
    // A dry run writes nothing to the SMC, so the monitor's fan minimums stay.
    writeFile(dir_ / "fand.toml", "interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n");
    ChildProcess fand(FAND_PROGRAM, "fand", dir_,
                      {"--dry-run", "--config", (dir_ / "fand.toml").string(), "--state",
                       (dir_ / "run" / "fand.state").string(), "--textfile", (textfiles / "smc-fand.prom").string()});
    ASSERT_TRUE(eventually(kProgramBound, [&] { return std::filesystem::exists(textfiles / "smc-fand.prom"); }))
        << fand.err();
#endif

    const int exporterPort = freeLoopbackPort();
    do prometheusPort_ = freeLoopbackPort();
    while (prometheusPort_ == exporterPort);
    const std::string exporterAddress = "127.0.0.1:" + std::to_string(exporterPort);
    writeFile(dir_ / "rules.yml", rulesFiringAtOnce());
    writeFile(dir_ / "prometheus.yml",
              "global:\n"
              "  scrape_interval: 1s\n"
              "  scrape_timeout: 1s\n"
              "  evaluation_interval: 1s\n"
              "rule_files:\n"
              "  - " +
                  (dir_ / "rules.yml").string() +
                  "\n"
                  "scrape_configs:\n"
                  "  - job_name: node\n"
                  "    static_configs:\n"
                  "      - targets: ['" +
                  exporterAddress + "']\n");
    ServerProcess exporter(
        nodeExporter, "node_exporter", dir_,
        {"--collector.disable-defaults", "--collector.textfile", "--collector.textfile.directory=" + textfiles.string(),
         "--collector.hwmon", "--path.sysfs=" + sysfs.string(), "--web.listen-address=" + exporterAddress});
    ServerProcess server(
        prometheus, "prometheus", dir_,
        {"--config.file=" + (dir_ / "prometheus.yml").string(), "--storage.tsdb.path=" + storage.string(),
         "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort_)});

    // Up, and a scrape with the monitor's sensors in.
    ASSERT_TRUE(eventually(kStartBound,
                           [&] {
                               return single("up{job=\"node\"}") == 1.0 &&
                                      bySensor("node_hwmon_temp_celsius").size() == temperatures.size();
                           }))
        << "node_exporter:\n"
        << exporter.log() << "\nprometheus:\n"
        << server.log() << "\nmonitor:\n"
        << monitor.err();
    EXPECT_EQ(single("node_textfile_scrape_error"), 0.0);

    // Every sensor of the sample, under its name, with its value.
    EXPECT_EQ(byLabel("node_hwmon_temp_celsius"), temperatures);
    EXPECT_EQ(byLabel("node_hwmon_fan_rpm"), fans);
    const auto names = labels();
    EXPECT_EQ(names.size(), temperatures.size() + fans.size());
    const std::pair<const char *, const char *> pinned[] = {
        {"temp_TC0D", "CPU Diode"}, {"temp_TA0P", "Ambient"}, {"fan1", "Left"}, {"fan2", "Right"}};
    for (const auto &[sensor, name] : pinned) EXPECT_EQ(names.count(sensor) ? names.at(sensor) : "", name) << sensor;
    EXPECT_EQ(bySensor("node_hwmon_fan_min_rpm"), (std::map<std::string, double>{{"fan1", 2160}, {"fan2", 2000}}));
    EXPECT_EQ(bySensor("node_hwmon_fan_max_rpm"), (std::map<std::string, double>{{"fan1", 6156}, {"fan2", 5700}}));
    EXPECT_EQ(bySensor("node_hwmon_fan_target_rpm"), (std::map<std::string, double>{{"fan1", 2160}, {"fan2", 2000}}));
    EXPECT_EQ(single("node_hwmon_chip_names{chip=\"smc\",chip_name=\"applesmc\"}"), 1.0);
    // node_exporter's own series of each family came too: the help texts agreed.
    for (const char *family : kFamilies)
        EXPECT_FALSE(query(std::string(family) + "{chip=\"reference\"}").value_or(std::vector<Queried>{}).empty())
            << family;

#ifdef FAND_PROGRAM
    // TC0P at 46.25 °C is below the curve: the fan's minimum, held.
    EXPECT_TRUE(eventually(kChangeBound, [&] { return single("smc_fand_held_rpm{fan=\"0\"}") == 2160.0; }))
        << fand.err();
    EXPECT_EQ(single("smc_fand_held{fan=\"0\"}"), 1.0);
    EXPECT_EQ(single("smc_fand_actual_rpm{fan=\"0\"}"), 2160.0);
    EXPECT_EQ(single("smc_fand_losses_total{fan=\"0\"}"), 0.0);
    EXPECT_EQ(single("smc_fand_bad_readings_total{fan=\"0\"}"), 0.0);
    EXPECT_GT(single("smc_fand_decisions_total").value_or(0), 0.0);
#endif

    // Every rule of the shipped file loaded and evaluated on these series
    // without an error (a join that matches many to many fails here).
    const std::string shippedRules = readFile(RULES_FILE);
    const auto shippedLines = ruleLines(shippedRules);
    const auto ruleCount =
        static_cast<std::size_t>(std::count_if(shippedLines.begin(), shippedLines.end(),
                                               [](const RuleLine &l) { return l.trimmed.starts_with("- alert: "); }));
    ASSERT_GT(ruleCount, 0u);
    std::vector<nlohmann::json> rules;
    EXPECT_TRUE(eventually(kChangeBound,
                           [&] {
                               rules.clear();
                               const nlohmann::json data = api("/api/v1/rules").value_or(nlohmann::json::object());
                               for (const auto &group : data.value("groups", nlohmann::json::array()))
                                   for (const auto &rule : group["rules"]) rules.push_back(rule);
                               return rules.size() == ruleCount &&
                                      std::none_of(rules.begin(), rules.end(), [](const nlohmann::json &r) {
                                          return r.value("health", "") == "unknown";
                                      });
                           }))
        << nlohmann::json(rules).dump() << "\n"
        << server.log();
    for (const auto &rule : rules)
        EXPECT_EQ(rule.value("health", ""), "ok") << rule.value("name", "") << ": " << rule.value("lastError", "");
    // The stale-textfile rule's selector finds our textfiles as node_exporter names them, fresh.
    EXPECT_EQ(query("node_textfile_mtime_seconds{file=~\"(.*/)?smc(-fand)?[.]prom\"}")
                  .value_or(std::vector<Queried>{})
                  .size(),
              kTextfiles);
    EXPECT_TRUE(alerts("SmcTextfileStale", "firing").empty());

    // Every panel's query of the dashboard returns series, its variables
    // filled in as Grafana does: a query variable from its label_values()
    // over this Prometheus (a repeated panel gets one value each: the first
    // here), the rate interval as a window of a minute.
    const nlohmann::json dashboard = nlohmann::json::parse(readFile(DASHBOARD_FILE));
    EXPECT_GE(dashboard.value("schemaVersion", 0), 39);
    std::map<std::string, std::string> variables{{"__rate_interval", "1m"}, {"__interval", "15s"}};
    for (const auto &variable : dashboard["templating"]["list"]) {
        const std::string name = variable.value("name", "");
        if (variable.value("type", "") == "datasource") {
            EXPECT_EQ(variable.value("query", ""), "prometheus") << name;
            continue;
        }
        const std::string definition = variable.value("definition", "");
        const auto call = labelValuesCall(definition);
        ASSERT_TRUE(call) << name << ": " << definition;
        std::set<std::string> values;
        for (const Queried &q : query(withVariables(call->first, variables)).value_or(std::vector<Queried>{}))
            values.insert(q.label(call->second));
        ASSERT_FALSE(values.empty()) << name << ": " << definition;
        variables[name] = *values.begin();
    }
    EXPECT_EQ(variables["instance"], exporterAddress);
    EXPECT_EQ(variables["fan"], "Left");
    std::vector<std::pair<std::string, std::string>> targets;
    collectTargets(dashboard["panels"], targets);
    ASSERT_FALSE(targets.empty());
    for (const auto &[panel, expr] : targets) {
#ifndef FAND_PROGRAM
        if (expr.find("smc_fand_") != std::string::npos) continue;
#endif
        const std::string promql = withVariables(expr, variables);
        std::vector<Queried> series;
        EXPECT_TRUE(eventually(kChangeBound,
                               [&] {
                                   series = query(promql).value_or(std::vector<Queried>{});
                                   return !series.empty();
                               }))
            << panel << ": " << promql;
        // A join on the sensors' own series named every series.
        if (expr.find("group_left(label)") != std::string::npos) {
            for (const Queried &q : series) EXPECT_NE(q.label("label"), "") << panel << ": " << promql;
        }
    }

    // A fan speed written with smc shows within the bound; a sensor that
    // reads 0 leaves, and the others keep their labels and values.
    const auto before = bySensor("node_hwmon_temp_celsius");
    ASSERT_EQ(before.count("temp_TC0P"), 1u);
    writeSmc("F0Ac", "2ee0");  // 3000 rpm in fpe2
    EXPECT_TRUE(
        eventually(kChangeBound, [&] { return single("node_hwmon_fan_rpm{chip=\"smc\",sensor=\"fan1\"}") == 3000.0; }))
        << "fan1 is " << single("node_hwmon_fan_rpm{chip=\"smc\",sensor=\"fan1\"}").value_or(-1);
    writeSmc("TC0P", "0000");
    EXPECT_TRUE(eventually(kChangeBound, [&] { return bySensor("node_hwmon_temp_celsius").count("temp_TC0P") == 0; }));
    auto expected = before;
    expected.erase("temp_TC0P");
    EXPECT_EQ(bySensor("node_hwmon_temp_celsius"), expected);

#ifdef FAND_PROGRAM
    // The fan's own speed, and TC0P's 0 °C: no reading, so handed back.
    EXPECT_TRUE(eventually(kChangeBound, [&] { return single("smc_fand_actual_rpm{fan=\"0\"}") == 3000.0; }));
    EXPECT_TRUE(eventually(kChangeBound, [&] { return single("smc_fand_held{fan=\"0\"}") == 0.0; })) << fand.err();
    EXPECT_EQ(query("smc_fand_held_rpm").value_or(std::vector<Queried>{{}}).size(), 0u);
    // Stopped, it leaves no series behind.
    fand.signal(SIGTERM);
    EXPECT_EQ(fand.wait(kProgramBound), 0) << fand.err();
    EXPECT_FALSE(std::filesystem::exists(textfiles / "smc-fand.prom"));
    EXPECT_TRUE(eventually(
        kChangeBound, [&] { return query("smc_fand_decisions_total").value_or(std::vector<Queried>{{}}).empty(); }));
    EXPECT_EQ(single("node_textfile_scrape_error"), 0.0);
#endif

    // A fan stopped while its minimum stays: the stalled-fan alert fires,
    // named by the fan's label, its texts rendered by Prometheus.
    writeSmc("F0Ac", "0000");
    EXPECT_TRUE(eventually(kAlertBound, [&] { return !alerts("SmcFanStalled", "firing").empty(); })) << server.log();
    const auto stalled = alerts("SmcFanStalled", "firing");
    ASSERT_EQ(stalled.size(), 1u);
    EXPECT_EQ(stalled[0]["labels"].value("label", ""), "Left");
    EXPECT_EQ(stalled[0]["labels"].value("fan", ""), "0");
    EXPECT_EQ(stalled[0]["labels"].value("severity", ""), "critical");
    EXPECT_EQ(stalled[0]["annotations"].value("summary", ""), "Fan Left has stopped on " + exporterAddress);

    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(kProgramBound), 0);
    EXPECT_EQ(monitor.err(), "");
    EXPECT_TRUE(exporter.running()) << exporter.log();
    EXPECT_TRUE(server.running()) << server.log();
}

}  // namespace
}  // namespace orvex::monitor
