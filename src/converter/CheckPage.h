// The converter's CHECK page: the delivery check's verdict lamp, one row per
// rule, the measured values, the short-term loudness graph with the live
// loudness beside it, and the keys that choose the rules. The main window
// makes it the first time the page is shown and hands it what the session
// reported; the page asks for the rules and for playback by its signals.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

#include "converter/ConverterCheck.h"
#include "ui/ImageButton.h"
#include "ui/UiLook.h"

namespace keld::converter {

class LoudnessCurvePanel;

class CheckPage : public QWidget {
    Q_OBJECT

public:
    /// `lists` gives the skin's picture lists to the lamp and the keys;
    /// `busy` refuses the keys while it answers true.
    CheckPage(ui::PictureListOfGroup lists, std::function<bool()> busy, QWidget* parent = nullptr);

    /// Shows a check result: lamp, rows, values, graph and the rules it was judged by.
    void ShowCheck(const ConverterCheck& check);
    /// Shows no result: lamp unlit, every row, value and the graph empty.
    void ClearCheck();
    /// Names the rules in use (a rules file's path, "" for the built-in rules).
    void ShowRulesInUse(const QString& rulesFile);
    /// Shows the loudness of what plays now.
    void ShowLive(const LiveLoudness& live);
    /// Puts the graph's play position at `milliseconds` into the data.
    void ShowPlayTime(int milliseconds);

    // ---- Controls ----------------------------------------------------------
    ui::ImageButton* VerdictLamp;
    QLabel* RulesName;  ///< the rules in use
    ui::ImageButton* ChooseRulesButton;
    ui::ImageButton* BuiltInRulesButton;
    QTreeWidget* RuleList;  ///< columns: rule, value, limits, level, message
    QLineEdit* Integrated;
    QLineEdit* LoudnessRange;
    QLineEdit* TruePeak;
    QLineEdit* SamplePeak;
    QLineEdit* HeadSilence;
    QLineEdit* TailSilence;
    QLineEdit* SpanLength;
    QLineEdit* ContractedLength;
    QLineEdit* Expiry;
    LoudnessCurvePanel* Curve;
    QLabel* Momentary;
    QLabel* ShortTerm;

signals:
    /// The station asks to choose a rules file.
    void RulesFileWanted();
    /// The station asks to judge by the built-in rules again.
    void BuiltInRulesWanted();
    /// A click on the graph: play from `frame` of the data.
    void PlayFromFrame(quint64 frame);

private:
    void BuildVerdict();
    void BuildValues();
    void BuildCurve();
    std::vector<QLineEdit*> ValueFields() const;

    ui::PictureListOfGroup lists_;
    std::function<bool()> busy_;
    std::uint32_t sampleRate_ = 0;  ///< of the result shown; 0 without one
    ui::CaptionLayer* captions_;    ///< below the page's controls
};

}  // namespace keld::converter
