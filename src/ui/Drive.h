// The drives that hold the listed folders: which mount point holds a path,
// what kind of drive it is, whether its medium can be read, its label, and
// ejecting the medium. Behind an interface so that tests can stand in a drive.
#pragma once

#include <QHash>
#include <QString>

#include <utility>

namespace keld::ui {

/// Kinds of drive, as far as the viewer cares.
enum class DriveType {
    Removable,  ///< a drive whose medium can be taken out (the block device's removable flag)
    Fixed,      ///< a local disk or any other local file system
    Other,      ///< a network file system, or nothing known
};

class Drive {
public:
    virtual ~Drive() = default;

    /// The drive root of `path`: the mount point holding it, ending with "/"
    /// ("" when nothing is known about the path).
    virtual QString RootOf(const QString& path) = 0;
    virtual DriveType TypeOf(const QString& root) = 0;
    /// Whether the medium of `root` can be read. Only a removable drive can be
    /// not ready; every other kind counts as ready.
    virtual bool IsReady(const QString& root) = 0;
    /// The volume label of `root`, "" when it cannot be read.
    virtual QString VolumeLabel(const QString& root) = 0;
    /// Releases the medium of `root` (unmount, then eject); false when the
    /// system refused, for instance because a file of it is still open.
    virtual bool Eject(const QString& root) = 0;
};

/// The drives of this machine: QStorageInfo for mount points and labels, the
/// block device's removable flag in sysfs (a partition takes its disk's flag),
/// UDisks2 on the system bus for unmount and eject.
///
/// A removable drive whose medium was taken out has no mount point any more;
/// the object remembers the roots it has seen mounted from removable devices,
/// so that such a root still counts as a removable drive, now not ready.
class SystemDrive final : public Drive {
public:
    /// `busName`: the name of a D-Bus connection to reach UDisks2 on; empty
    /// for the system bus.
    explicit SystemDrive(QString busName = {}) : busName_(std::move(busName)) {}

    QString RootOf(const QString& path) override;
    DriveType TypeOf(const QString& root) override;
    bool IsReady(const QString& root) override;
    QString VolumeLabel(const QString& root) override;
    bool Eject(const QString& root) override;

    /// Whether the block device `device` ("/dev/sdb1", a link to one, or
    /// "sdb1") is marked removable; for a partition its disk's flag counts.
    /// `sysBlock` is the folder of the block devices' entries.
    static bool DeviceRemovable(const QString& device, const QString& sysBlock = QStringLiteral("/sys/class/block"));

private:
    /// The block device mounted exactly at `root`, or "" when `root` is not
    /// a mount point now.
    static QString MountedDevice(const QString& root, QByteArray* fileSystemType = nullptr);

    QString busName_;
    QHash<QString, bool> removableRoots_;  ///< roots seen mounted, and whether their device was removable
};

}  // namespace keld::ui
