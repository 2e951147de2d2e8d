/*
 * Ends a command: the converter is checked first, then a nonzero code is thrown to the parser.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include "cli/CliText.h"

namespace keld::cli {

void EndCommand(int code)
{
    CheckTextConversion();
    if (code != kExitOk) {
        throw CLI::RuntimeError(code);
    }
}

}  // namespace keld::cli
