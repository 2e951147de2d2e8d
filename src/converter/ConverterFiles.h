// Small helpers the converter's commands share: paths as the model takes
// them and the read-only attribute.
#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <string>

#include <sys/stat.h>

#include "CursorScope.h"
#include "FileSystem.h"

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

}  // namespace keld::converter
