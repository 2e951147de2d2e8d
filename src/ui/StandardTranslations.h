// Qt's own translations of its standard texts: the buttons of message boxes
// and dialog button boxes, the file and folder dialogs, the context menus of
// text fields. The programs' texts are Japanese, so these come in Japanese too.
#pragma once

#include <QLocale>

class QTranslator;

namespace keld::ui {

/// Loads Qt's translations of its standard texts for `locale` ("qtbase_ja.qm"
/// and the like, from Qt's translations folder) into the running application,
/// which must exist, and returns the translator (owned by the application).
/// Null, with the standard texts left in English, when no translation for
/// the language is installed (Debian package qt6-translations-l10n).
QTranslator* InstallStandardTranslations(const QLocale& locale = QLocale(QLocale::Japanese, QLocale::Japan));

}  // namespace keld::ui
