// keldconv: the converter.
#include <iostream>

#include "ConverterApp.h"
#include "ProgramOptions.h"

int main(int argc, char** argv)
{
    if (const auto answered =
            keld::ui::AnswerProgramOptions(argc, argv, "keldconv", keld::ui::kConverterHelp, std::cout)) {
        return *answered;
    }
    return keld::converter::RunConverter(argc, argv);
}
