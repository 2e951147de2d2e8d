// A diagnostic channel that users never see: trace lines go to stderr only
// when tracing was switched on (KELD_TRACE=1 in the environment, or a flag).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/FourCC.h"

namespace keld {

/// Whether trace lines are written. Starts as KELD_TRACE says.
bool DebugTraceEnabled();
void SetDebugTrace(bool enabled);

/// Writes one trace line when tracing is on.
void DebugTrace(std::string_view line);

/// The identifier `id` as four printable characters, '.' for any other byte.
std::string TraceIdText(FourCC id);

/// Writes the trace line of a size field that lied and was mended: the chunk
/// `id` whose header lies at `offset` of `file` ("source", "new file"), the
/// size its header gave, the size taken instead and what else was done
/// (`note`, when given).
void TraceSizeRepair(FourCC id, std::string_view file, std::uint64_t offset, std::uint64_t found, std::uint64_t used,
                     std::string_view note = {});

}  // namespace keld
