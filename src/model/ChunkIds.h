// The chunk identifiers, form and list types the tools read and write, each
// named once. Readers that accept an upper-case spelling try the lower-case
// one first.
#pragma once

#include "model/FourCC.h"

namespace keld {

// The container.
inline constexpr FourCC kRiffId = MakeFourCC("RIFF");
inline constexpr FourCC kWaveForm = MakeFourCC("WAVE");  ///< form type of the RIFF chunk
inline constexpr FourCC kListId = MakeFourCC("LIST");
inline constexpr FourCC kAdtlId = MakeFourCC("adtl");  ///< list type of the label and document list

// Top-level chunks.
inline constexpr FourCC kFmtId = MakeFourCC("fmt ");
inline constexpr FourCC kDataId = MakeFourCC("data");
inline constexpr FourCC kDataUpperId = MakeFourCC("DATA");
inline constexpr FourCC kBextId = MakeFourCC("bext");
inline constexpr FourCC kBextUpperId = MakeFourCC("BEXT");
inline constexpr FourCC kCmcdId = MakeFourCC("cmcd");  ///< the CM record
inline constexpr FourCC kCmcdUpperId = MakeFourCC("CMCD");
inline constexpr FourCC kCueId = MakeFourCC("cue ");
inline constexpr FourCC kCueUpperId = MakeFourCC("CUE ");
inline constexpr FourCC kPlstId = MakeFourCC("plst");
inline constexpr FourCC kPlstUpperId = MakeFourCC("PLST");

// Sub-chunks of the "adtl" list.
inline constexpr FourCC kLablId = MakeFourCC("labl");
inline constexpr FourCC kLablUpperId = MakeFourCC("LABL");
inline constexpr FourCC kFileId = MakeFourCC("file");  ///< an attached document
inline constexpr FourCC kFileUpperId = MakeFourCC("FILE");

/// The cue identifiers of the note cues in sample files: "NOT" and, in the
/// high byte, the digit '0' plus the note's number.
inline constexpr FourCC kNoteCueIdBase = MakeFourCC("NOT0");

}  // namespace keld
