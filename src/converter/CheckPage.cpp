/*
 * Builds the CHECK page's controls in three sections of the skin layout and fills them from a
 * ConverterCheck. The constructor builds the verdict section (lamp, rules name, rules keys and
 * rule list), then the values section and the graph section, and then clears everything. After
 * that, ShowCheck and ClearCheck rewrite every control together, taking their texts from
 * CheckPageText. The sample rate of the result shown is kept so that ShowPlayTime can turn the
 * player's milliseconds into a frame of the graph. The graph's clicks and the rules keys leave the
 * page only as signals.
 */
#include "converter/CheckPage.h"

#include <QHeaderView>

#include <utility>

#include "converter/CheckPageText.h"
#include "converter/LoudnessCurvePanel.h"
#include "ui/SkinLayout.h"
#include "ui/UiLook.h"

namespace keld::converter {

namespace {

namespace layout = ui::layout;

/// A section's frame in page coordinates, offset below its heading band.
QPoint Inside(const layout::Section& section, int x, int y)
{
    // Places a point inside a section, below its heading band. Inside(section, 8, 6) is the
    // frame's top-left moved 8 right and kSectionHeadingHeight + 6 down, the start point every
    // Build method uses.
    return section.frame.topLeft() + QPoint(x, layout::kSectionHeadingHeight + y);
}

// A styled line edit at a fixed place, 22 pixels high. BuildValues steps its rows by 24, which
// leaves 2 pixels between fields.
QLineEdit* Line(QWidget* parent, int x, int y, int width)
{
    auto* field = new QLineEdit(parent);
    ui::StyleField(field, false);
    field->setGeometry(x, y, width, 22);
    return field;
}

/// The ink of a row's level: the lamps' colours, dark enough to read on white.
QColor LevelInk(RowLevel level)
{
    // Off, and any value not listed, falls through to the grey after the switch.
    switch (level) {
    case RowLevel::Pass:
        return QColor(0x13, 0x80, 0x36);
    case RowLevel::Warn:
        return QColor(0xB0, 0x64, 0x00);
    case RowLevel::Fail:
        return QColor(0xD0, 0x18, 0x10);
    case RowLevel::Off:
        break;
    }
    return QColor(0x70, 0x78, 0x80);
}

// Column indices in the order of RuleList's header labels; ShowCheck colours only the level and
// message columns.
enum Column { kRuleColumn, kValueColumn, kLimitsColumn, kLevelColumn, kMessageColumn };

}  // namespace

CheckPage::CheckPage(ui::PictureListOfGroup lists, std::function<bool()> busy, QWidget* parent)
    : QWidget(parent), lists_(std::move(lists)), busy_(std::move(busy)), captions_(new ui::CaptionLayer(this))
{
    // The Build calls must come before ClearCheck, which writes to every control they create.
    BuildVerdict();
    BuildValues();
    BuildCurve();
    ClearCheck();
}

void CheckPage::BuildVerdict()
{
    const auto& section = layout::kCheckSections[0];
    const QPoint p = Inside(section, 8, 6);
    // The lamp only shows pictures: it takes no mouse events or focus, so clicks go to whatever
    // lies beneath it.
    VerdictLamp = new ui::ImageButton(lists_, this);
    VerdictLamp->move(p);
    VerdictLamp->SetTag(TagNumber(ButtonTag::BigVerdictLamp));
    VerdictLamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    VerdictLamp->setFocusPolicy(Qt::NoFocus);
    VerdictLamp->setAccessibleName(QStringLiteral("判定"));

    // The caption and the rules name are placed relative to the lamp's corner; the name label
    // starts 50 pixels right of its caption.
    captions_->Add(QStringLiteral("ルール："), p.x() + 126, p.y() + 9);
    RulesName = new QLabel(this);
    RulesName->setFont(ui::TextFont(12, true));
    RulesName->setGeometry(p.x() + 176, p.y() + 6, 300, 22);
    RulesName->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const int keysY = p.y() + 5;
    const int right = section.frame.right() - 8;
    // Keys are laid out right to left in this order, so BuiltInRules is rightmost and ChooseRules
    // sits to its left. Each is moved left by its width plus an 8-pixel gap; with keys 60 wide and
    // right at 500, x becomes 433, then 365.
    const std::pair<ui::ImageButton**, ButtonTag> keys[] = {{&BuiltInRulesButton, ButtonTag::BuiltInRules},
                                                            {&ChooseRulesButton, ButtonTag::ChooseRules}};
    int x = right + 1;
    for (const auto& [button, tag] : keys) {
        *button = new ui::ImageButton(lists_, this);
        (*button)->SetTag(TagNumber(tag));
        x -= (*button)->width() + 8;
        (*button)->move(x, keysY);
        (*button)->SetBusyTest(busy_);
        // The lambda captures the created button, so ShowNormal is called on the key that was
        // released. The released tag tells the two keys apart, and any tag other than ChooseRules
        // emits BuiltInRulesWanted.
        connect(*button, &ui::ImageButton::Released, this, [this, button = *button](int released) {
            button->ShowNormal();
            if (released == TagNumber(ButtonTag::ChooseRules)) {
                emit RulesFileWanted();
            } else {
                emit BuiltInRulesWanted();
            }
        });
    }
    ChooseRulesButton->setToolTip(QStringLiteral("ルールファイルを選択"));
    ChooseRulesButton->setAccessibleName(ChooseRulesButton->toolTip());
    BuiltInRulesButton->setToolTip(QStringLiteral("標準のルールに戻す"));
    BuiltInRulesButton->setAccessibleName(BuiltInRulesButton->toolTip());

    // The list's columns match kRuleColumn to kMessageColumn; rows can be neither selected nor
    // focused, so the list is only read.
    RuleList = new QTreeWidget(this);
    RuleList->setHeaderLabels({QStringLiteral("ルール"), QStringLiteral("測定値"), QStringLiteral("基準"),
                               QStringLiteral("判定"), QStringLiteral("メッセージ")});
    RuleList->setRootIsDecorated(false);
    RuleList->setUniformRowHeights(true);
    RuleList->setSelectionMode(QAbstractItemView::NoSelection);
    RuleList->setFocusPolicy(Qt::NoFocus);
    RuleList->setFont(ui::TextFont(12));
    const int listY = p.y() + 42;
    // The list starts 42 pixels below the start point, under the rules keys, and reaches down to 7
    // pixels above the frame's bottom edge.
    RuleList->setGeometry(p.x(), listY, section.frame.width() - 16, section.frame.bottom() - 7 - listY);
    // Only four widths are set; the message column gets none here.
    for (const auto& [column, width] : {std::pair{kRuleColumn, 92}, std::pair{kValueColumn, 150},
                                        std::pair{kLimitsColumn, 240}, std::pair{kLevelColumn, 50}}) {
        RuleList->setColumnWidth(column, width);
    }
    QPalette palette = RuleList->palette();
    // The list's background takes the colour of read-only fields.
    palette.setColor(QPalette::Base, ui::kReadOnlyField);
    RuleList->setPalette(palette);
}

void CheckPage::BuildValues()
{
    const auto& section = layout::kCheckSections[1];
    const QPoint p = Inside(section, 8, 6);
    // Rows in display order; each caption is UTF-8 and is converted to a QString when it is added.
    const struct {
        QLineEdit** field;
        const char* caption;
    } rows[] = {
        {&Integrated, "平均ラウドネス："}, {&LoudnessRange, "ラウドネスレンジ："}, {&TruePeak, "トゥルーピーク："},
        {&SamplePeak, "サンプルピーク："}, {&HeadSilence, "先頭の無音："},         {&TailSilence, "末尾の無音："},
        {&SpanLength, "測定範囲の長さ："}, {&ContractedLength, "CM秒数："},        {&Expiry, "CM有効期限："}};
    int y = p.y();
    for (const auto& row : rows) {
        captions_->Add(QString::fromUtf8(row.caption), p.x(), y + 4);
        *row.field = Line(this, p.x() + 122, y, section.frame.right() - 8 - (p.x() + 122));
        y += 24;
    }
}

void CheckPage::BuildCurve()
{
    const auto& section = layout::kCheckSections[2];
    const QPoint p = Inside(section, 8, 6);
    const int liveWidth = 112;
    Curve = new LoudnessCurvePanel(this);
    // The graph takes the section's width minus the live column (112 pixels) and two 8-pixel gaps.
    Curve->setGeometry(p.x(), p.y(), section.frame.right() - 8 - liveWidth - 8 - p.x(),
                       section.frame.bottom() - 7 - p.y());
    // A click on the graph passes straight on as the page's own PlayFromFrame signal.
    connect(Curve, &LoudnessCurvePanel::PlayFromFrame, this, &CheckPage::PlayFromFrame);

    const int liveX = section.frame.right() - 8 - liveWidth;
    // Momentary sits above short-term. Each caption is at y, its value 18 pixels below in a
    // 24-high label, and the next pair 58 pixels lower.
    const std::pair<QLabel**, const char*> live[] = {{&Momentary, "モーメンタリー"}, {&ShortTerm, "ショートターム"}};
    int y = p.y() + 8;
    for (const auto& [label, caption] : live) {
        captions_->Add(QString::fromUtf8(caption), liveX, y);
        *label = new QLabel(this);
        (*label)->setFont(ui::TextFont(17, true));
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*label)->setGeometry(liveX, y + 18, liveWidth, 24);
        y += 58;
    }
}

// All nine value fields, in the order BuildValues makes them; ClearCheck empties them through this
// list.
std::vector<QLineEdit*> CheckPage::ValueFields() const
{
    return {Integrated,  LoudnessRange, TruePeak,         SamplePeak, HeadSilence,
            TailSilence, SpanLength,    ContractedLength, Expiry};
}

void CheckPage::ShowCheck(const ConverterCheck& check)
{
    // The big lamp's picture follows the verdict: for BigVerdictLamp (239) it is 39 for a pass, 41
    // for a warning and 42 for a failure.
    VerdictLamp->ShowPicture(VerdictPicture(ButtonTag::BigVerdictLamp, check.judgement.verdict));
    ShowRulesInUse(check.rulesFile);

    // The list is rebuilt from scratch, one item per CheckRow, in rule order.
    RuleList->clear();
    for (const CheckRow& row : CheckRows(check)) {
        auto* item = new QTreeWidgetItem(QStringList{row.name, row.value, row.limits, row.levelText, row.message});
        item->setForeground(kLevelColumn, LevelInk(row.level));
        item->setForeground(kMessageColumn, LevelInk(row.level));
        // The tooltips carry the full limits and message, which the fixed column widths can cut
        // short.
        item->setToolTip(kMessageColumn, row.message);
        item->setToolTip(kLimitsColumn, row.limits);
        RuleList->addTopLevelItem(item);
    }

    const CheckFigures figures = CheckFigureTexts(check);
    const std::pair<QLineEdit*, const QString*> values[] = {
        {Integrated, &figures.integrated}, {LoudnessRange, &figures.range},
        {TruePeak, &figures.truePeak},     {SamplePeak, &figures.samplePeak},
        {HeadSilence, &figures.head},      {TailSilence, &figures.tail},
        {SpanLength, &figures.span},       {ContractedLength, &figures.contracted},
        {Expiry, &figures.expiry}};
    for (const auto& [field, text] : values) {
        field->setText(*text);
        // The cursor goes back to the start, so a text longer than its field shows its beginning.
        field->setCursorPosition(0);
    }

    // An unreadable file keeps no sample rate, so ShowPlayTime then clears the play position
    // instead of converting.
    sampleRate_ = check.facts.unreadable ? 0 : check.facts.format.SamplesPerSec;
    Curve->ShowCheck(check);
}

void CheckPage::ClearCheck()
{
    // No verdict gives the unlit picture, 40 for BigVerdictLamp.
    VerdictLamp->ShowPicture(VerdictPicture(ButtonTag::BigVerdictLamp, std::nullopt));
    RulesName->clear();
    RuleList->clear();
    for (QLineEdit* field : ValueFields()) {
        field->clear();
    }
    sampleRate_ = 0;
    Curve->Clear();
    // An empty LiveLoudness shows "—" in both live labels.
    ShowLive({});
}

void CheckPage::ShowRulesInUse(const QString& rulesFile)
{
    RulesName->setText(RulesInUseText(rulesFile));
    RulesName->setToolTip(rulesFile);
}

void CheckPage::ShowLive(const LiveLoudness& live)
{
    Momentary->setText(LoudnessText(live.momentary));
    ShortTerm->setText(LoudnessText(live.shortTerm));
}

void CheckPage::ShowPlayTime(int milliseconds)
{
    // Without a sample rate (no result, or an unreadable file), or with a negative time, there is
    // no position to show.
    if (sampleRate_ == 0 || milliseconds < 0) {
        Curve->SetPlayFrame(std::nullopt);
        return;
    }
    // The time is widened to 64 bits before multiplying. At 48000 Hz, 1500 ms gives frame 72000,
    // while 100000 ms would give a product of 4.8 billion, beyond a 32-bit int.
    Curve->SetPlayFrame(static_cast<std::uint64_t>(milliseconds) * sampleRate_ / 1000);
}

}  // namespace keld::converter
