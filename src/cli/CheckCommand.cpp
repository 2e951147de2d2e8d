// keld check: the delivery check of files and folders, one line or one JSON
// object per file, checked in parallel and printed in the order given.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "check/CheckCache.h"
#include "check/DeliveryCheck.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "scan/FolderScan.h"

namespace keld::cli {

namespace {

using Json = nlohmann::ordered_json;
using check::DeliveryReport;

/// One file to check: its path, whether it was found in a folder, and why it
/// cannot be checked at all (a folder that cannot be listed).
struct CheckItem {
    std::string path;
    bool inFolder = false;
    std::optional<std::string> unreadable;
};

/// The files of `folder` in the order the viewer's scan lists them: every
/// candidate of the scan, listed or not. Nothing is opened here: whether the
/// list leaves a file out is told by its check (see `CheckItemReport`).
void AddFolderItems(const std::string& given, std::vector<CheckItem>& items)
{
    const std::string folder = given.back() == '/' ? given : given + '/';
    std::string readError;
    const std::vector<std::string> names = scan::CandidateNames(folder, &readError);
    if (!readError.empty()) {
        items.push_back({given, false, "フォルダーを読めません（" + readError + "）"});
        return;
    }
    for (const std::string& name : names) {
        items.push_back({folder + name, true, std::nullopt});
    }
}

DeliveryReport CheckItemReport(const CheckItem& item, check::CheckCache* cache, const check::RuleSet& rules,
                               check::CheckDate today, unsigned threads)
{
    if (!item.unreadable) {
        DeliveryReport report = check::CheckDeliveryFileCached(cache, item.path, rules, today, false, threads);
        // A file of a folder that opens in a format the list does not show
        // is left out of the viewer's list (one that cannot be read fails anyway).
        if (item.inFolder && !report.facts.unreadable && !scan::ListedFormat(report.facts.format)) {
            report.facts.leftOutOfList = true;
            report.judgement = check::Judge(report.facts, rules, today);
        }
        return report;
    }
    DeliveryReport report;
    report.path = item.path;
    report.fileName = item.path;
    report.facts.unreadable = item.unreadable;
    report.judgement = check::Judge(report.facts, rules, today);
    return report;
}

Json Number(const std::optional<double>& value, double unit = 100.0)
{
    return value ? Json(std::round(*value * unit) / unit) : Json(nullptr);
}

/// Seconds to a hundred-thousandth: one frame at 48 kHz stays apart from its neighbours.
Json Seconds(const check::Facts& facts, std::optional<std::uint64_t> frames)
{
    return frames && !facts.unreadable ? Number(facts.Seconds(*frames), 1e5) : Json(nullptr);
}

Json ReportJson(const DeliveryReport& report)
{
    const check::Facts& f = report.facts;
    const bool known = !f.unreadable;
    const auto span = [&](std::uint64_t frames) {
        return Seconds(f, known ? std::optional(frames) : std::nullopt);
    };
    Json json;
    json["path"] = report.path;
    json["fileName"] = report.fileName;
    json["verdict"] = check::VerdictName(report.judgement.verdict);
    json["span"] = {{"from", span(f.spanFrom)},
                    {"to", span(f.spanTo)},
                    {"source", known ? Json(f.spanFromMarks ? "marks" : "data") : Json(nullptr)}};
    json["loudness"] = {{"integrated", Number(f.loudness.integrated)},
                        {"range", Number(f.loudness.range)},
                        {"truePeak", Number(f.loudness.truePeak)},
                        {"samplePeak", Number(f.loudness.samplePeak)}};
    json["silence"] = {{"head", Seconds(f, f.headFrames)}, {"tail", Seconds(f, f.tailFrames)}};
    json["length"] = {{"span", span(f.spanTo - f.spanFrom)}, {"contracted", Number(f.ContractedSeconds(), 1e5)}};
    json["expiry"] = {{"date", f.hasRecord && !f.expiry.empty() ? Json(f.expiry) : Json(nullptr)},
                      {"state", check::ExpiryStateName(report.judgement.expiry)}};
    Json findings = Json::array();
    for (const check::Finding& finding : report.judgement.findings) {
        findings.push_back({{"rule", check::RuleName(finding.rule)},
                            {"level", check::LevelName(finding.level)},
                            {"message", finding.message}});
    }
    json["findings"] = findings;
    return json;
}

std::string Fixed(const std::optional<double>& value, int decimals, std::string_view unit)
{
    if (!value) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %.*s", decimals, *value, static_cast<int>(unit.size()), unit.data());
    return text;
}

/// NAME  VERDICT  loudness L  true peak P  silence H/T  span S  expiry D  findings
void PrintLine(const DeliveryReport& report, std::ostream& out)
{
    const check::Facts& f = report.facts;
    const bool known = !f.unreadable;
    const auto seconds = [&](std::optional<std::uint64_t> frames) {
        return frames && known ? Fixed(f.Seconds(*frames), 2, "") : std::string("- ");
    };
    out << Printable(report.path) << "  " << check::VerdictName(report.judgement.verdict) << "  loudness "
        << Fixed(f.loudness.integrated, 1, "LKFS") << "  true peak " << Fixed(f.loudness.truePeak, 1, "dBTP")
        << "  silence " << seconds(f.headFrames) << "/ " << seconds(f.tailFrames) << "s  span "
        << (known ? Fixed(f.SpanSeconds(), 2, "s") + (f.spanFromMarks ? " (marks)" : " (data)") : "-") << "  expiry "
        << (f.hasRecord && !f.expiry.empty() ? Printable(f.expiry) : "-") << " ("
        << check::ExpiryStateName(report.judgement.expiry) << ")";
    const char* separator = "  ";
    for (const check::Finding& finding : report.judgement.findings) {
        out << separator << check::LevelName(finding.level) << ' ' << check::RuleName(finding.rule) << ": "
            << Printable(finding.message);
        separator = "; ";
    }
    out << '\n';
}

/// A bar on the terminal's stderr: how many of the files are checked.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, std::size_t total, bool shown) : err_(err), total_(total), shown_(shown) {}

    void Show(std::size_t done)
    {
        if (!shown_) {
            return;
        }
        constexpr std::size_t kWidth = 30;
        const std::size_t filled = done * kWidth / total_;
        err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done << '/' << total_
             << std::flush;
    }

    void Clear()
    {
        if (shown_) {
            err_ << '\r' << std::string(60, ' ') << '\r' << std::flush;
        }
    }

private:
    std::ostream& err_;
    std::size_t total_;
    bool shown_;
};

/// Checks every item on `jobs` threads, through `cache` when it is given;
/// `done` is called on this thread with each report in item order as soon as
/// it and those before it are ready.
template <typename Done>
void CheckAll(const std::vector<CheckItem>& items, check::CheckCache* cache, const check::RuleSet& rules,
              check::CheckDate today, unsigned jobs, ProgressBar& progress, Done done)
{
    std::vector<std::optional<DeliveryReport>> reports(items.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next = 0;
    std::size_t finished = 0;
    // Jobs to spare for every file: each file is measured on two threads.
    const unsigned threadsPerFile = jobs >= 2 * items.size() ? 2 : 1;
    const auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            DeliveryReport report = CheckItemReport(items[i], cache, rules, today, threadsPerFile);
            const std::lock_guard lock(mutex);
            reports[i] = std::move(report);
            ++finished;
            ready.notify_one();
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, items.size()); ++j) {
        workers.emplace_back(work);
    }
    std::unique_lock lock(mutex);
    std::size_t shown = SIZE_MAX;
    for (std::size_t printed = 0; printed < items.size(); ++printed) {
        while (!reports[printed]) {
            if (shown != finished) {
                shown = finished;
                progress.Show(shown);
            }
            ready.wait(lock);
        }
        const DeliveryReport report = std::move(*reports[printed]);
        reports[printed].reset();
        lock.unlock();
        done(report);
        lock.lock();
    }
    progress.Show(finished);
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    check::RuleSet rules;
    if (!options.rules.empty()) {
        auto read = check::ReadRulesFile(options.rules);
        if (const auto* error = std::get_if<check::RulesError>(&read)) {
            err << "error: bad rules file " << Printable(options.rules) << ": " << Printable(error->message) << '\n';
            return kExitUsage;
        }
        rules = std::get<check::RuleSet>(read);
    }
    check::CheckDate today = check::Today();
    if (!options.today.empty()) {
        const std::optional<check::CheckDate> date = check::ParseDate(options.today);
        if (!date) {
            err << "error: --today: not a date YYYY/MM/DD: " << Printable(options.today) << '\n';
            return kExitUsage;
        }
        today = *date;
    }
    std::vector<CheckItem> items;
    // A folder with nothing to check (empty, or a mount point without its
    // disk) fails the run: it must not pass for a checked one.
    bool emptyFolder = false;
    for (const std::string& path : options.paths) {
        if (!path.empty() && scan::FolderExists(path)) {
            const std::size_t before = items.size();
            AddFolderItems(path, items);
            if (items.size() == before) {
                err << "error: no file to check in " << Printable(path) << '\n';
                emptyFolder = true;
            }
        } else {
            items.push_back({path, false, std::nullopt});
        }
    }
    const unsigned jobs =
        options.jobs > 0 ? static_cast<unsigned>(options.jobs) : std::max(1U, std::thread::hardware_concurrency());
    // The cache's one warning waits for the progress bar to be cleared.
    std::mutex warningMutex;
    std::string warning;
    std::optional<check::CheckCache> cache;
    if (options.cache) {
        cache.emplace(check::DefaultCachePath(), [&](std::string_view line) {
            const std::lock_guard lock(warningMutex);
            warning = line;
        });
    }
    ProgressBar progress(err, items.size(), options.progress && items.size() > 1);
    bool failed = false;
    Json array = Json::array();
    CheckAll(items, cache ? &*cache : nullptr, rules, today, jobs, progress, [&](const DeliveryReport& report) {
        failed = failed || report.judgement.verdict == check::Verdict::Fail;
        if (options.json) {
            array.push_back(ReportJson(report));
        } else {
            std::ostringstream line;
            PrintLine(report, line);
            progress.Clear();
            out << line.str() << std::flush;
        }
    });
    progress.Clear();
    if (!warning.empty()) {
        err << Printable(warning) << '\n';
    }
    if (options.json) {
        out << array.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    return failed || emptyFolder ? kExitFailed : kExitOk;
}

void AddCheckCommand(CLI::App& app)
{
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check",
        "Check the delivery of each commercial: format, loudness (BS.1770, gated), true peak, head and tail silence, "
        "length against the record, marks, record and expiry. A folder stands for the files the viewer's scan finds "
        "there. Exit code 1 when a file fails or cannot be read, or a folder holds no file to check.");
    command->add_option("PATH", options->paths, "KELD file or folder")->required();
    command->add_flag("--json", options->json, "print one JSON array of the files' results");
    command->add_option("--rules", options->rules, "JSON file that overrides rules of the default set");
    command->add_option("--today", options->today, "judge the expiry as on this day (YYYY/MM/DD; default today)");
    command->add_option("--jobs", options->jobs, "files checked at once (default: the number of cores)")
        ->check(CLI::Range(1, 256));
    command->add_flag("--cache", options->cache,
                      "keep what is measured in the check cache ($XDG_CACHE_HOME/keld/check.sqlite, shared with the "
                      "viewer) and measure again only files that changed since");
    command->callback([options] {
        options->progress = ::isatty(STDERR_FILENO) == 1;
        EndCommand(RunCheck(*options, std::cout, std::cerr));
    });
}

}  // namespace keld::cli
