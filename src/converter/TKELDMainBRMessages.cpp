// Paths handed over by other programs (the viewer's "open in converter").
#include <QFileInfo>

#include "TKELDMainBR.h"

namespace keld::converter {

namespace {

/// Whether two paths name the same file, ASCII letters compared without regard to case.
bool SamePath(const QString& a, const QString& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(x) != lower(y)) {
            return false;
        }
    }
    return true;
}

}  // namespace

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
    if (!QFileInfo(path).isFile() || (CurrentFile() != nullptr && SamePath(path, FilePath))) {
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
