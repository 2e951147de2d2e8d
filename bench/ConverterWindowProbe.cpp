// keld_probe_converter_window: the converter's own start with the splash's
// stay cut to nothing, so that its main window's first paint
// (FirstPaintProbe.cpp) times the start-up's work and not the splash's wait.
#include "converter/ConverterApp.h"

int main(int argc, char** argv)
{
    keld::converter::ConverterStart start;
    start.splashMilliseconds = 0;
    return keld::converter::RunConverter(argc, argv, start);
}
