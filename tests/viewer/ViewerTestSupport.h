// What the viewer's session and window tests share: a stand-in drive, a
// settings store in memory, small listed files and the check's fixture folder.
#pragma once

#include <QString>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KeldFileBuilder.h"
#include "Signals.h"
#include "TestSupport.h"
#include "check/CheckDate.h"
#include "settings/WorkSettings.h"
#include "ui/Drive.h"

namespace keld::viewer::test {

/// A drive that the test sets: every path lies on `root`.
class FakeDrive final : public ui::Drive {
public:
    QString root = QStringLiteral("/");
    ui::DriveType type = ui::DriveType::Removable;
    bool ready = true;
    QString label = QStringLiteral("MO-DISK-07");
    bool ejectAllowed = true;
    std::vector<QString> ejected;  ///< roots asked to eject

    QString RootOf(const QString& path) override { return path.isEmpty() ? QString() : root; }
    ui::DriveType TypeOf(const QString&) override { return type; }
    bool IsReady(const QString&) override { return type != ui::DriveType::Removable || ready; }
    QString VolumeLabel(const QString& at) override { return IsReady(at) ? label : QString(); }
    bool Eject(const QString& at) override
    {
        ejected.push_back(at);
        if (!ejectAllowed) {
            return false;
        }
        ready = false;
        return true;
    }
};

/// Work values held in memory; `values` holds exactly what was written.
class MemorySettings final : public settings::WorkSettings {
public:
    std::map<settings::WorkSlot, QVariant> values;

    int ReadWorkInteger(settings::WorkSlot slot) override { return Value(slot).toInt(); }
    QString ReadWorkString(settings::WorkSlot slot) override { return Value(slot).toString(); }
    void WriteWorkInteger(settings::WorkSlot slot, int value) override { values[slot] = value; }
    void WriteWorkString(settings::WorkSlot slot, const QString& text) override { values[slot] = text; }

    QVariant Value(settings::WorkSlot slot) const
    {
        const auto found = values.find(slot);
        return found == values.end() ? QVariant() : found->second;
    }
};

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// `path` with a trailing "/", as the viewer keeps folders.
inline QString Slashed(const std::string& path)
{
    return Q(path) + QLatin1Char('/');
}

/// A small listed file: stereo 48 kHz with a CM record of `fields`.
inline void WriteKeld(const std::string& path, const std::map<std::string, std::string>& fields = {})
{
    keld::test::KeldFileBuilder().Fmt(2, 48000).Data(4).CmcdChunk(fields).WriteTo(path);
}

/// The date `days` from today (local time) as the record writes it.
inline std::string DayFromToday(int days)
{
    using namespace std::chrono;
    const check::CheckDate today = check::Today();
    const year_month_day date{sys_days(year(today.year) / today.month / today.day) + std::chrono::days(days)};
    return check::CheckDate{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                            static_cast<int>(static_cast<unsigned>(date.day()))}
        .Text();
}

/// A span as long as `PassingSpan()`, 6 dB too loud.
inline keld::test::Pcm LoudSpan()
{
    using namespace keld::test;
    return Joined({Silence(9600), Sine(1000.0, -18.0, 2.6), Silence(9600)});
}

/// The check's fixture folder "spots" in `dir`: CM01 expired yesterday, CM02
/// expires in three days, CM03 keeps every rule, CM04 is too loud.
inline std::string WriteCheckFolder(const keld::test::TempDir& dir)
{
    using keld::test::PassingSpan;
    using keld::test::WriteCommercial;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    WriteCommercial(folder + "/CM01.wav", PassingSpan(), {{"Limitation", DayFromToday(-1)}});
    WriteCommercial(folder + "/CM02.wav", PassingSpan(), {{"Limitation", DayFromToday(3)}});
    WriteCommercial(folder + "/CM03.wav", PassingSpan());
    WriteCommercial(folder + "/CM04.wav", LoudSpan());
    return folder;
}

}  // namespace keld::viewer::test
