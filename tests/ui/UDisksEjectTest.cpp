// The real drive layer's eject, spoken to a stand-in UDisks2 service on a
// private message bus: the calls it makes, in order, and a refused unmount.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>

#include <gtest/gtest.h>

#include "ui/Drive.h"

namespace keld::ui {
namespace {

const QString kBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/mo0");
const QString kDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/MO_Drive");

/// Answers the four calls an eject makes, for the one device it knows.
class FakeUDisks final : public QDBusVirtualObject {
public:
    explicit FakeUDisks(QString device) : device_(std::move(device)) {}

    QString introspect(const QString&) const override { return {}; }

    // Logs each call as "path interface.member" and answers four members. Any other member returns
    // false so that the bus library deals with it. The log is written on the service thread and
    // read by Calls() on the test thread, hence the mutex.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        {
            QMutexLocker lock(&mutex_);
            calls_ << message.path() + QLatin1Char(' ') + message.interface() + QLatin1Char('.') + member;
        }
        QDBusMessage reply;
        if (member == QLatin1String("ResolveDevice")) {
            const auto spec = qdbus_cast<QVariantMap>(message.arguments().value(0));
            QList<QDBusObjectPath> found;
            // Only a spec whose "path" equals the device given at construction resolves. Any other
            // spec gets an empty list as an ordinary reply, not an error.
            if (spec.value(QStringLiteral("path")).toString() == device_) {
                found << QDBusObjectPath(kBlock);
            }
            reply = message.createReply(QVariant::fromValue(found));
        } else if (member == QLatin1String("Unmount")) {
            // With refuseUnmount set, a DeviceBusy error reply goes back instead of an empty
            // reply.
            reply = refuseUnmount ? message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                                             QStringLiteral("target is busy"))
                                  : message.createReply();
        } else if (member == QLatin1String("Get")) {
            // The reply is the drive's object path wrapped in a variant, whichever property is
            // asked for.
            reply =
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(kDrive)))));
        } else if (member == QLatin1String("Eject")) {
            reply = message.createReply();
        } else {
            return false;
        }
        return connection.send(reply);
    }

    QStringList Calls()
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    // Set by a test before it calls Eject.
    bool refuseUnmount = false;

private:
    QString device_;
    QMutex mutex_;
    QStringList calls_;
};

class UDisksEject : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            // Without dbus-daemon the fixture is skipped rather than failed.
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // With --print-address, the daemon writes the private bus's address as its first output
        // line, which is read once output is ready.
        bus_.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        ASSERT_TRUE(bus_.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        // The stand-in answers on a thread of its own: the drive layer's calls block the test's thread.
        serviceThread_.start();
        // Moved to the service thread before it is registered.
        udisks.moveToThread(&serviceThread_);
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("udisks-stand-in"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &udisks,
                                                  QDBusConnection::SubPath));
        // "viewer-side" is the connection name the drive was built with, so the drive layer's
        // calls go over this private bus.
        ASSERT_TRUE(QDBusConnection::connectToBus(address, QStringLiteral("viewer-side")).isConnected());
    }

    void TearDown() override
    {
        // Both named connections are dropped before the service thread stops and the daemon is
        // killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("viewer-side"));
        QDBusConnection::disconnectFromBus(QStringLiteral("udisks-stand-in"));
        serviceThread_.quit();
        serviceThread_.wait();
        bus_.kill();
        bus_.waitForFinished(5000);
    }

    FakeUDisks udisks{QString::fromLocal8Bit(QStorageInfo::root().device())};
    SystemDrive drive{QStringLiteral("viewer-side")};

private:
    QProcess bus_;
    QThread serviceThread_;
};

TEST_F(UDisksEject, shouldUnmountTheFileSystemThenEjectItsDrive)
{
    EXPECT_TRUE(drive.Eject(QStringLiteral("/")));
    // The expected order: resolve the device, unmount its file system, read the block's drive,
    // then eject that drive.
    EXPECT_EQ(udisks.Calls(),
              (QStringList{
                  QStringLiteral("/org/freedesktop/UDisks2/Manager org.freedesktop.UDisks2.Manager.ResolveDevice"),
                  kBlock + QStringLiteral(" org.freedesktop.UDisks2.Filesystem.Unmount"),
                  kBlock + QStringLiteral(" org.freedesktop.DBus.Properties.Get"),
                  kDrive + QStringLiteral(" org.freedesktop.UDisks2.Drive.Eject"),
              }));
}

TEST_F(UDisksEject, shouldReportARefusedUnmountAndNotEject)
{
    udisks.refuseUnmount = true;
    EXPECT_FALSE(drive.Eject(QStringLiteral("/")));
    const QStringList calls = udisks.Calls();
    // After a refused unmount only two calls reach the service, with no property read and no
    // Eject.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.at(1).endsWith(QStringLiteral("Filesystem.Unmount")));
}

TEST_F(UDisksEject, shouldRefuseAFolderThatIsNoMountPoint)
{
    EXPECT_FALSE(drive.Eject(QStringLiteral("/no/such/mount/point/")));
    // A path that is no mount point fails before any call reaches the bus.
    EXPECT_TRUE(udisks.Calls().isEmpty());
}

}  // namespace
}  // namespace keld::ui
