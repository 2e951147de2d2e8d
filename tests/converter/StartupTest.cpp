// The converter's start-up as two real processes meet it.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "KeldFileBuilder.h"
#include "WaitFor.h"
#include "ui/WindowMessenger.h"

namespace keld::converter {
namespace {

const QString kTitle = QStringLiteral("ケルドデスク　放送局仕様");

class Startup : public ::testing::Test {
protected:
    /// Starts keldconv offscreen with `arguments` in `folder` (default: the
    /// tests' own), with message boxes going to `log`.
    std::unique_ptr<QProcess> Start(const QString& log, const QString& modifiers = {},
                                    const QStringList& arguments = {}, const QString& folder = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("KELD_TEST_SPLASH_MS", "0");
        environment.insert("KELD_TEST_PROMPT_LOG", log);
        environment.insert("XDG_CONFIG_HOME", settings.path());
        if (!modifiers.isEmpty()) {
            environment.insert("KELD_TEST_MODIFIERS", modifiers);
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!folder.isEmpty()) {
            process->setWorkingDirectory(folder);
        }
        process->start(QStringLiteral(KELDCONV_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    /// Waits until a converter window answers (true) or `milliseconds` passed.
    static bool WindowAnswers(int milliseconds = 10000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            if (ui::FindWindowByTitle(kTitle)) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    static QString Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static void Stop(QProcess& process)
    {
        process.kill();
        process.waitForFinished(5000);
    }

    QString LogPath(const QString& name) const { return logs.filePath(name); }

    /// The path of the file the converter opened last (work value 101).
    QString OpenedPath() const
    {
        return QSettings(settings.filePath(QStringLiteral("NORVA/KELDSPOT.conf")), QSettings::IniFormat)
            .value(QStringLiteral("WorkValue101"))
            .toString();
    }

    QTemporaryDir logs;
    QTemporaryDir settings;
};

TEST_F(Startup, shouldRefuseASecondConverterAndLetAForcedOneRun)
{
    const auto first = Start(LogPath("first.log"));
    ASSERT_TRUE(WindowAnswers());

    const auto second = Start(LogPath("second.log"));
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(Read(LogPath("second.log")), QStringLiteral("plain: アプリケーションは既に起動しています。\n"));

    // Shift held when the message closes: the second converter starts anyway.
    const auto forced = Start(LogPath("forced.log"), QStringLiteral("shift"));
    EXPECT_FALSE(forced->waitForFinished(3000));
    EXPECT_EQ(Read(LogPath("forced.log")), QStringLiteral("plain: アプリケーションは既に起動しています。\n"));
    Stop(*forced);
    Stop(*first);
    EXPECT_EQ(Read(LogPath("first.log")), QString());
}

TEST_F(Startup, shouldStartAfterAConverterThatWasKilledWithAWarning)
{
    const auto first = Start(LogPath("first.log"));
    ASSERT_TRUE(WindowAnswers());
    Stop(*first);  // SIGKILL: the lock stays behind

    const auto next = Start(LogPath("next.log"));
    ASSERT_TRUE(WindowAnswers());
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_EQ(Read(LogPath("next.log")),
              QStringLiteral("plain: アプリケーションが不正に終了した可能性があります。再起動してください。\n"));
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(10000));

    // A clean end leaves no lock: the next start is silent.
    const auto clean = Start(LogPath("clean.log"));
    ASSERT_TRUE(WindowAnswers());
    EXPECT_EQ(Read(LogPath("clean.log")), QString());
    Stop(*clean);
}

TEST_F(Startup, shouldEndOnATerminationSignalWhileItStillStartsAndLeaveNoLock)
{
    // Settings that are a FIFO without a writer hold the start up after the
    // lock is taken, before the event loop runs.
    QDir().mkpath(settings.filePath(QStringLiteral("NORVA")));
    const QByteArray fifo = QFile::encodeName(settings.filePath(QStringLiteral("NORVA/KELDSPOT.conf")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QString lock = QDir(ui::PrivateRuntimeFolder())
                             .filePath(QFileInfo(QStringLiteral(KELDCONV_BINARY)).fileName() + QStringLiteral(".lock"));
    const auto held = Start(LogPath("held.log"));
    // The lock names its owner's process id on its first line.
    ASSERT_TRUE(keld::test::WaitFor(
        [&] { return Read(lock).section(QLatin1Char('\n'), 0, 0) == QString::number(held->processId()); }, 10000));

    held->terminate();  // SIGTERM
    const bool ended = held->waitForFinished(10000);
    if (!ended) {
        Stop(*held);
    }
    ASSERT_TRUE(ended) << "SIGTERM was ignored while the start was held up";
    EXPECT_EQ(held->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(held->exitCode(), 128 + SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(lock));

    // The next start finds no lock left behind: no warning.
    ASSERT_EQ(::unlink(fifo.constData()), 0);
    const auto next = Start(LogPath("next.log"));
    ASSERT_TRUE(WindowAnswers());
    EXPECT_EQ(Read(LogPath("next.log")), QString());
    next->terminate();  // whether its event loop runs by now or not, the lock goes
    ASSERT_TRUE(next->waitForFinished(10000));
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST_F(Startup, shouldHandAFileGivenToASecondConverterToTheRunningOne)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString first = files.filePath(QStringLiteral("first.wav"));
    keld::test::KeldFileBuilder().BextChunk("").Fmt().Data(480).WriteTo(first.toStdString());
    // 44.1 kHz: its warning in the running converter's log shows that it read the file.
    keld::test::KeldFileBuilder().BextChunk("").Fmt(2, 44100).Data(441).WriteTo(
        files.filePath(QStringLiteral("second file.wav")).toStdString());

    const auto running = Start(LogPath("running.log"), {}, {first});
    ASSERT_TRUE(WindowAnswers());
    ASSERT_TRUE(keld::test::WaitFor([&] { return OpenedPath() == first; }, 20000));

    // Given as a relative name: the running converter gets the whole path.
    // It ignores what it gets while it still loads the first file's audio, so
    // the second converter is started again until the file has been taken.
    const QString handed = files.filePath(QStringLiteral("second file.wav"));
    bool taken = false;
    for (int attempt = 0; attempt < 10 && !taken; ++attempt) {
        const auto second = Start(LogPath("second.log"), {}, {QStringLiteral("second file.wav")}, files.path());
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        taken = keld::test::WaitFor([&] { return OpenedPath() == handed; }, 2000);
    }
    EXPECT_TRUE(taken) << OpenedPath().toStdString();
    EXPECT_EQ(Read(LogPath("second.log")), QString()) << "handed over without the already-running message";
    EXPECT_TRUE(keld::test::WaitFor([&] {
        return Read(LogPath("running.log"))
               == QStringLiteral("warning: 規定外のサンプリング周波数です。処理を続けます。\n");
    })) << Read(LogPath("running.log")).toStdString();

    // A file that is not there is not handed over; the second converter says so and ends.
    const auto missing = Start(LogPath("missing.log"), {}, {files.filePath(QStringLiteral("gone.wav"))});
    ASSERT_TRUE(missing->waitForFinished(10000));
    EXPECT_EQ(missing->exitCode(), 0);
    EXPECT_EQ(Read(LogPath("missing.log")), QStringLiteral("plain: 表示するファイルが見つかりません。\n"));
    EXPECT_EQ(OpenedPath(), handed);
    EXPECT_EQ(running->state(), QProcess::Running);
    Stop(*running);
}

}  // namespace
}  // namespace keld::converter
