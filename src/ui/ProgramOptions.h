// The options that a window program answers on the terminal before it starts
// anything of its own: no QApplication, no window, no settings read.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace keld::ui {

/// `--help` (or `-h`) anywhere among the arguments after `argv[0]` writes
/// `help` to `out`; `--version` writes "PROGRAM VERSION" and a line end (the
/// project's version). Either answer returns 0, the exit code; the first of
/// them in the command line wins. Nothing (the program starts as usual) when
/// neither is given.
std::optional<int> AnswerProgramOptions(int argc, const char* const* argv, std::string_view program,
                                        std::string_view help, std::ostream& out);

/// The help texts of the two window programs.
extern const std::string_view kConverterHelp;
extern const std::string_view kViewerHelp;

}  // namespace keld::ui
