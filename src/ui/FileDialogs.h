// File and folder dialogs behind an interface, so that tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace keld::ui {

/// What a file dialog asks.
struct FileDialogRequest {
    QString title;
    QString folder;                ///< first folder
    QString fileName;              ///< preselected name (in `folder`), may be empty
    QString filter;                ///< "KELD files (*.wav)": name patterns, matched without regard to case
    QString defaultSuffix;         ///< added when the name has no extension ("wav"), may be empty
    bool confirmOverwrite = true;  ///< save dialogs: ask before an existing file is chosen
};

/// How a file dialog ended.
struct FileDialogResult {
    bool accepted = false;
    QString path;         ///< the chosen file (accepted)
    QString nameAtClose;  ///< the full name that stood in the dialog when it closed
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    /// A folder picker; "" on cancel.
    virtual QString SelectFolder(QWidget* parent, const QString& title, const QString& start) = 0;
};

/// The dialogs on the screen, over `parent` or, when a call names none, over
/// the window given when they were made (which must outlive them). Open and
/// save dialogs choose one file, whatever characters its name holds.
class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* window = nullptr) : window_(window) {}

    FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) override;
    FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) override;
    QString SelectFolder(QWidget* parent, const QString& title, const QString& start) override;

private:
    QWidget* Parent(QWidget* parent) const { return parent != nullptr ? parent : window_; }

    QWidget* window_;
};

}  // namespace keld::ui
