// keldconv: the converter.
#include <iostream>

#include "converter/ConverterApp.h"
#include "ui/ProgramOptions.h"

int main(int argc, char** argv)
{
    // When AnswerProgramOptions handles the command line itself, its value becomes the exit status
    // and the converter never starts.
    if (const auto answered =
            keld::ui::AnswerProgramOptions(argc, argv, "keldconv", keld::ui::kConverterHelp, std::cout)) {
        return *answered;
    }
    return keld::converter::RunConverter(argc, argv);
}
