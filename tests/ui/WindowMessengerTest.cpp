// Messages between the programs over their local sockets, and handing a file
// to a program.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "KeldFileBuilder.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "ui/WindowMessenger.h"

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

/// A frame as the window sockets take it: the length it claims, its kind byte, then `body`.
QByteArray RawFrame(quint32 length, char kind, const QByteArray& body)
{
    QByteArray frame(5, '\0');
    qToLittleEndian<quint32>(length, frame.data());
    frame[4] = kind;
    return frame + body;
}

/// A client of the window socket `title` that sends whatever bytes it is
/// given, as no sender of the programs does: frames cut into pieces, cut
/// short, or wrong.
class RawClient {
public:
    explicit RawClient(const QString& title)
    {
        const QByteArray name = QFile::encodeName(WindowSocketPath(title));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(),
                    std::min(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1));
        fd_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        connected_ = fd_ && ::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    bool Connected() const { return connected_; }
    /// Whether all of `bytes` went out (false once the server closed its end).
    bool Send(const QByteArray& bytes)
    {
        return ::send(fd_.Get(), bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL)
               == static_cast<ssize_t>(bytes.size());
    }
    /// Tells the server that nothing more comes.
    void EndSending() { ::shutdown(fd_.Get(), SHUT_WR); }
    /// Whether the server has closed its end by now.
    bool Closed() const
    {
        pollfd ready{fd_.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) {
            return false;
        }
        char byte = 0;
        const ssize_t n = ::recv(fd_.Get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    /// Lets events run until the server closed its end (at most
    /// `milliseconds`); whether it did.
    bool ClosedByServer(int milliseconds = 10000) const
    {
        return WaitFor([&] { return Closed(); }, milliseconds);
    }

private:
    UniqueFd fd_;
    bool connected_ = false;
};

/// Connects a raw client to `title`, sends `sent` (then ends sending when
/// `endSending`) and lets events run until the server closed the connection
/// (at most `milliseconds`).
::testing::AssertionResult SendThenExpectClose(const QString& title, const QByteArray& sent, bool endSending,
                                               int milliseconds = 10000)
{
    RawClient client(title);
    if (!client.Connected()) {
        return ::testing::AssertionFailure() << "no connection";
    }
    if (!client.Send(sent)) {
        return ::testing::AssertionFailure() << "not sent whole";
    }
    if (endSending) {
        client.EndSending();
    }
    if (!client.ClosedByServer(milliseconds)) {
        return ::testing::AssertionFailure() << "still open after " << milliseconds << " ms";
    }
    return ::testing::AssertionSuccess();
}

/// The descriptors open in this process.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(folder);
    }
    return count - 1;  // the listing's own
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

    // A frame that claims more and one of an unknown kind are dropped as soon
    // as their header is in; one cut short once its sender ends. None arrives.
    EXPECT_FALSE(SendToWindow(Title("deliver"), WindowMessage::CopyData, QByteArray(kMaxMessageBytes + 1, 'x')));
    const struct {
        QByteArray sent;
        bool endSending;
    } dropped[] = {
        {RawFrame(kMaxMessageBytes + 1, 'D', {}), false},
        {RawFrame(3, 'Z', {}), false},
        {RawFrame(10, 'D', "abc"), true},
    };
    for (const auto& c : dropped) {
        // Closed by what was sent, long before the five seconds a connection is given.
        EXPECT_TRUE(SendThenExpectClose(Title("deliver"), c.sent, c.endSending, 2000)) << c.sent.toHex().toStdString();
    }
    EXPECT_TRUE(StaysTrue([&] { return listener.spy.size() == 2; }, 100));

    // The server still takes messages afterwards.
    ASSERT_TRUE(SendToWindow(Title("deliver"), WindowMessage::Activate));
    EXPECT_TRUE(WaitFor([&] { return listener.spy.size() == 3; }));
}

TEST(WindowServer, shouldPutTogetherAFrameThatArrivesInPieces)
{
    Listener listener(Title("pieces"));
    ASSERT_TRUE(listener.listening);
    const QByteArray payload = QStringLiteral("/tmp/フォルダ/CM 1.wav").toUtf8();
    const QByteArray frame = RawFrame(static_cast<quint32>(payload.size()), 'D', payload);
    // Where the frame is cut: inside the length, after the length, after the
    // kind byte, inside the payload, before its last byte.
    const std::vector<std::vector<int>> cuts = {{1, 2, 3}, {4}, {5}, {6, 9}, {static_cast<int>(frame.size()) - 1}};
    for (const auto& cut : cuts) {
        const qsizetype before = listener.spy.size();
        RawClient client(Title("pieces"));
        ASSERT_TRUE(client.Connected());
        int from = 0;
        for (const int to : cut) {
            ASSERT_TRUE(client.Send(frame.mid(from, to - from)));
            from = to;
            EXPECT_TRUE(StaysTrue([&] { return listener.spy.size() == before && !client.Closed(); }, 20))
                << "cut at " << to;
        }
        ASSERT_TRUE(client.Send(frame.mid(from)));
        ASSERT_TRUE(WaitFor([&] { return listener.spy.size() == before + 1; }));
        EXPECT_EQ(listener.Payload(static_cast<int>(before)), payload);
        EXPECT_TRUE(client.ClosedByServer()) << "one message per connection";
    }
}

TEST(WindowServer, shouldFreeEveryConnectionItEnds)
{
    Listener listener(Title("free"));
    ASSERT_TRUE(listener.listening);
    const struct {
        const char* name;
        QByteArray sent;
        bool endSending;
        bool delivered;
    } endings[] = {
        {"whole", RawFrame(1, 'A', "x"), false, true},
        {"cut short", RawFrame(4, 'D', "ab"), true, false},
        {"ended at once", {}, true, false},
        {"too long", RawFrame(kMaxMessageBytes + 1, 'D', {}), false, false},
        {"unknown kind", RawFrame(0, '?', {}), false, false},
    };
    // More connections on every way of ending than the server reads at once:
    // one not freed would have the server turn the later ones away unread.
    qsizetype delivered = 0;
    int descriptors = 0;
    for (int round = 0; round <= kMaxOpenConnections; ++round) {
        for (const auto& c : endings) {
            ASSERT_TRUE(SendThenExpectClose(Title("free"), c.sent, c.endSending)) << c.name << ", round " << round;
            delivered += c.delivered ? 1 : 0;
            ASSERT_TRUE(WaitFor([&] { return listener.spy.size() == delivered; })) << c.name << ", round " << round;
        }
        if (round == 0) {
            descriptors = OpenDescriptors();  // once whatever is made on first use was made
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_TRUE(SendToWindow(Title("free"), WindowMessage::CopyData, "/tmp/CM 2.wav"));
    EXPECT_TRUE(WaitFor([&] { return listener.spy.size() == delivered + 1; }));
}

TEST(WindowServer, shouldLetANewConnectionInByDroppingTheOldestUnfinishedOneWhenAllPlacesAreTaken)
{
    Listener listener(Title("full"));
    ASSERT_TRUE(listener.listening);
    // Slow clients take every place: each begins a header and sends no more.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kMaxOpenConnections; ++i) {
        slow.push_back(std::make_unique<RawClient>(Title("full")));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send(RawFrame(4, 'D', {}).left(2)));
        ASSERT_TRUE(StaysTrue([&] { return !slow.back()->Closed(); }, 20)) << "client " << i;
    }
    // A real sender still gets its message through: the oldest slow client gives way.
    const QByteArray payload = "/tmp/CM full.wav";
    ASSERT_TRUE(SendToWindow(Title("full"), WindowMessage::CopyData, payload));
    ASSERT_TRUE(WaitFor([&] { return listener.spy.size() == 1; }));
    EXPECT_EQ(listener.Payload(0), payload);
    EXPECT_TRUE(slow.front()->ClosedByServer());
    for (std::size_t i = 1; i < slow.size(); ++i) {
        EXPECT_FALSE(slow[i]->Closed()) << "client " << i;
    }
    // An oldest one whose message becomes whole is read, whether it gives way or not.
    ASSERT_TRUE(slow[1]->Send(RawFrame(4, 'D', "/a/b").mid(2)));
    ASSERT_TRUE(SendToWindow(Title("full"), WindowMessage::CopyData, payload));
    ASSERT_TRUE(WaitFor([&] { return listener.spy.size() == 3; }));
    EXPECT_EQ(listener.Payload(1), "/a/b");
    EXPECT_EQ(listener.Payload(2), payload);
}

TEST(MessagePath, shouldEndThePathAtItsFirstNul)
{
    EXPECT_EQ(MessagePath("/tmp/CM 1.wav"), QStringLiteral("/tmp/CM 1.wav"));
    EXPECT_EQ(MessagePath(QByteArray("/tmp/CM 1.wav\0garbage", 21)), QStringLiteral("/tmp/CM 1.wav"));
    EXPECT_EQ(MessagePath(QByteArray("\0/tmp", 5)), QString());
    EXPECT_EQ(MessagePath(QStringLiteral("/tmp/フォルダ/").toUtf8()), QStringLiteral("/tmp/フォルダ/"));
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
