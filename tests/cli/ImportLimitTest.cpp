// keld import-cm with an exchange text far longer than any valid one.
#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"
#include "model/CommaText.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;

// The exchange text is one valid line followed by 80 MiB of commas. import-cm must exit with 1 and
// print only the invalid-import error. It must also leave the folder holding just the two input
// files, so no output or temporary file remains, and leave the source WAV byte for byte as it was.
TEST(CliImportLimit, shouldRefuseAnOversizedExchangeTextAndSaveNothing)
{
    TempDir dir;
    const std::string source = MakeSample(dir.File("spot.wav"));
    const Bytes sample = ReadFileBytes(source);
    const std::string input = dir.File("card.csv");
    {
        // A valid line of 38 items followed by 80 MB of commas.
        std::vector<std::string> items{"1"};
        // i runs from 1 to 36 and gives the items "x1" to "x36". With the leading "1" and the
        // closing marker, that makes the 38 items of the valid line.
        for (int i = 1; i <= 36; ++i) {
            items.push_back(std::string(1, 'x').append(std::to_string(i)));
        }
        items.emplace_back("// End of Data");
        std::ofstream text(input, std::ios::binary);
        text << JoinCommaText(items);
        // 1 << 20 is one MiB of commas, and writing it 80 times appends the 80 MiB after the valid
        // line.
        const std::string commas(1 << 20, ',');
        for (int i = 0; i < 80; ++i) {
            text << commas;
        }
    }

    const ProcessResult result =
        RunKeld({"import-cm", source, input, "--scope", "station", "-o", dir.File("imported")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.ErrLines(), std::vector<std::string>{ErrorLine(msg::kImportInvalid)});
    EXPECT_FALSE(fs::exists(dir.File("imported.wav")));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"card.csv", "spot.wav"}));
    EXPECT_EQ(ReadFileBytes(source), sample);
}

}  // namespace
}  // namespace keld::test
