// Paths handed over by other programs (the viewer's "open in converter").
#include <QFileInfo>

#include "ConverterFiles.h"
#include "TKELDMainBR.h"

namespace keld::converter {

void TKELDMainBR::WMCopyData(const QByteArray& text)
{
    const QString path = QString::fromUtf8(text);
    if (isHidden()) {
        show();
    }
    raise();
    activateWindow();
    if (Busy || Loading) {
        return;
    }
    if (!QFileInfo(path).isFile() || (CurrentFile() != nullptr && SameNameNoCase(Native(path), Native(FilePath)))) {
        return;
    }
    if (Modified
        && !prompt_->Ask(UserPrompt::Kind::Confirmation,
                         "編集データが保存されていません。新しいファイルを開いてよろしいですか？")) {
        return;
    }
    Modified = false;
    OpenFile(path);
    MainTabClick();
}

}  // namespace keld::converter
