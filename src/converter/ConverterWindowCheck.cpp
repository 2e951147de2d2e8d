// The delivery check in the main window: the verdict lamp beside the file
// kind lamps, and the CHECK page, made the first time it is shown so that
// the window's start-up does not pay for it. The window keeps the last
// result to give a page made later.
#include <algorithm>
#include <climits>

#include "audio/PlaybackEngine.h"
#include "converter/CheckPage.h"
#include "converter/CheckPageText.h"
#include "converter/ConverterWindow.h"

namespace keld::converter {

void ConverterWindow::ConnectCheck()
{
    CheckLamp->SetTag(TagNumber(ButtonTag::VerdictLamp));
    CheckLamp->ShowPicture(VerdictPicture(ButtonTag::VerdictLamp, std::nullopt));
    CheckLamp->setToolTip(QStringLiteral("判定"));
    CheckLamp->setAccessibleName(QStringLiteral("判定"));
    ConverterSession* session = session_.get();
    connect(session, &ConverterSession::CheckReady, this, &ConverterWindow::ShowCheckResult);
    connect(session, &ConverterSession::CheckCleared, this, &ConverterWindow::ClearCheckResult);
    // The rules in use change also without a file open (no new result then).
    auto showRules = [this] {
        if (checkPage_ != nullptr) {
            checkPage_->ShowRulesInUse(session_->RulesFile());
        }
    };
    connect(this, &ConverterWindow::RulesFileWanted, session, [session, showRules] {
        session->ChooseRulesFile();
        showRules();
    });
    connect(this, &ConverterWindow::BuiltInRulesWanted, session, [session, showRules] {
        session->UseBuiltInRules();
        showRules();
    });
    connect(session, &ConverterSession::LiveLoudnessChanged, this, [this](const LiveLoudness& live) {
        liveLoudness_ = live;
        if (checkPage_ != nullptr) {
            checkPage_->ShowLive(live);
        }
    });
}

void ConverterWindow::ShowCheckResult(const ConverterCheck& check)
{
    checkResult_ = check;
    CheckLamp->ShowPicture(VerdictPicture(ButtonTag::VerdictLamp, check.judgement.verdict));
    if (checkPage_ != nullptr) {
        checkPage_->ShowCheck(check);
    }
}

void ConverterWindow::ClearCheckResult()
{
    checkResult_.reset();
    liveLoudness_ = {};
    CheckLamp->ShowPicture(VerdictPicture(ButtonTag::VerdictLamp, std::nullopt));
    if (checkPage_ != nullptr) {
        checkPage_->ClearCheck();
        checkPage_->ShowRulesInUse(session_->RulesFile());
    }
}

void ConverterWindow::CheckTabClick()
{
    if (checkPage_ == nullptr) {
        BuildCheckPage();
    }
    ShowPage(checkPage_, 30);
}

bool ConverterWindow::CheckPageShown() const
{
    return checkPage_ != nullptr && !checkPage_->isHidden();
}

void ConverterWindow::BuildCheckPage()
{
    checkPage_ = new CheckPage([this](int group) { return ListOfGroup(group); }, [this] { return Busy(); }, this);
    checkPage_->setGeometry(MainPage->geometry());
    checkPage_->stackUnder(MainPage);  // below the header's controls, as the other pages
    connect(checkPage_, &CheckPage::RulesFileWanted, this, &ConverterWindow::RulesFileWanted);
    connect(checkPage_, &CheckPage::BuiltInRulesWanted, this, &ConverterWindow::BuiltInRulesWanted);
    connect(checkPage_, &CheckPage::PlayFromFrame, this, &ConverterWindow::PlayFromFrame);
    if (checkResult_) {
        checkPage_->ShowCheck(*checkResult_);
    } else {
        checkPage_->ShowRulesInUse(session_->RulesFile());
    }
    checkPage_->ShowLive(liveLoudness_);
}

void ConverterWindow::PlayFromFrame(quint64 frame)
{
    PlaybackTransport* transport = session_->Transport();
    if (transport != nullptr && checkResult_) {
        transport->PlayFromFrame(frame, checkResult_->facts.format.SamplesPerSec);
    }
}

}  // namespace keld::converter
