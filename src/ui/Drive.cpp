/*
 * Finds out, for a path, the mount point that holds it, what kind of drive that is, whether its
 * medium can be read and what its label is, and ejects the medium. Mount points and labels come
 * from QStorageInfo, and the removable flag comes from sysfs. Unmount and eject go through UDisks2
 * over D-Bus. RootOf and TypeOf record each root they see mounted in removableRoots_, together
 * with whether its device was removable. RootOf, TypeOf and IsReady read that record, so a root
 * whose medium was taken out still resolves and is typed as removable, and IsReady reports it as
 * not ready.
 */
#include "ui/Drive.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace keld::ui {

namespace {

const QString kUDisks = QStringLiteral("org.freedesktop.UDisks2");

/// `path` with exactly one trailing "/".
QString WithSlash(QString path)
{
    // Every trailing slash is dropped before one is added: "/media/usb//" gives "/media/usb/", and
    // "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

/// `root` as QStorageInfo spells mount points: no trailing "/" except for "/".
QString MountPointOf(const QString& root)
{
    QString point = root;
    // "/media/usb/" gives "/media/usb", the spelling QStorageInfo::rootPath uses; "/" is kept as
    // it is.
    while (point.size() > 1 && point.endsWith(QLatin1Char('/'))) {
        point.chop(1);
    }
    return point;
}

bool NetworkFileSystem(const QByteArray& type)
{
    // A drive with one of these types is typed Other whatever its device is.
    static const QList<QByteArray> kinds = {"nfs", "nfs4", "cifs", "smb3",      "smbfs", "fuse.sshfs",
                                            "9p",  "afs",  "ceph", "glusterfs", "davfs", "fuse.davfs2"};
    return kinds.contains(type);
}

/// Calls `method` of UDisks2 and gives the reply; an error message when it failed.
QDBusMessage CallUDisks(QDBusConnection& bus, const QString& object, const QString& interface, const QString& method,
                        const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kUDisks, object, interface, method);
    call.setArguments(arguments);
    return bus.call(call);
}

}  // namespace

bool SystemDrive::DeviceRemovable(const QString& device, const QString& sysBlock)
{
    QString name = device;
    if (device.startsWith(QLatin1Char('/'))) {
        // A link such as a by-uuid name resolves to the real node, so its file name ("sdb1") is
        // the name that sysfs uses.
        const QString resolved = QFileInfo(device).canonicalFilePath();
        name = QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
    }
    // Only a plain entry name is looked up, so the lookup stays inside sysBlock.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || name == QLatin1String(".")) {
        return false;
    }
    // The canonical path follows the sysfs link into the device tree, where a partition such as
    // ".../sdb/sdb1" is a folder inside its disk ".../sdb".
    const QString entry = QFileInfo(sysBlock + QLatin1Char('/') + name).canonicalFilePath();
    if (entry.isEmpty()) {
        return false;
    }
    // A partition's entry lies inside its disk's entry.
    const QString disk =
        QFileInfo::exists(entry + QStringLiteral("/partition")) ? QFileInfo(entry).absolutePath() : entry;
    QFile flag(disk + QStringLiteral("/removable"));
    if (!flag.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The flag file holds "1" plus a newline for a removable disk, so the text is trimmed before
    // it is compared.
    return flag.readAll().trimmed() == "1";
}

QString SystemDrive::MountedDevice(const QString& root, QByteArray* fileSystemType)
{
    const QString point = MountPointOf(root);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Only an exact match counts: a folder under a mount point is not a mount point itself.
        // The first matching volume in mountedVolumes order is used.
        if (volume.rootPath() == point) {
            if (fileSystemType != nullptr) {
                *fileSystemType = volume.fileSystemType();
            }
            return QString::fromLocal8Bit(volume.device());
        }
    }
    return {};
}

QString SystemDrive::RootOf(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    // The path is made absolute and cleaned, and it ends with "/". Then "/media/usb" matches the
    // root "/media/usb/" by prefix, while "/media/usb2/x" does not.
    const QString absolute = WithSlash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // A removable drive seen before whose medium is gone still holds the path.
    QString remembered;
    for (auto it = removableRoots_.cbegin(); it != removableRoots_.cend(); ++it) {
        // The longest matching root wins, so a mount nested inside another is preferred. Roots
        // recorded as not removable are skipped.
        if (it.value() && absolute.startsWith(it.key()) && it.key().size() > remembered.size()) {
            remembered = it.key();
        }
    }
    // A remembered root that is mounted again falls through, so its type is looked up afresh.
    if (!remembered.isEmpty() && MountedDevice(remembered).isEmpty()) {
        return remembered;
    }
    QDir existing(absolute);
    // A path that does not exist yet is judged by its nearest existing parent, which QStorageInfo
    // can place on a volume.
    while (!existing.exists() && !existing.isRoot()) {
        if (!existing.cdUp()) {
            break;
        }
    }
    const QStorageInfo volume(existing.absolutePath());
    if (!volume.isValid()) {
        return {};
    }
    const QString root = WithSlash(volume.rootPath());
    const QString device = QString::fromLocal8Bit(volume.device());
    // Every root found is recorded, with false for a non-/dev device. That entry does not take
    // part in the lookup above.
    removableRoots_.insert(root, device.startsWith(QLatin1String("/dev/")) && DeviceRemovable(device));
    return root;
}

DriveType SystemDrive::TypeOf(const QString& root)
{
    QByteArray type;
    const QString device = MountedDevice(root, &type);
    if (device.isEmpty()) {
        // An unmounted root is Removable only when it was recorded as removable; any other
        // unmounted root is Other.
        return removableRoots_.value(WithSlash(root), false) ? DriveType::Removable : DriveType::Other;
    }
    // Checked before sysfs, so a network mount is never typed Fixed.
    if (NetworkFileSystem(type)) {
        return DriveType::Other;
    }
    const bool removable = device.startsWith(QLatin1String("/dev/")) && DeviceRemovable(device);
    removableRoots_.insert(WithSlash(root), removable);
    return removable ? DriveType::Removable : DriveType::Fixed;
}

bool SystemDrive::IsReady(const QString& root)
{
    if (TypeOf(root) != DriveType::Removable) {
        return true;
    }
    // A removable root that is no longer mounted has lost its medium.
    if (MountedDevice(root).isEmpty()) {
        return false;
    }
    const QStorageInfo volume(MountPointOf(root));
    return volume.isValid() && volume.isReady();
}

QString SystemDrive::VolumeLabel(const QString& root)
{
    if (root.isEmpty()) {
        return {};
    }
    const QStorageInfo volume(MountPointOf(root));
    return volume.isValid() && volume.isReady() ? volume.name() : QString();
}

bool SystemDrive::Eject(const QString& root)
{
    const QString device = MountedDevice(root);
    // A named connection lets the calls go to a bus other than the system bus.
    QDBusConnection bus = busName_.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(busName_);
    if (device.isEmpty() || !bus.isConnected()) {
        return false;
    }
    const QDBusMessage resolved = CallUDisks(
        bus, QStringLiteral("/org/freedesktop/UDisks2/Manager"), QStringLiteral("org.freedesktop.UDisks2.Manager"),
        QStringLiteral("ResolveDevice"), {QVariantMap{{QStringLiteral("path"), device}}, QVariantMap{}});
    if (resolved.type() != QDBusMessage::ReplyMessage || resolved.arguments().isEmpty()) {
        return false;
    }
    const auto objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().constFirst());
    if (objects.isEmpty()) {
        return false;
    }
    const QString block = objects.constFirst().path();
    // Unmounting fails while a file of the medium is open: the eject is refused.
    const QDBusMessage unmounted = CallUDisks(bus, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                              QStringLiteral("Unmount"), {QVariantMap{}});
    // A failed unmount ends the eject with false, before any eject is tried.
    if (unmounted.type() != QDBusMessage::ReplyMessage) {
        return false;
    }
    const QDBusMessage property =
        CallUDisks(bus, block, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")});
    if (property.type() == QDBusMessage::ReplyMessage && !property.arguments().isEmpty()) {
        const QVariant value = qdbus_cast<QDBusVariant>(property.arguments().constFirst()).variant();
        const QString drive = qdbus_cast<QDBusObjectPath>(value).path();
        // UDisks2 gives "/" as the Drive property of a block that has no drive, so nothing is
        // ejected then.
        if (!drive.isEmpty() && drive != QLatin1String("/")) {
            // The medium is released once unmounted; whether the tray opens does not matter.
            CallUDisks(bus, drive, QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Eject"),
                       {QVariantMap{}});
        }
    }
    // The result of the eject call itself is not checked, so true follows any successful unmount.
    return true;
}

}  // namespace keld::ui
