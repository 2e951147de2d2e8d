#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace keld::ui {

namespace {

FileDialogResult Run(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, request.title, request.folder, CaseInsensitiveFilter(request.filter));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
    }
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    FileDialogResult result;
    result.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (result.accepted) {
        result.path = dialog.selectedFiles().constFirst();
    }
    const QStringList selected = dialog.selectedFiles();
    result.nameAtClose =
        selected.isEmpty() ? dialog.directory().absolutePath() + QLatin1Char('/') : selected.constFirst();
    return result;
}

}  // namespace

QString CaseInsensitiveFilter(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QString out;
    qsizetype last = 0;
    for (auto match = pattern.globalMatch(filter); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        out += filter.mid(last, m.capturedStart() - last);
        out += QStringLiteral("*.");
        for (const QChar c : m.captured(1)) {
            out += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
        }
        last = m.capturedEnd();
    }
    return out + filter.mid(last);
}

FileDialogResult QtFileDialogs::OpenFile(QWidget* parent, const FileDialogRequest& request)
{
    return Run(Parent(parent), request, QFileDialog::AcceptOpen);
}

FileDialogResult QtFileDialogs::SaveFile(QWidget* parent, const FileDialogRequest& request)
{
    return Run(Parent(parent), request, QFileDialog::AcceptSave);
}

QString QtFileDialogs::SelectFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(Parent(parent), title, start, QFileDialog::ShowDirsOnly);
}

}  // namespace keld::ui
