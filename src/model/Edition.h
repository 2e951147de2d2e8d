// The edition of the programs built here. Editions share the file format; a
// program finds its partner program's window by the edition's titles, and a
// save tells the viewer of its own edition.
#pragma once

namespace keld {

/// 3: the broadcast station's edition.
inline constexpr int kStationEdition = 3;

}  // namespace keld
