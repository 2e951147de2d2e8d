/*
 * Normalizes line ends to CR LF and copies the station's texts into their fixed-width fields of a
 * summary.
 */
#include "model/StationFields.h"

#include <span>

#include "model/CmRecordLayout.h"
#include "model/FileSystem.h"

namespace keld {

std::string CrLfLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A CR directly followed by LF counts as one line end: a CR b LF c CR LF gives a, b
            // and c each followed by exactly one CR LF.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

void StoreStationTexts(KeldSummary& summary, const StationTexts& texts)
{
    if (texts.Code) {
        StoreField(CmFieldBytes(summary.CmRecord, *FindCmField("BroadCastCode")), *texts.Code);
    }
    if (texts.Comment) {
        StoreField(CmFieldBytes(summary.CmRecord, *FindCmField("BroadCastComment")), *texts.Comment);
    }
    if (texts.Remarks) {
        // The remarks fill only the first kDescriptionSize bytes of the bext image.
        StoreField(std::span(summary.Bext).first(kDescriptionSize), *texts.Remarks);
    }
}

}  // namespace keld
