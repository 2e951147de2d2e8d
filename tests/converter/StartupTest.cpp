// The converter's start-up as two real processes meet it.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "WindowMessenger.h"

namespace keld::converter {
namespace {

const QString kTitle = QStringLiteral("ケルドデスク　放送局仕様");

class Startup : public ::testing::Test {
protected:
    /// Starts keldconv offscreen, with message boxes going to `log`.
    std::unique_ptr<QProcess> Start(const QString& log, const QString& modifiers = {})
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
        process->start(QStringLiteral(KELDCONV_BINARY), {});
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

}  // namespace
}  // namespace keld::converter
