// Where a wave form keeps its cue points and its play list: the rule that the
// file's cue table and the chunk map both follow.
#pragma once

#include "model/RiffFile.h"

namespace keld {

/// The cue chunk of the wave form `wave`: its first "cue " chunk.
bool FindCueChunk(const RiffFile& riff, const RiffChunk& wave, RiffChunk& cue);

/// The play list that goes with the cue chunk `cue`: the first "plst" chunk
/// after it (a play list before the cue chunk has no cue points to play).
bool FindPlayList(const RiffFile& riff, const RiffChunk& wave, const RiffChunk& cue, RiffChunk& plst);

}  // namespace keld
