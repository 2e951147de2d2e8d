// keldconv: the converter.
#include <QApplication>
#include <QFileInfo>

#include "ShownDocuments.h"
#include "SingleInstanceGuard.h"
#include "SkinPictures.h"
#include "TKELDMainBR.h"
#include "TKELDSplash.h"
#include "TMOPlayer.h"
#include "TPROGForm.h"
#include "TVersionConv.h"
#include "TerminationSignals.h"

int main(int argc, char** argv)
{
    using namespace keld;
    QApplication application(argc, argv);
    ui::QuitOnTerminationSignals();
    const QString title = QString::fromUtf8(converter::kConverterTitle);

    ui::QtUserPrompt prompt;
    ui::SingleInstanceGuard guard(QFileInfo(QApplication::applicationFilePath()).fileName(), title, prompt);
    switch (guard.Start()) {
    case ui::SingleInstanceGuard::Outcome::Quit:
        return 0;
    case ui::SingleInstanceGuard::Outcome::Fail:
        return -1;
    case ui::SingleInstanceGuard::Outcome::Run:
        break;
    }
    RemoveStaleShownDocuments(kShownDocumentMaxAge);  // copies left by converters that did not end cleanly

    ui::TKELDSplash splash;
    splash.ShowPicture(3);
    splash.show();
    splash.repaint();
    QApplication::processEvents();

    QApplication::setApplicationDisplayName(title);
    const QStringList arguments = QApplication::arguments();
    const QString startupPath = arguments.size() > 1 ? arguments.at(1) : QString();

    const ui::PictureList comDataRes = ui::MakeComDataRes();
    const ui::PictureList vornDataRes = ui::MakeVornDataRes();
    ui::TVersionConv versionConv;
    ui::TPROGForm progForm;
    audio::TMOPlayer player(prompt, &progForm);
    converter::TKELDMainBR mainWindow(startupPath,
                                      {&splash, &comDataRes, &vornDataRes, &versionConv, &progForm, &player});
    prompt.SetParent(&mainWindow);
    mainWindow.show();
    return QApplication::exec();
}
