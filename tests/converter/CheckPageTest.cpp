// The converter's CHECK page: the texts of a check result's rows and values,
// the loudness graph's frames under the pointer and what it draws, and the
// page in the window (made at its first showing, its tab, the verdict lamp
// on the MAIN page, the rules keys, the live loudness and clearing).
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ShownConverter.h"
#include "audio/WaveformPanel.h"
#include "audio/WaveformRenderer.h"
#include "converter/CheckPage.h"
#include "converter/CheckPageText.h"
#include "converter/LoudnessCurvePanel.h"
#include "ui/SkinPictures.h"

namespace keld::converter::test {
namespace {

// All offsets in GoodFacts are whole multiples or fractions of this rate.
constexpr std::uint32_t kRate = 48000;
// A fixed day passed to Judge, so that the expiry verdicts do not depend on the clock.
constexpr check::CheckDate kToday{2026, 12, 14};

/// A file that keeps every default rule: 48 kHz 16-bit stereo, the span from
/// the standby mark at 1 s to the end mark at 16 s, -24 LKFS, 0.2 s of
/// silence at each end, a complete record valid until 2030.
check::Facts GoodFacts()
{
    check::Facts f;
    // Two channels of 16 bits: 4 bytes a frame, so kRate * 4 = 192000 bytes a second.
    f.format = {1, 2, kRate, kRate * 4, 4, 16, 0};
    // 17 s of data, reaching the stop mark at 17 s.
    f.dataFrames = 17 * kRate;
    // The start mark at 0.5 s, before the standby mark.
    f.start = kRate / 2;
    f.standby = kRate;
    f.end = 16 * kRate;
    f.stop = 17 * kRate;
    // The span runs from standby to end, 15 s, which matches cmLength "15" and the "15.000 秒"
    // texts the tests expect.
    f.spanFrom = f.standby;
    f.spanTo = f.end;
    f.spanFromMarks = true;
    // Integrated, range, true peak and sample peak, in the order that CheckFigureTexts shows as
    // LKFS, LU, dBTP and dBFS.
    f.loudness = {-24.0, 4.2, -2.3, -3.1};
    // kRate / 5 = 9600 frames, shown as "0.20 秒".
    f.headFrames = kRate / 5;
    f.tailFrames = kRate / 5;
    f.hasRecord = true;
    f.advertiser = "みなと食品株式会社";
    f.title = "春の新生活";
    f.cmLength = "15";
    f.commonCode = "ABCD0001";
    f.expiry = "2030/03/31";
    return f;
}

/// A check of `facts` by `rules`, judged as the session judges, with a flat curve at -24 LKFS.
ConverterCheck Checked(const check::Facts& facts, const check::RuleSet& rules = {})
{
    ConverterCheck c;
    c.facts = facts;
    c.rules = rules;
    // Judged against the fixed day, so expiry rows are repeatable.
    c.judgement = check::Judge(facts, rules, kToday);
    // One point every 0.1 s: 4800 frames.
    c.curve.stepFrames = kRate / 10;
    c.curve.firstFrame = facts.spanFrom;
    // 720000 span frames / 4800 = 150 points, all at -24 LKFS, which lie inside the target band.
    c.curve.points.assign((facts.spanTo - facts.spanFrom) / c.curve.stepFrames, -24.0F);
    return c;
}

const CheckRow& RowOf(const std::vector<CheckRow>& rows, check::RuleId id)
{
    // Rows are indexed by the RuleId's value; at() throws if a row is missing instead of reading
    // past the end.
    return rows.at(static_cast<std::size_t>(id));
}

// ---- The texts -------------------------------------------------------------------

struct RowCase {
    const char* name;
    // May be nullptr; the test then checks GoodFacts under the default rules.
    std::function<void(check::Facts&, check::RuleSet&)> change;
    check::RuleId rule;
    const char* value;
    const char* limits;
    RowLevel level;
    // Empty for rows that pass or whose rule is off.
    const char* message;
};

class CheckRowText : public ::testing::TestWithParam<RowCase> {};

TEST_P(CheckRowText, shouldShowTheRulesValueLimitsLevelAndMessage)
{
    const RowCase& c = GetParam();
    check::Facts facts = GoodFacts();
    check::RuleSet rules;
    // The nullptr cases skip the change and keep the good file.
    if (c.change) {
        c.change(facts, rules);
    }
    const std::vector<CheckRow> rows = CheckRows(Checked(facts, rules));
    // One row for every rule, in RuleId order, which RowOf depends on.
    ASSERT_EQ(rows.size(), check::kRuleCount);
    const CheckRow& row = RowOf(rows, c.rule);
    EXPECT_EQ(row.rule, c.rule);
    EXPECT_EQ(row.name, QString::fromUtf8(check::RuleName(c.rule)));
    EXPECT_EQ(row.value, QString::fromUtf8(c.value));
    EXPECT_EQ(row.limits, QString::fromUtf8(c.limits));
    EXPECT_EQ(row.level, c.level);
    // The level text must come from RowLevelText and not be spelled separately.
    EXPECT_EQ(row.levelText, RowLevelText(c.level));
    EXPECT_EQ(row.message, QString::fromUtf8(c.message));
}

using check::RuleId;
using Facts = check::Facts;
using Rules = check::RuleSet;

// -20.04 is shown with one decimal as "-20.0"; a rule turned off still shows its value, but no
// message; with no upper tail limit, the limits read "0.10 秒 以上"; an expiry six days ahead falls
// inside the 7-day warning.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckRowText,
    ::testing::Values(
        RowCase{"kept_loudness", nullptr, RuleId::Loudness, "-24.0 LKFS", "-25.0 〜 -23.0 LKFS", RowLevel::Pass, ""},
        RowCase{"too_loud", [](Facts& f, Rules&) { f.loudness.integrated = -20.04; }, RuleId::Loudness, "-20.0 LKFS",
                "-25.0 〜 -23.0 LKFS", RowLevel::Fail, "平均ラウドネスが基準外です（-20.0 LKFS）"},
        RowCase{"loudness_not_measured", [](Facts& f, Rules&) { f.loudness.integrated.reset(); }, RuleId::Loudness,
                "—", "-25.0 〜 -23.0 LKFS", RowLevel::Fail, "平均ラウドネスを測定できません"},
        RowCase{"loudness_rule_off", [](Facts& f, Rules& r) {
                    f.loudness.integrated = -18.0;
                    // Off gives RowLevel::Off even though -18.0 is out of range.
                    r[RuleId::Loudness].level = check::Level::Off;
                }, RuleId::Loudness, "-18.0 LKFS", "-25.0 〜 -23.0 LKFS", RowLevel::Off, ""},
        RowCase{"head_silence_kept", nullptr, RuleId::SilenceHead, "0.20 秒", "0.10 〜 0.50 秒", RowLevel::Pass, ""},
        RowCase{"no_head_silence", [](Facts& f, Rules&) { f.headFrames = 0; }, RuleId::SilenceHead, "0.00 秒",
                "0.10 〜 0.50 秒", RowLevel::Fail, "先頭の無音が基準外です（0.00 秒）"},
        RowCase{"tail_limit_below_only", [](Facts&, Rules& r) { r[RuleId::SilenceTail].max.reset(); },
                RuleId::SilenceTail, "0.20 秒", "0.10 秒 以上", RowLevel::Pass, ""},
        RowCase{"true_peak_warns", [](Facts& f, Rules&) { f.loudness.truePeak = -0.4; }, RuleId::TruePeak,
                "-0.4 dBTP", "-1.0 dBTP 以下", RowLevel::Warn, "トゥルーピークが基準外です（-0.4 dBTP）"},
        RowCase{"length_differs", [](Facts& f, Rules&) { f.cmLength = "20"; }, RuleId::Length, "15.000 秒",
                "CM秒数 20.000 秒との差 0.005 秒未満", RowLevel::Fail,
                "CM秒数と長さが合いません（15.000 秒、CM秒数 20 秒）"},
        RowCase{"two_format_findings", [](Facts& f, Rules&) {
                    // Mono: 2 bytes a frame, so kRate * 2 bytes a second.
                    f.format = {1, 1, kRate, kRate * 2, 2, 16, 0};
                    // With the mono format, this gives two findings, joined by ／ in one message.
                    f.audioIncomplete = true;
                }, RuleId::Format, "48 kHz、16ビット、1ch", "48 kHz、16ビット、2ch", RowLevel::Fail,
                "モノラルのファイルです（2chが必要です）／音声データが途中で切れています"},
        RowCase{"marks_missing", [](Facts& f, Rules&) { f.end = kNoOffset; }, RuleId::Marks, "3 / 4",
                "BC$STANDBY・BC$END（順序どおり）", RowLevel::Fail, "マークがありません（BC$END）"},
        RowCase{"no_record", [](Facts& f, Rules&) { f.hasRecord = false; }, RuleId::Record, "なし",
                "広告主・タイトル・CM秒数・共通コード", RowLevel::Warn, "CM情報がありません"},
        RowCase{"expiry_near", [](Facts& f, Rules&) { f.expiry = "2026/12/20"; }, RuleId::Expiry,
                "2026/12/20（期限間近）", "期限の 7 日前から警告", RowLevel::Warn,
                "CM有効期限が近づいています（2026/12/20）"},
        RowCase{"expired", [](Facts& f, Rules& r) {
                    f.expiry = "2026/12/13";
                    // The day before the fixed test day is a Fail whatever nearDays is; 3 only
                    // changes the limits text.
                    r.nearDays = 3;
                }, RuleId::Expiry, "2026/12/13（期限切れ）", "期限の 3 日前から警告", RowLevel::Fail,
                "CM有効期限が切れています（2026/12/13）"},
        RowCase{"no_expiry", [](Facts& f, Rules&) { f.expiry.clear(); }, RuleId::Expiry, "なし",
                "期限の 7 日前から警告", RowLevel::Pass, ""},
        RowCase{"unreadable_fails_format_even_when_off", [](Facts& f, Rules& r) {
                    f.unreadable = "壊れています";
                    // An unreadable file still fails Format even with that rule turned off.
                    r[RuleId::Format].level = check::Level::Off;
                }, RuleId::Format, "読み込めません", "48 kHz、16ビット、2ch", RowLevel::Fail,
                "ファイルを読み込めません（壊れています）"},
        RowCase{"unreadable_shows_no_value", [](Facts& f, Rules&) { f.unreadable = "壊れています"; }, RuleId::Length,
                "—", "CM秒数 15.000 秒との差 0.005 秒未満", RowLevel::Pass, ""}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(CheckFigureTexts, shouldShowEveryMeasuredValueWithItsUnitOrADashWhenUnknown)
{
    const CheckFigures good = CheckFigureTexts(Checked(GoodFacts()));
    EXPECT_EQ(good.integrated, QStringLiteral("-24.0 LKFS"));
    EXPECT_EQ(good.range, QStringLiteral("4.2 LU"));
    EXPECT_EQ(good.truePeak, QStringLiteral("-2.3 dBTP"));
    EXPECT_EQ(good.samplePeak, QStringLiteral("-3.1 dBFS"));
    EXPECT_EQ(good.head, QStringLiteral("0.20 秒"));
    EXPECT_EQ(good.tail, QStringLiteral("0.20 秒"));
    EXPECT_EQ(good.span, QStringLiteral("15.000 秒"));
    // cmLength "15" is shown in the same three-decimal form as the span.
    EXPECT_EQ(good.contracted, QStringLiteral("15.000 秒"));
    EXPECT_EQ(good.expiry, QStringLiteral("2030/03/31（有効）"));

    check::Facts silent = GoodFacts();
    // An empty loudness clears all four measures at once.
    silent.loudness = {};
    silent.headFrames.reset();
    // Not a plain number, so the contracted length shows a dash.
    silent.cmLength = "15秒";
    silent.expiry = "来年";
    const CheckFigures unknown = CheckFigureTexts(Checked(silent));
    for (const QString* text : {&unknown.integrated, &unknown.range, &unknown.truePeak, &unknown.samplePeak,
                                &unknown.head, &unknown.contracted}) {
        EXPECT_EQ(*text, QStringLiteral("—"));
    }
    // The tail figure is kept while the head figure is unknown; each is shown on its own.
    EXPECT_EQ(unknown.tail, QStringLiteral("0.20 秒"));
    // An unreadable expiry is still shown, with a mark after it.
    EXPECT_EQ(unknown.expiry, QStringLiteral("来年（読めません）"));

    check::Facts unreadable;
    unreadable.unreadable = "見つかりません";
    // Default Facts with only unreadable set: every measured figure shows a dash.
    const CheckFigures none = CheckFigureTexts(Checked(unreadable));
    for (const QString* text : {&none.integrated, &none.head, &none.tail, &none.span, &none.contracted, &none.expiry}) {
        EXPECT_EQ(*text, QStringLiteral("—"));
    }
}

TEST(CheckPageTexts, shouldWordLiveLoudnessRulesInUseAndVerdictLamps)
{
    EXPECT_EQ(LoudnessText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(LoudnessText(-23.44), QStringLiteral("-23.4 LKFS"));
    // Rounded to one decimal: -7.06 shows as "-7.1".
    EXPECT_EQ(LoudnessText(-7.06), QStringLiteral("-7.1 LKFS"));
    EXPECT_EQ(RulesInUseText(QString()), QStringLiteral("標準"));
    // A rules path shows only its file name; an empty path shows the built-in rules' name.
    EXPECT_EQ(RulesInUseText(QStringLiteral("/srv/局/納品ルール.json")), QStringLiteral("納品ルール.json"));
    // Lit pass, unlit, lit warn, lit fail, from each lamp's own picture.
    for (const auto& [lamp, first] :
         {std::pair{ButtonTag::VerdictLamp, 35}, std::pair{ButtonTag::BigVerdictLamp, 39}}) {
        // Each lamp has four consecutive pictures from its first index: lit pass, unlit, lit warn,
        // lit fail.
        EXPECT_EQ(VerdictPicture(lamp, check::Verdict::Pass), first);
        EXPECT_EQ(VerdictPicture(lamp, std::nullopt), first + 1);
        EXPECT_EQ(VerdictPicture(lamp, check::Verdict::Warn), first + 2);
        EXPECT_EQ(VerdictPicture(lamp, check::Verdict::Fail), first + 3);
    }
}

// ---- The graph ---------------------------------------------------------------------

class CurvePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sized before ShowCheck, so that PlotRect, read next, is the rectangle the tests map
        // their clicks through.
        panel.resize(420, 219);
        check = Checked(GoodFacts());
        // The good file's check: a 15 s span from 1 s to 16 s.
        panel.ShowCheck(check);
        plot = panel.PlotRect();
    }

    /// Clicks at x on the plot's middle line; the frames asked for.
    QList<QList<QVariant>> ClickAt(int x)
    {
        // Records the arguments of each PlayFromFrame the click emits.
        QSignalSpy asked(&panel, &LoudnessCurvePanel::PlayFromFrame);
        QTest::mouseClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, plot.center().y()));
        // QSignalSpy is itself a list of argument lists, so it converts to the return type.
        return asked;
    }

    LoudnessCurvePanel panel;
    ConverterCheck check;
    QRect plot;
};

TEST_F(CurvePanel, shouldAskToPlayFromTheFrameUnderTheClick)
{
    const check::Facts& f = check.facts;
    // The left pixel stands for spanFrom and the right one for spanTo - 1, so the 720000 frames
    // spread over width - 1 steps, e.g. 2400 frames per pixel for a plot 301 pixels wide.
    const double framesPerPixel = static_cast<double>(f.spanTo - f.spanFrom) / (plot.width() - 1);
    const struct {
        int x;
        double frame;
    } clicks[] = {
        {plot.left(), static_cast<double>(f.spanFrom)},
        {plot.right(), static_cast<double>(f.spanTo - 1)},
        {plot.left() + plot.width() / 3, static_cast<double>(f.spanFrom) + (plot.width() / 3) * framesPerPixel}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.x);
        const auto asked = ClickAt(click.x);
        ASSERT_EQ(asked.size(), 1);
        // The only argument of the first emission.
        const auto frame = asked.front().front().value<quint64>();
        // Allows one frame of rounding.
        EXPECT_NEAR(static_cast<double>(frame), click.frame, 1.0);
        // FrameAt gives the same frame without a click, and XOf maps it back to the clicked x.
        EXPECT_EQ(panel.FrameAt(click.x), frame);
        EXPECT_NEAR(*panel.XOf(frame), click.x, 0.01);
    }
}

TEST_F(CurvePanel, shouldNotAskOutsideThePlotOrWithoutASpan)
{
    EXPECT_TRUE(ClickAt(plot.left() - 5).isEmpty());  // on the loudness scale
    // Right of the plot is outside it too.
    EXPECT_TRUE(ClickAt(plot.right() + 3).isEmpty());
    // Once cleared, there is no span, so even a click in the middle asks nothing.
    panel.Clear();
    EXPECT_TRUE(ClickAt(plot.center().x()).isEmpty());
    EXPECT_FALSE(panel.FrameAt(plot.center().x()).has_value());
}

TEST_F(CurvePanel, shouldDrawTheTargetBandTheSilenceAndTheMarksWhereTheyLie)
{
    check::Facts facts = GoodFacts();
    // Halfway through the span, so the start mark falls inside the plot, well away from both ends.
    facts.start = static_cast<std::uint32_t>(facts.spanFrom + (facts.spanTo - facts.spanFrom) / 2);  // mid-span
    ConverterCheck drawn = Checked(facts);
    drawn.curve.points.clear();  // nothing over the shading
    // The integrated figure is also cleared along with the curve points.
    drawn.facts.loudness.integrated.reset();
    panel.ShowCheck(drawn);
    // Renders the panel into an image without showing it on screen.
    const QImage image = panel.grab().toImage();
    const auto at = [&](double x, double y) {
        return image.pixelColor(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    };
    // YOf maps a loudness to a plot row; -24 lies inside the target band.
    const double inBand = panel.YOf(-24.0);
    const double belowBand = panel.YOf(-37.5);  // between grid lines
    // A quarter of the way in: past the head silence and short of the mark in the middle.
    const double clear = plot.left() + plot.width() / 4.0;
    // The band must raise green by more than 20 over an unshaded row.
    EXPECT_GT(at(clear, inBand).green(), at(clear, belowBand).green() + 20) << "the band from -25 to -23 LKFS";
    // The 0.2 s silences are narrow next to the 15 s span, so they are probed just 2 pixels inside
    // each end.
    EXPECT_GT(at(plot.left() + 2, belowBand).lightness(), at(clear, belowBand).lightness() + 20) << "head silence";
    EXPECT_GT(at(plot.right() - 2, belowBand).lightness(), at(clear, belowBand).lightness() + 20) << "tail silence";
    // The rounded x of the start mark; the column to its left must hold the start cue's colour.
    const int mark = static_cast<int>(std::lround(*panel.XOf(facts.start)));
    EXPECT_EQ(at(mark - 1, belowBand).rgb() & 0xFFFFFF, audio::WaveformRenderer::MarkerColor(ui::kCueStart));
}

// ---- In the window -----------------------------------------------------------------

/// A failing result (too loud, expiry near) and a passing one.
ConverterCheck Failing()
{
    check::Facts f = GoodFacts();
    // -20.04 fails loudness; an expiry six days after the test day only warns.
    f.loudness.integrated = -20.04;
    f.expiry = "2026/12/20";
    ConverterCheck c = Checked(f);
    // A rules path, so that the page shows its file name.
    c.rulesFile = QStringLiteral("/srv/局/納品ルール.json");
    return c;
}

TEST(CheckPageWindow, shouldBeMadeOnlyWhenFirstShownAndThenShowWhatCameMeanwhile)
{
    ShownConverter w;
    ConverterWindow& window = *w.window;
    // MadeCheckPage gives null until the page has been made.
    EXPECT_EQ(window.MadeCheckPage(), nullptr);
    // A result and live loudness arrive before the page exists; the page must take them when it is
    // made.
    emit window.Session().CheckReady(Failing());
    emit window.Session().LiveLoudnessChanged({-22.96, std::nullopt});
    // Showing the other pages does not make it.
    window.SubTabClick();
    window.MainTabClick();
    EXPECT_EQ(window.MadeCheckPage(), nullptr) << "made before it was shown";

    window.CheckTabClick();
    CheckPage* page = window.MadeCheckPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->RuleList->topLevelItemCount(), static_cast<int>(check::kRuleCount));
    // -20.04 is shown as "-20.0"; the live momentary -22.96 as "-23.0"; the missing short-term
    // value as a dash.
    EXPECT_EQ(page->Integrated->text(), QStringLiteral("-20.0 LKFS"));
    EXPECT_EQ(page->Momentary->text(), QStringLiteral("-23.0 LKFS"));
    EXPECT_EQ(page->ShortTerm->text(), QStringLiteral("—"));
    // The large lamp's first picture, 39, plus 3 for lit fail.
    EXPECT_EQ(page->VerdictLamp->PictureIndex(), 42);  // large, lit fail
}

TEST(CheckPageWindow, shouldShowTheRowsValuesAndLampsOfAResultAndClearThemAll)
{
    ShownConverter w;
    ConverterWindow& window = *w.window;
    window.CheckTabClick();
    CheckPage& page = *window.MadeCheckPage();
    EXPECT_EQ(page.RulesName->text(), QStringLiteral("標準"));  // the built-in rules before any result

    emit window.Session().CheckReady(Failing());
    // The small lamp: 35 + 3.
    EXPECT_EQ(window.CheckLamp->PictureIndex(), 38);  // small, lit fail
    EXPECT_EQ(page.VerdictLamp->PictureIndex(), 42);
    EXPECT_EQ(page.RulesName->text(), QStringLiteral("納品ルール.json"));
    QTreeWidgetItem* loudness = page.RuleList->topLevelItem(static_cast<int>(RuleId::Loudness));
    ASSERT_NE(loudness, nullptr);
    // Name, value, limits, level text and message, in column order.
    const QStringList shown{loudness->text(0), loudness->text(1), loudness->text(2), loudness->text(3),
                            loudness->text(4)};
    EXPECT_EQ(shown, (QStringList{QStringLiteral("loudness"), QStringLiteral("-20.0 LKFS"),
                                  QStringLiteral("-25.0 〜 -23.0 LKFS"), QStringLiteral("不合格"),
                                  QStringLiteral("平均ラウドネスが基準外です（-20.0 LKFS）")}));
    const QColor failInk = loudness->foreground(3).color();
    // Fail text in red, at least 100 above green.
    EXPECT_GT(failInk.red(), failInk.green() + 100);
    QTreeWidgetItem* expiry = page.RuleList->topLevelItem(static_cast<int>(RuleId::Expiry));
    EXPECT_EQ(expiry->text(3), QStringLiteral("警告"));
    const QColor passInk = page.RuleList->topLevelItem(static_cast<int>(RuleId::Marks))->foreground(3).color();
    // Marks pass in the failing result; its text is green.
    EXPECT_GT(passInk.green(), passInk.red() + 60);
    EXPECT_EQ(page.Expiry->text(), QStringLiteral("2026/12/20（期限間近）"));
    EXPECT_EQ(page.SpanLength->text(), QStringLiteral("15.000 秒"));

    // A passing result without a rules file lights both lamps for pass and brings back the
    // built-in rules' name.
    emit window.Session().CheckReady(Checked(GoodFacts()));
    EXPECT_EQ(window.CheckLamp->PictureIndex(), 35);  // small, lit pass
    EXPECT_EQ(page.VerdictLamp->PictureIndex(), 39);
    EXPECT_EQ(page.RulesName->text(), QStringLiteral("標準"));

    emit window.Session().LiveLoudnessChanged({-23.44, -24.05});
    EXPECT_EQ(page.Momentary->text(), QStringLiteral("-23.4 LKFS"));
    // -24.05 is shown as "-24.1".
    EXPECT_EQ(page.ShortTerm->text(), QStringLiteral("-24.1 LKFS"));

    // 2500 * 48 = 120000: the first argument is read as milliseconds, at 48 frames each at 48 kHz.
    window.FollowPlayPosition(2500, 0.1);
    EXPECT_EQ(page.Curve->PlayFrame(), std::optional<std::uint64_t>(2500 * 48));

    // Clearing unlights both lamps (small 36, large 40), removes every row and empties each figure
    // field.
    emit window.Session().CheckCleared();
    EXPECT_EQ(window.CheckLamp->PictureIndex(), 36);  // unlit
    EXPECT_EQ(page.VerdictLamp->PictureIndex(), 40);
    EXPECT_EQ(page.RuleList->topLevelItemCount(), 0);
    for (QLineEdit* field : {page.Integrated, page.LoudnessRange, page.TruePeak, page.SamplePeak, page.HeadSilence,
                             page.TailSilence, page.SpanLength, page.ContractedLength, page.Expiry}) {
        EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    }
    // The live fields show a dash, not an empty text.
    EXPECT_EQ(page.Momentary->text(), QStringLiteral("—"));
    EXPECT_EQ(page.ShortTerm->text(), QStringLiteral("—"));
    EXPECT_FALSE(page.Curve->PlayFrame().has_value());
    EXPECT_FALSE(page.Curve->FrameAt(page.Curve->PlotRect().center().x()).has_value());
    // Without a span, a play position sets no play frame.
    window.FollowPlayPosition(2500, 0.1);
    EXPECT_FALSE(page.Curve->PlayFrame().has_value()) << "a play position without a span";
}

TEST(CheckPageWindow, shouldSwitchPagesAndBackgroundsWithTheThreeTabs)
{
    ShownConverter w;
    ConverterWindow& window = *w.window;
    // Presses just inside the tab's top-left corner.
    const auto press = [](QWidget* tab) {
        QTest::mousePress(tab, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    };
    press(window.CheckTab);
    ASSERT_NE(window.MadeCheckPage(), nullptr);
    EXPECT_TRUE(window.CheckPageShown());
    EXPECT_TRUE(window.MadeCheckPage()->isVisible());
    EXPECT_FALSE(window.MainPageShown());
    EXPECT_TRUE(window.SubPage->isHidden());
    // Each tab has its own background: 30 for CHECK, 29 for SUB and 28 for MAIN.
    EXPECT_EQ(window.BackgroundIndex(), 30);
    const QImage shown = window.BaseImage->pixmap().toImage();
    // The shown base image must equal picture 30, converted to the same format for the comparison.
    EXPECT_EQ(shown, w.vorn.Picture(30).convertToFormat(shown.format()));
    // Ctrl and + zooms the waveform on the SUB page only.
    const int zoom = window.WaveformView->HorizontalZoom->value();
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    // Sent to the window itself, where the key would otherwise reach the waveform view.
    QApplication::sendEvent(&window, &plus);
    EXPECT_EQ(window.WaveformView->HorizontalZoom->value(), zoom);

    press(window.SubTab);
    EXPECT_FALSE(window.CheckPageShown());
    EXPECT_TRUE(window.SubPage->isVisible());
    EXPECT_EQ(window.BackgroundIndex(), 29);
    // From CHECK straight back to MAIN leaves the CHECK page hidden.
    press(window.CheckTab);
    press(window.MainTab);
    EXPECT_FALSE(window.CheckPageShown());
    EXPECT_TRUE(window.MainPageShown());
    EXPECT_EQ(window.BackgroundIndex(), 28);
}

TEST(CheckPageWindow, shouldTakeTheRulesChosenByItsKeysButNotWhileBusy)
{
    keld::test::TempDir dir;
    const std::string rules = dir.File("局のルール.json");
    // "{}" is enough for a rules file here.
    keld::test::WriteFileBytes(rules, keld::test::Bytes{'{', '}'});
    ShownConverter w;
    ConverterWindow& window = *w.window;
    window.CheckTabClick();
    CheckPage& page = *window.MadeCheckPage();
    auto click = [](ui::ImageButton* key) {
        QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    };

    // The next file dialog's answer, queued before the key is clicked.
    w.dialogs.answers.push_back(QString::fromStdString(rules));
    click(page.ChooseRulesButton);
    ASSERT_EQ(w.dialogs.asked.size(), 1U);
    EXPECT_EQ(window.Session().RulesFile(), QString::fromStdString(rules));
    EXPECT_EQ(page.RulesName->text(), QStringLiteral("局のルール.json"));  // shown without a file open

    // While busy, the built-in key is ignored and the chosen file stays.
    window.Session().SetBusy(true);
    click(page.BuiltInRulesButton);
    EXPECT_EQ(window.Session().RulesFile(), QString::fromStdString(rules));
    window.Session().SetBusy(false);

    click(page.BuiltInRulesButton);
    EXPECT_TRUE(window.Session().RulesFile().isEmpty());
    EXPECT_EQ(page.RulesName->text(), QStringLiteral("標準"));
    // The key shows its normal picture again, its tag number modulo 100.
    EXPECT_EQ(page.BuiltInRulesButton->PictureIndex(), TagNumber(ButtonTag::BuiltInRules) % 100);  // not left pressed
    // The built-in key opens no dialog, so only the first choice asked one.
    EXPECT_EQ(w.dialogs.asked.size(), 1U);
}

}  // namespace
}  // namespace keld::converter::test
