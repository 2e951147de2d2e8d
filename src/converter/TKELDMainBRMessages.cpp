// Paths handed over by the viewer.
#include "TKELDMainBR.h"

namespace keld::converter {

void TKELDMainBR::WMCopyData(const QByteArray&) {}

}  // namespace keld::converter
