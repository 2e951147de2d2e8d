// Messages between the programs over their local sockets, and handing a file
// to a program.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "KeldFileBuilder.h"
#include "TBWFChunck.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowMessenger.h"

Q_DECLARE_METATYPE(keld::ui::WindowMessage)

namespace keld::ui {
namespace {

using test::RecordingPrompt;

using keld::test::StaysTrue;
using keld::test::WaitFor;

/// A window findable under a title of its own, recording what it receives.
struct Listener {
    explicit Listener(const QString& title) : spy(&server, &WindowServer::MessageReceived)
    {
        listening = server.Listen(title);
    }
    QByteArray Payload(int index) const { return spy.at(index).at(1).toByteArray(); }
    WindowServer server;
    QSignalSpy spy;
    bool listening = false;
};

QString Title(const char* name)
{
    return QStringLiteral("keld-test-%1-%2").arg(QString::fromLatin1(name)).arg(QCoreApplication::applicationPid());
}

TEST(WindowServer, shouldDeliverAPathWholeAndDropMessagesBeyondThePathLimit)
{
    Listener listener(Title("deliver"));
    ASSERT_TRUE(listener.listening);
    ASSERT_TRUE(FindWindowByTitle(Title("deliver")));
    EXPECT_FALSE(FindWindowByTitle(Title("nobody")));

    // A path of exactly the platform's limit, with spaces and non-ASCII characters.
    QByteArray longest = QStringLiteral("/フォルダ a/").toUtf8();
    longest += QByteArray(kMaxMessageBytes - longest.size(), 'x');
    for (const QByteArray& payload : {QByteArray("/tmp/a b/CM 1.wav"), longest}) {
        const qsizetype before = listener.spy.size();
        ASSERT_TRUE(SendToWindow(Title("deliver"), WindowMessage::CopyData, payload));
        ASSERT_TRUE(WaitFor([&] { return listener.spy.size() == before + 1; }));
        EXPECT_EQ(listener.Payload(static_cast<int>(before)), payload);
    }

    // A frame that claims more, one of an unknown kind, and one cut short: none arrives.
    EXPECT_FALSE(SendToWindow(Title("deliver"), WindowMessage::CopyData, QByteArray(kMaxMessageBytes + 1, 'x')));
    const auto rawFrame = [](quint32 length, char kind, const QByteArray& body) {
        QByteArray frame(5, '\0');
        qToLittleEndian<quint32>(length, frame.data());
        frame[4] = kind;
        return frame + body;
    };
    for (const QByteArray& frame : {rawFrame(kMaxMessageBytes + 1, 'D', QByteArray(kMaxMessageBytes + 1, 'x')),
                                    rawFrame(3, 'Z', "abc"), rawFrame(10, 'D', "abc")}) {
        QLocalSocket socket;
        socket.connectToServer(WindowSocketPath(Title("deliver")));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(frame);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    EXPECT_TRUE(WaitFor([&] { return listener.spy.size() >= 2; }));
    EXPECT_TRUE(StaysTrue([&] { return listener.spy.size() == 2; }, 100));

    // The server still takes messages afterwards.
    ASSERT_TRUE(SendToWindow(Title("deliver"), WindowMessage::Activate));
    EXPECT_TRUE(WaitFor([&] { return listener.spy.size() == 3; }));
}

class OpenWithApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        document = folder.filePath(QStringLiteral("a document.pdf"));
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF");
    }

    /// A program that writes its arguments, one a line, to `record`.
    QString Recorder()
    {
        const QString path = folder.filePath(QStringLiteral("viewer program"));
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir folder;
    QString document;
    RecordingPrompt prompt;
};

TEST_F(OpenWithApplicationTest, shouldStartTheProgramWithTheFileAsItsOneArgument)
{
    const QString program = Recorder();
    OpenWithApplication(program, document, QString(), prompt);
    EXPECT_TRUE(prompt.messages.empty());
    QFile record(program + QStringLiteral(".args"));
    ASSERT_TRUE(WaitFor([&] { return record.exists() && record.size() > 0; }));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), document.toUtf8() + "\n");
}

TEST_F(OpenWithApplicationTest, shouldSayWhyNothingCanBeStarted)
{
    QFile plain(folder.filePath(QStringLiteral("not a program")));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    const struct {
        QString program;
        QString file;
        const char* message;
    } cases[] = {
        {Recorder(), folder.filePath(QStringLiteral("missing.pdf")), "表示するファイルが見つかりません。"},
        {QString(), document,
         "アプリケーションが登録されていません。\nアプリケーションを登録して再度 やり直して下さい。"},
        {folder.filePath(QStringLiteral("no such program")), document, "指定したファイルが見つかりません。"},
        {QStringLiteral("keld-no-such-program-anywhere"), document, "指定したファイルが見つかりません。"},
        {folder.filePath(QStringLiteral("no folder/program")), document, "指定したパスが見つかりません。"},
        {plain.fileName(), document, "この実行ファイルは起動できません。\n(Win32アプリケーションではありません。)."},
    };
    for (const auto& c : cases) {
        prompt.messages.clear();
        OpenWithApplication(c.program, c.file, QString(), prompt);
        ASSERT_EQ(prompt.messages.size(), 1U) << c.message;
        EXPECT_EQ(prompt.messages[0].text, c.message);
        EXPECT_EQ(prompt.messages[0].kind, UserPrompt::Kind::Plain);
    }
}

TEST_F(OpenWithApplicationTest, shouldMessageARunningWindowInsteadOfStartingTheProgram)
{
    Listener converter(Title("converter"));
    ASSERT_TRUE(converter.listening);
    const QString program = Recorder();
    OpenWithApplication(program, document, Title("converter"), prompt);
    ASSERT_TRUE(WaitFor([&] { return converter.spy.size() == 2; }));
    EXPECT_EQ(converter.spy.at(0).at(0).value<WindowMessage>(), WindowMessage::Activate);
    EXPECT_EQ(converter.spy.at(1).at(0).value<WindowMessage>(), WindowMessage::CopyData);
    EXPECT_EQ(converter.Payload(1), document.toUtf8());
    EXPECT_TRUE(StaysTrue([&] { return !QFile::exists(program + QStringLiteral(".args")); }, 200));
}

TEST(ViewerMessenger, shouldTellTheViewerTheFolderOfTheFileThatWasOpenedNotOfTheTarget)
{
    Listener viewer(ViewerTitle(3));
    ASSERT_TRUE(viewer.listening);
    test::TempDir dir;
    const QString a = QString::fromStdString(dir.File("A"));
    const QString b = QString::fromStdString(dir.File("B"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    const std::string source = (a + QStringLiteral("/cm.wav")).toStdString();
    test::WriteFileBytes(source, test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 4).Build());

    RecordingPrompt prompt;
    auto file = LoadKeldFile(source, prompt);
    ASSERT_TRUE(file);
    ViewerMessenger messenger;
    file->SetViewerNotifier(&messenger);
    file->BuildChunkMap(source);
    file->RefreshImages();
    ASSERT_EQ(file->WriteKeldFile((b + QStringLiteral("/saved.wav")).toStdString(), source, 3), 0);
    ASSERT_TRUE(WaitFor([&] { return viewer.spy.size() == 1; }));
    EXPECT_EQ(viewer.Payload(0), (a + QStringLiteral("/")).toUtf8());
}

}  // namespace
}  // namespace keld::ui
