// The fields a broadcasting station writes into a KELD file: its code and its
// comment in the CM record, and the remarks in the bext Description.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/KeldSummary.h"

namespace keld {

/// The station's texts in CP932, line breaks already as CR LF. A field
/// without a text is left as it is.
struct StationTexts {
    std::optional<std::string> Code;     ///< "BroadCastCode", offset 58, 16 bytes
    std::optional<std::string> Comment;  ///< "BroadCastComment", offset 1712, 128 bytes
    std::optional<std::string> Remarks;  ///< bext Description, 256 bytes
};

/// `text` with every line end (CR LF, a lone CR or a lone LF) as CR LF. Safe
/// on CP932 bytes: CR and LF are never the second byte of a character.
std::string CrLfLines(std::string_view text);

/// Stores each given text into its field of `summary` with `StoreField`:
/// the field is zero-filled and the text copied, cut at the field's width.
/// The images a save writes are not refreshed (`RefreshImages` does that).
void StoreStationTexts(KeldSummary& summary, const StationTexts& texts);

}  // namespace keld
