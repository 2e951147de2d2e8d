#include "UiLook.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace keld::ui {

namespace {

/// The families of `font` from the one it matches onwards, or all of them
/// when it matches none: fonts asking for these get the same face, without
/// looking again for the families before it, which are not installed.
QStringList FromMatchedFamily(const QFont& font)
{
    const QStringList families = font.families();
    const qsizetype matched = families.indexOf(QFontInfo(font).family());
    return matched < 0 ? families : families.mid(matched);
}

}  // namespace

QFont TextFont(int pixels, bool bold)
{
    // Looked up once (with the size the windows use most): every size and
    // weight then asks for the installed face first.
    static const QStringList families = [] {
        QFont font;
        font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                          QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("sans-serif")});
        font.setPixelSize(12);
        return FromMatchedFamily(font);
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont TabFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    font.setPixelSize(13);
    return font;
}

namespace {

template <typename Field>
void Style(Field* field, bool editable)
{
    field->setFont(TextFont(15));
    field->setReadOnly(!editable);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, editable ? kEditableField : kReadOnlyField);
    palette.setColor(QPalette::Text, Qt::black);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

}  // namespace

void StyleField(QLineEdit* field, bool editable)
{
    Style(field, editable);
    field->setFrame(true);
}

void StyleField(QPlainTextEdit* field, bool editable)
{
    Style(field, editable);
    field->setFrameShape(QFrame::StyledPanel);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->document()->setDocumentMargin(2);  // a one-line memo needs no scroll bar
}

QWidget* Caption(QWidget* parent, const QString& text, int x, int y, int width)
{
    auto* label = new QLabel(text, parent);
    label->setFont(TextFont(12));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    label->move(x, y);
    if (width > 0) {
        label->setFixedWidth(width);
    }
    return label;
}

}  // namespace keld::ui
