// Paths handed over by other programs (the viewer's "open in converter").
#include "converter/ConverterWindow.h"

namespace keld::converter {

void ConverterWindow::TakeHandOver(const QByteArray& text)
{
    session_->TakeHandOver(text);
}

void ConverterWindow::ComeToFront()
{
    if (isHidden()) {
        show();
    }
    raise();
    activateWindow();
}

}  // namespace keld::converter
