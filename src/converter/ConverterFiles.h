// Small helpers the converter's commands share: paths as the model takes
// them, the read-only attribute, and the first look at a file.
#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <string>

#include <sys/stat.h>

#include "model/FileSystem.h"
#include "ui/CursorScope.h"

namespace keld::converter {

using ui::CursorScope;

/// A path as the model and the file-system functions take it, and back.
inline std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}
inline QString FromNative(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

/// A file the owner may not write to: the read-only attribute of this platform.
inline bool IsReadOnlyFile(const QString& path)
{
    const std::optional<unsigned> mode = RegularFileMode(Native(path));
    return mode && (*mode & S_IWUSR) == 0;
}

/// Whether `path` can be a KELD file at all: a regular file that begins as a
/// RIFF file of form "WAVE" (what the checks then find is another matter).
inline bool CouldBeKeldFile(const QString& path)
{
    if (!RegularFileMode(Native(path))) {
        return false;  // never opened: a pipe or a device could keep the open waiting
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.endsWith("WAVE");
}

}  // namespace keld::converter
