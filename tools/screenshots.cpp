// Renders the converter's windows to PNG files: the splash, the main window
// with each page in front, and the progress window.
// Usage: keld_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QTest>

#include <iostream>

#include "SkinPictures.h"
#include "TKELDMainBR.h"
#include "TKELDSplash.h"
#include "TPROGForm.h"
#include "TVersionConv.h"

int main(int argc, char** argv)
{
    using namespace keld;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: keld_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QApplication::setApplicationDisplayName(QString::fromUtf8(converter::kConverterTitle));

    bool ok = true;
    auto save = [&](QWidget& widget, const char* name) {
        widget.repaint();
        QTest::qWait(200);
        const bool saved = widget.grab().save(out.filePath(QString::fromLatin1(name)));
        std::cout << (saved ? "wrote " : "cannot write ") << out.filePath(QString::fromLatin1(name)).toStdString()
                  << '\n';
        ok = ok && saved;
    };

    ui::TKELDSplash splash;
    splash.ShowPicture(3);
    splash.show();
    save(splash, "splash.png");
    splash.hide();

    const ui::PictureList com = ui::MakeComDataRes();
    const ui::PictureList vorn = ui::MakeVornDataRes();
    ui::TVersionConv version;
    ui::TPROGForm progress;
    converter::TKELDMainBR window(QString(), {&splash, &com, &vorn, &version, &progress});
    window.show();
    QTest::qWait(300);
    window.MainTabClick();
    save(window, "main-page.png");
    window.SubTabClick();
    save(window, "sub-page.png");

    progress.Begin("読み込み中　");
    progress.SetProgress(62);
    save(progress, "progress.png");
    return ok ? 0 : 1;
}
