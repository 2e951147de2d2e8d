#include "ui/WindowPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace keld::ui {

namespace {

/// A point of the title strip near its left end, relative to the window's corner.
constexpr QPoint kTitleGrip{24, 12};

}  // namespace

QString PositionText(const QWidget& window)
{
    const QPoint corner = window.pos();
    return QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y());
}

bool RestorePosition(QWidget& window, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2) {
        return false;
    }
    bool xOk = false;
    bool yOk = false;
    const QPoint corner(parts[0].trimmed().toInt(&xOk), parts[1].trimmed().toInt(&yOk));
    if (!xOk || !yOk || QGuiApplication::screenAt(corner + kTitleGrip) == nullptr) {
        return false;
    }
    window.move(corner);
    return true;
}

}  // namespace keld::ui
