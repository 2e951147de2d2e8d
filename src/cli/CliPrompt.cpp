/*
 * Writes each message of the model as one prefixed, flushed line, and gives commands one loader
 * that names on err why a file would not open.
 */
#include "cli/CliPrompt.h"

#include "cli/CliText.h"

namespace keld::cli {

UserPrompt::Answer CliPrompt::Show(Kind kind, std::string_view textUtf8, Buttons buttons)
{
    const char* prefix = "info";
    switch (kind) {
    case Kind::Warning:
        prefix = "warning";
        break;
    case Kind::Error:
        prefix = "error";
        break;
    case Kind::Confirmation:
        prefix = "confirm";
        break;
    case Kind::Information:
    case Kind::Plain:
        break;
    }
    out_ << prefix << ": " << textUtf8 << '\n';
    out_.flush();
    // Show returns at once: only a yes/no question gets the answer set at construction, and any
    // other button set gets Ok.
    return buttons == Buttons::YesNo ? answer_ : Answer::Ok;
}

std::unique_ptr<KeldFile> LoadOrReport(const std::string& path, UserPrompt& prompt, std::ostream& err)
{
    std::string reason;
    auto file = LoadKeldFile(path, prompt, &reason);
    // An empty reason means the prompt has already said why, so no second line is written.
    if (!file && !reason.empty()) {
        err << "error: cannot open " << Printable(path) << ": " << reason << '\n';
    }
    return file;
}

}  // namespace keld::cli
