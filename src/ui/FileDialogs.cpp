#include "ui/FileDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace keld::ui {

namespace {

/// A file dialog that chooses exactly one file and takes the name typed in
/// its name field literally. The stock dialog reads double-quoted parts of
/// that name as separate names (its way of typing several files), so a file
/// whose name holds a double quote would become another file. Such a name is
/// taken here as it stands, with the same checks the stock dialog makes:
/// a folder is entered, an open wants an existing file, a save asks before
/// an existing file is replaced when it is told to.
class OneFileDialog final : public QFileDialog {
public:
    OneFileDialog(QWidget* parent, const FileDialogRequest& request, AcceptMode mode)
        : QFileDialog(parent, request.title, request.folder, request.filter)
    {
        setAcceptMode(mode);
        setFileMode(mode == AcceptOpen ? ExistingFile : AnyFile);
        setOption(DontConfirmOverwrite, !request.confirmOverwrite);
        setOption(ReadOnly, false);
        setFilter(filter() & ~QDir::CaseSensitive);  // "*.wav" also lists "X.WAV"
        if (!request.defaultSuffix.isEmpty()) {
            setDefaultSuffix(request.defaultSuffix);
        }
        if (!request.fileName.isEmpty()) {
            selectFile(request.fileName);
        }
        if (QLineEdit* name = NameField()) {
            // After the dialog's own handler, which judges a quoted name by its parts.
            connect(name, &QLineEdit::textChanged, this, &OneFileDialog::EnableAcceptForQuotedName);
        }
        EnableAcceptForQuotedName();
    }

    /// The file chosen (after an accept).
    QString Chosen() const { return chosen_; }

    /// The full name that stands in the dialog now.
    QString NameNow() const
    {
        if (HasQuotedName()) {
            return TypedPath();
        }
        const QStringList selected = selectedFiles();
        return selected.isEmpty() ? directory().absolutePath() + QLatin1Char('/') : selected.constFirst();
    }

    void accept() override
    {
        if (!HasQuotedName()) {
            QFileDialog::accept();
            if (result() == Accepted && !selectedFiles().isEmpty()) {
                chosen_ = selectedFiles().constFirst();
            }
            return;
        }
        const QString path = TypedPath();
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(info.absoluteFilePath());
            NameField()->clear();
            return;
        }
        if (acceptMode() == AcceptOpen && !info.exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                     .arg(info.fileName()));
            return;
        }
        if (acceptMode() == AcceptSave && info.exists() && !testOption(DontConfirmOverwrite)
            && QMessageBox::warning(
                   this, windowTitle(),
                   QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes) {
            return;
        }
        chosen_ = path;
        QDialog::accept();
    }

private:
    QLineEdit* NameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    /// A name typed (or preselected) that holds a double quote.
    bool HasQuotedName() const
    {
        const QLineEdit* name = NameField();
        return name != nullptr && name->text().contains(QLatin1Char('"'));
    }

    /// The name in the name field as one file of the current folder, with the
    /// default suffix when it has no extension (as the stock dialog adds it).
    QString TypedPath() const
    {
        QString path = directory().absoluteFilePath(NameField()->text());
        if (!defaultSuffix().isEmpty() && !QFileInfo(path).isDir() && QFileInfo(path).suffix().isEmpty()) {
            path += QLatin1Char('.') + defaultSuffix();
        }
        return path;
    }

    void EnableAcceptForQuotedName()
    {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* accept = buttons == nullptr ? nullptr
                                                 : buttons->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open
                                                                                              : QDialogButtonBox::Save);
        if (accept != nullptr && HasQuotedName()) {
            accept->setEnabled(acceptMode() == AcceptSave || QFileInfo(TypedPath()).exists());
        }
    }

    QString chosen_;
};

FileDialogResult Run(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    OneFileDialog dialog(parent, request, mode);
    FileDialogResult result;
    result.accepted = dialog.exec() == QDialog::Accepted && !dialog.Chosen().isEmpty();
    if (result.accepted) {
        result.path = dialog.Chosen();
    }
    result.nameAtClose = result.accepted ? result.path : dialog.NameNow();
    return result;
}

}  // namespace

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
