/*
 * Writes trace lines to standard error when tracing is on. The switch starts from the KELD_TRACE
 * environment variable and can be changed at run time. TraceSizeRepair formats a size repair note
 * with hex positions only when tracing is on.
 */
#include "model/DebugTrace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keld {

namespace {

std::atomic<bool>& Enabled()
{
    // The variable is read once, at first use. Any non-empty value other than "0" turns tracing
    // on, and SetDebugTrace overrides it afterwards.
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
        // The precision argument prints exactly the view's bytes, since a string_view need not end
        // in a NUL.
        std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(line.size()), line.data());
    }
}

std::string TraceIdText(FourCC id)
{
    std::string text = FourCCText(id);
    for (char& c : text) {
        // Bytes outside the printable ASCII range show as '.', so an odd identifier cannot put
        // control bytes into the trace.
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            c = '.';
        }
    }
    return text;
}

void TraceSizeRepair(FourCC id, std::string_view file, std::uint64_t offset, std::uint64_t found, std::uint64_t used,
                     std::string_view note)
{
    // Returning early skips formatting when nothing would be printed.
    if (!DebugTraceEnabled()) {
        return;
    }
    char sizes[96];
    // Each value is printed in hex, padded to at least 8 digits: 0x1A prints as 0000001A.
    std::snprintf(sizes, sizeof sizes, "at %08" PRIX64 ": size %08" PRIX64 " found, %08" PRIX64 " used", offset, found,
                  used);
    std::string line = "size repair: " + TraceIdText(id) + " in the " + std::string(file) + " " + sizes;
    if (!note.empty()) {
        line.append(", ").append(note);
    }
    DebugTrace(line);
}

}  // namespace keld
