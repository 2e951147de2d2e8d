// keldconv: the converter.
#include "ConverterApp.h"

int main(int argc, char** argv)
{
    return keld::converter::RunConverter(argc, argv);
}
