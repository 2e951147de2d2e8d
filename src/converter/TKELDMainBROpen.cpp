// Opening a file and showing what it holds.
#include "TKELDMainBR.h"

namespace keld::converter {

void TKELDMainBR::OpenFile(const QString&) {}
void TKELDMainBR::ClearFileInfo() {}
void TKELDMainBR::ShowFileInfo(TBWFChunck&) {}
void TKELDMainBR::ShowFileKind(const TBWFChunck&) {}
void TKELDMainBR::ShowLengthAlarm(const TBWFChunck&) {}
void TKELDMainBR::ResetFieldColors() {}

}  // namespace keld::converter
