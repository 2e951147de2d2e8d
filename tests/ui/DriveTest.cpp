// The drive layer of this machine: the root file system, and the removable
// flag read from sysfs entries.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ui/Drive.h"

namespace keld::ui {
namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The root path maps to itself and counts as a ready fixed disk. An empty path gives an empty
// root.
TEST(SystemDrive, shouldTakeTheRootFileSystemAsAReadyFixedDisk)
{
    SystemDrive drive;
    const QString root = drive.RootOf(QStringLiteral("/"));
    EXPECT_EQ(root, QStringLiteral("/"));
    EXPECT_EQ(drive.TypeOf(root), DriveType::Fixed);
    EXPECT_TRUE(drive.IsReady(root));
    EXPECT_EQ(drive.RootOf(QString()), QString());
}

TEST(SystemDrive, shouldReadTheRemovableFlagOfTheDiskOfAPartition)
{
    keld::test::TempDir dir;
    const QDir sys(Q(dir.Path()));
    // Entries as sysfs has them: the partition's folder lies inside its disk's.
    for (const char* disk : {"sdb", "sda"}) {
        // For example, this builds "devices/sdb/sdb1" inside its disk's folder.
        const QString part = QStringLiteral("devices/%1/%2").arg(disk, QString::fromLatin1(disk) + "1");
        sys.mkpath(part);
        QFile flag(sys.filePath(QStringLiteral("devices/%1/removable").arg(disk)));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        // Only sdb is flagged removable.
        flag.write(QByteArray(disk) == "sdb" ? "1\n" : "0\n");
        flag.close();
        QFile partition(sys.filePath(part + QStringLiteral("/partition")));
        // Opening for writing creates an empty "partition" file in each partition folder.
        ASSERT_TRUE(partition.open(QIODevice::WriteOnly));
    }
    sys.mkpath(QStringLiteral("block"));
    for (const char* entry : {"sdb", "sdb1", "sda", "sda1"}) {
        const QString name = QString::fromLatin1(entry);
        // A three-letter name is a disk and links to its own folder. Other names link inside their
        // disk's folder: "sdb1" links to "../devices/sdb/sdb1".
        const QString target = name.size() == 3 ? QStringLiteral("../devices/%1").arg(name)
                                                : QStringLiteral("../devices/%1/%2").arg(name.left(3), name);
        ASSERT_TRUE(QFile::link(target, sys.filePath(QStringLiteral("block/") + name)));
    }
    const QString block = sys.filePath(QStringLiteral("block"));
    const struct {
        const char* device;
        bool removable;
    } cases[] = {{"/dev/sdb1", true},  {"sdb", true},     {"/dev/sda1", false}, {"sda", false},
                 {"/dev/sdz9", false}, {"../sdb", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SystemDrive::DeviceRemovable(QString::fromLatin1(c.device), block), c.removable) << c.device;
    }
}

}  // namespace
}  // namespace keld::ui
