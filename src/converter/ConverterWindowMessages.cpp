// Paths handed over by other programs (the viewer's "open in converter").
#include "converter/ConverterWindow.h"

namespace keld::converter {

void ConverterWindow::WMCopyData(const QByteArray& text)
{
    session_->WMCopyData(text);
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
