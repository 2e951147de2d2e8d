// Small helpers the converter's commands share: paths as the model takes
// them, the read-only attribute, the hourglass.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QString>

#include <optional>
#include <string>

#include <sys/stat.h>

#include "FileSystem.h"

namespace keld::converter {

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

/// The hourglass for the lifetime of this object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace keld::converter
