// Editing the station's fields, saving, the CM data exchange text and the
// attached documents.
#include "TKELDMainBR.h"

namespace keld::converter {

void TKELDMainBR::FileCommand(int) {}
void TKELDMainBR::FieldUpdated() {}
void TKELDMainBR::StoreStationFields() {}
bool TKELDMainBR::CheckFields() { return true; }
void TKELDMainBR::SaveFile() {}
void TKELDMainBR::ExportCMData() {}
void TKELDMainBR::ImportCMData() {}
void TKELDMainBR::ShowAttachedDocument(int) {}
void TKELDMainBR::SaveAttachedPdf() {}
void TKELDMainBR::SaveAttachedCsv() {}
void TKELDMainBR::SelectPdfApplication() {}
void TKELDMainBR::SelectCsvApplication() {}

}  // namespace keld::converter
