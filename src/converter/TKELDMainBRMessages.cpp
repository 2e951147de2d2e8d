// Paths handed over by other programs (the viewer's "open in converter").
#include "TKELDMainBR.h"

namespace keld::converter {

void TKELDMainBR::WMCopyData(const QByteArray& text)
{
    session_->WMCopyData(text);
}

void TKELDMainBR::ComeToFront()
{
    if (isHidden()) {
        show();
    }
    raise();
    activateWindow();
}

}  // namespace keld::converter
