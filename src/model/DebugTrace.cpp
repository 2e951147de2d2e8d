#include "DebugTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keld {

namespace {

std::atomic<bool>& Enabled()
{
    static std::atomic<bool> enabled = [] {
        const char* value = std::getenv("KELD_TRACE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

}  // namespace

bool DebugTraceEnabled()
{
    return Enabled().load();
}

void SetDebugTrace(bool enabled)
{
    Enabled().store(enabled);
}

void DebugTrace(std::string_view line)
{
    if (Enabled().load()) {
        std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(line.size()), line.data());
    }
}

}  // namespace keld
