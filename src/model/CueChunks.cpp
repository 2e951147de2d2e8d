/*
 * Finds a wave form's first cue chunk and the play list that follows it, both through
 * RiffFile::FindChunk.
 */
#include "model/CueChunks.h"

#include "model/ChunkIds.h"

namespace keld {

bool FindCueChunk(const RiffFile& riff, const RiffChunk& wave, RiffChunk& cue)
{
    return riff.FindChunk(wave, kCueId, cue);
}

bool FindPlayList(const RiffFile& riff, const RiffChunk& wave, const RiffChunk& cue, RiffChunk& plst)
{
    return riff.FindChunk(wave, kPlstId, plst, cue.NextPos());
}

}  // namespace keld
