/*
 * Scans the arguments for a help or version request before the program starts anything. It also
 * holds the help texts of the two window programs, which the caller passes in as `help`.
 */
#include "ui/ProgramOptions.h"

#include "model/ProgramVersion.h"

namespace keld::ui {

std::optional<int> AnswerProgramOptions(int argc, const char* const* argv, std::string_view program,
                                        std::string_view help, std::ostream& out)
{
    // Starts at 1 to skip the program's own path. The scan returns at the first match, so
    // `--version --help` prints only the version. Any other argument is passed over and left to
    // the program.
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            out << help;
            return 0;
        }
        if (argument == "--version") {
            out << program << ' ' << kProgramVersion << '\n';
            return 0;
        }
    }
    return std::nullopt;
}

// Each line ends in its own newline, because AnswerProgramOptions writes the text as it stands
// with nothing appended.
const std::string_view kConverterHelp =
    "usage: keldconv [FILE]\n"
    "The converter: opens one KELD file (FILE, the open button, or a file dropped on the window),\n"
    "shows its record, cues and documents, plays it, takes the station's code and comment and saves\n"
    "it. A FILE given while a converter runs is handed to that one.\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n";

const std::string_view kViewerHelp =
    "usage: keldview\n"
    "The disk viewer: lists the KELD files of a folder or removable disk ten rows at a time, exports\n"
    "the list as CSV, ejects the disk and hands a file to the converter.\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n";

}  // namespace keld::ui
