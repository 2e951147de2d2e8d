// A diagnostic channel that users never see: trace lines go to stderr only
// when tracing was switched on (KELD_TRACE=1 in the environment, or a flag).
#pragma once

#include <string_view>

namespace keld {

/// Whether trace lines are written. Starts as KELD_TRACE says.
bool DebugTraceEnabled();
void SetDebugTrace(bool enabled);

/// Writes one trace line when tracing is on.
void DebugTrace(std::string_view line);

}  // namespace keld
