// keld_viewer_check_probe FOLDER [RUNS]: what the delivery check adds to the
// viewer's list of FOLDER, timed inside one process through the viewer's
// session (no window) on the system's drive, with the check cache in a
// temporary folder. A new session is given 50 ms (untimed) to open its cache,
// as the viewer's session does at the program's start. Each run, interleaved:
//   scan    the list's work before the check came in: the drive's root,
//           readiness and label, and the folder scan (the baseline);
//   list    a new session's scan and list with a cache that holds none of the
//           files (made before, as the viewer finds it after its first run),
//           up to the list being shown (the check then runs behind it, untimed);
//   cached  a new session's scan and list with every file in the cache, up
//           to every file's result having arrived;
//   rescan  the rescan of the same session, up to every result shown.
// It prints one line per measurement, "NAME MEDIAN FASTEST SLOWEST" in
// microseconds, and exits 0; 1 when a session did not list every file or its
// results did not all arrive within 60 s.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check/CheckCache.h"
#include "model/UserPrompt.h"
#include "scan/FolderScan.h"
#include "settings/WorkSettings.h"
#include "ui/Drive.h"
#include "ui/FileDialogs.h"
#include "viewer/ViewerSession.h"

namespace {

using keld::UserPrompt;
using keld::viewer::ViewerSession;
namespace ui = keld::ui;
namespace settings = keld::settings;
using Clock = std::chrono::steady_clock;

class SilentPrompt final : public UserPrompt {
public:
    Answer Show(Kind, std::string_view text, Buttons) override
    {
        std::fprintf(stderr, "keld_viewer_check_probe: the viewer said: %.*s\n", static_cast<int>(text.size()),
                     text.data());
        return Answer::Ok;
    }
};

class NoDialogs final : public ui::FileDialogs {
public:
    ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    QString SelectFolder(QWidget*, const QString&, const QString&) override { return {}; }
};

class MemorySettings final : public settings::WorkSettings {
public:
    int ReadWorkInteger(settings::WorkSlot) override { return 0; }
    QString ReadWorkString(settings::WorkSlot slot) override { return values[slot]; }
    void WriteWorkInteger(settings::WorkSlot, int) override {}
    void WriteWorkString(settings::WorkSlot slot, const QString& text) override { values[slot] = text; }
    std::map<settings::WorkSlot, QString> values;
};

class IdleHost final : public keld::viewer::ViewerHost {
public:
    void StartWatchDog() override {}
    void StopWatchDog() override {}
    void StartRescanDelay() override {}
    void StopRescanDelay() override {}
    bool WaitForDrive() override { return false; }
    void BeginBusy(Qt::CursorShape) override {}
    void EndBusy() override {}
};

class NoConverter final : public keld::viewer::ConverterHandOver {
public:
    void Open(const QString&, UserPrompt&) override {}
};

/// The seams of a session on the system's drive.
struct Seams {
    ui::SystemDrive drive;
    MemorySettings settings;
    SilentPrompt prompt;
    NoDialogs dialogs;
    IdleHost host;
    NoConverter converter;

    std::unique_ptr<ViewerSession> Session(const std::string& cache)
    {
        return std::make_unique<ViewerSession>(
            keld::viewer::ViewerSeams{&drive, &settings, &prompt, &dialogs, &host, &converter, nullptr, cache});
    }
};

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

/// Lets the session's results come over until every listed file has one.
bool WaitForResults(const ViewerSession& session)
{
    QDeadlineTimer deadline(60000);
    while (session.CheckedCount() < session.FileCount() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return session.CheckedCount() == session.FileCount();
}

/// Scans and lists `folder` in a new session on `cache`; the time up to the
/// list shown, and with `results` up to every result having arrived.
bool ListOnce(Seams& seams, const QString& folder, const std::string& cache, bool results, double& took,
              std::unique_ptr<ViewerSession>* kept = nullptr)
{
    // The viewer's session exists from the program's start: its worker has
    // opened the cache before the first scan.
    auto session = seams.Session(cache);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point start = Clock::now();
    session->ScanFolder(folder);
    session->ShowList();
    if (results && !WaitForResults(*session)) {
        return false;
    }
    took = Microseconds(Clock::now() - start);
    const bool listed = session->FileCount() > 0;
    if (kept != nullptr) {
        *kept = std::move(session);
    }
    return listed;
}

void Print(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s %.0f %.0f %.0f\n", name, times[times.size() / 2], times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: keld_viewer_check_probe FOLDER [RUNS]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString folder = QFile::decodeName(argv[1]) + QLatin1Char('/');
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    QTemporaryDir cacheDir;
    const std::string warmCache = cacheDir.filePath(QStringLiteral("warm.sqlite")).toStdString();
    Seams seams;

    double took = 0;
    if (!ListOnce(seams, folder, warmCache, true, took)) {  // fills the cache
        std::fprintf(stderr, "keld_viewer_check_probe: the first check did not finish\n");
        return 1;
    }
    std::printf("first-check %.0f %.0f %.0f\n", took, took, took);

    // A database for each run's list, made now: none of them holds a file.
    const auto emptyCache = [&](int run) {
        return cacheDir.filePath(QStringLiteral("empty%1.sqlite").arg(run)).toStdString();
    };
    for (int run = 0; run < runs; ++run) {
        const keld::check::CheckCache made(emptyCache(run));
    }

    std::vector<double> scan, list, cached, rescan;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        {
            SilentPrompt prompt;
            const QString root = seams.drive.RootOf(folder);
            const bool ready = seams.drive.IsReady(root);
            const QString label = seams.drive.VolumeLabel(root);
            const keld::scan::ScanOutcome outcome =
                keld::scan::ScanFiles(QFile::encodeName(folder).toStdString(), prompt);
            scan.push_back(Microseconds(Clock::now() - start));
            if (!ready || outcome.files.empty()) {
                std::fprintf(stderr, "keld_viewer_check_probe: nothing listed in %s\n", argv[1]);
                return 1;
            }
        }
        std::unique_ptr<ViewerSession> session;
        if (!ListOnce(seams, folder, emptyCache(run), false, took)) {
            return 1;
        }
        list.push_back(took);
        if (!ListOnce(seams, folder, warmCache, true, took, &session)) {
            std::fprintf(stderr, "keld_viewer_check_probe: the results did not all arrive\n");
            return 1;
        }
        cached.push_back(took);
        start = Clock::now();
        session->ScanFolder(folder);  // as the delayed rescan does
        session->ShowList();
        if (!WaitForResults(*session)) {
            return 1;
        }
        rescan.push_back(Microseconds(Clock::now() - start));
    }
    Print("scan", scan);
    Print("list", list);
    Print("cached", cached);
    Print("rescan", rescan);
    return 0;
}
