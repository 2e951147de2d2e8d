/*
 * Measures text in CP932 bytes and checks field contents. Cp932Bytes is the one conversion.
 * FittingText runs it one character at a time to trim a text to a byte limit, and IsSingleByteText
 * rejects any text whose bytes hold a lead byte, a test the number and date checks both need.
 * WithoutControlCharacters strips control characters and settles line breaks before text is
 * measured.
 */
#include "converter/FieldChecks.h"

#include <QDate>
#include <QStringList>

#include <algorithm>

#include "model/Cp932.h"
#include "model/StationFields.h"

namespace keld::converter {

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool AllDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

}  // namespace

std::optional<std::string> Cp932Bytes(const QString& text, LineBreaks breaks)
{
    // A lone surrogate makes the whole text unconvertible here, before toStdString could turn it
    // into something else.
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    const std::string utf8 = text.toStdString();
    return cp932::FromUtf8(breaks == LineBreaks::CrLf ? CrLfLines(utf8) : utf8);
}

// Unconvertible characters are skipped and reported through `dropped`. The first character that
// would pass `limit` ends the text and is not reported: with limit 3, "aあb" keeps "aあ" (1 + 2
// bytes) and `dropped` stays false.
QString FittingText(const QString& text, int limit, LineBreaks breaks, bool* dropped)
{
    QString kept;
    int used = 0;
    bool anyDropped = false;
    for (qsizetype i = 0; i < text.size();) {
        // One character: a surrogate pair, a line break (CR LF as one), or one unit.
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            length = 2;
        } else if (breaks == LineBreaks::CrLf && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            length = 2;
        }
        QString character = text.mid(i, length);
        i += length;
        // With CrLf, a lone CR also counts as one line break, the same as LF and CR LF.
        if (breaks == LineBreaks::CrLf && IsLineBreak(character[0])) {
            character = QStringLiteral("\n");
        }
        const std::optional<std::string> bytes = Cp932Bytes(character, breaks);
        if (!bytes) {
            anyDropped = true;
            continue;
        }
        if (used + static_cast<int>(bytes->size()) > limit) {
            break;
        }
        used += static_cast<int>(bytes->size());
        kept += character;
    }
    if (dropped != nullptr) {
        *dropped = anyDropped;
    }
    return kept;
}

QString WithoutControlCharacters(const QString& text, LineBreaks breaks)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // With Kept, CR and LF are dropped outright. With CrLf, each CR LF, lone CR or lone LF
        // becomes one '\n'. So "a\r\nb\rc" gives "abc" with Kept and "a\nb\nc" with CrLf.
        if (IsLineBreak(c)) {
            if (breaks == LineBreaks::CrLf) {
                kept += u'\n';
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                    ++i;
                }
            }
        } else if (c.category() != QChar::Other_Control) {
            kept += c;
        }
    }
    return kept;
}

bool IsSingleByteText(const QString& text)
{
    const std::optional<std::string> bytes = Cp932Bytes(text);
    return bytes && std::none_of(bytes->begin(), bytes->end(), [](char byte) {
               return cp932::IsLeadByte(static_cast<std::uint8_t>(byte));
           });
}

bool IsNumberText(const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    if (!IsSingleByteText(text)) {
        return false;
    }
    const bool digitsAndPoints = std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigit(c) || c == u'.'; });
    // The text must hold only digits and at most one point, with at least one digit: "12.", ".5"
    // and "3" pass, while "." and "1.2.3" do not.
    return digitsAndPoints && text.count(u'.') <= 1 && std::any_of(text.begin(), text.end(), IsDigit);
}

bool IsDateText(const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    // The first slash must sit at index 4, which forces a four-character year; that year must then
    // be all digits.
    if (!IsSingleByteText(text) || text.count(u'/') != 2 || text.indexOf(u'/') != 4) {
        return false;
    }
    const QStringList parts = text.split(u'/');
    const QString& year = parts[0];
    const QString& month = parts[1];
    const QString& day = parts[2];
    if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day) || month.isEmpty() || month.size() > 2 || day.isEmpty()
        || day.size() > 2) {
        return false;
    }
    const int y = year.toInt();
    // Year 0 is refused first; QDate then rejects a month past 12 or a day past the month's end.
    return y >= 1 && QDate(y, month.toInt(), day.toInt()).isValid();
}

}  // namespace keld::converter
