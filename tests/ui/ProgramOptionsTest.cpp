// --help and --version of the window programs, answered on the terminal: run
// as processes where no Qt platform can start, so that a QApplication made
// before the answer would end them with a failure.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/ProgramVersion.h"

namespace keld::ui {
namespace {

struct OptionCase {
    const char* name;
    const char* program;
    QStringList arguments;
    QString firstLine;  ///< what stdout starts with, up to its first line end
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, shouldAnswerOnStdoutWithoutStartingTheProgram)
{
    const OptionCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "no-such-platform");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Settings, the single-instance lock and the window messages live here.
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(c.program), c.arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << c.program;

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(out.section(QLatin1Char('\n'), 0, 0), c.firstLine) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the program left files: it started";
}

const QString kVersion = QString::fromLatin1(kProgramVersion);

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramOptions,
    ::testing::Values(
        OptionCase{"ConverterVersion", KELDCONV_PROGRAM, {"--version"}, "keldconv " + kVersion},
        OptionCase{"ConverterHelp", KELDCONV_PROGRAM, {"--help"}, "usage: keldconv [FILE]"},
        OptionCase{"ConverterShortHelp", KELDCONV_PROGRAM, {"-h"}, "usage: keldconv [FILE]"},
        // Anywhere in the command line; the first of the two wins.
        OptionCase{
            "ConverterVersionAfterAFile", KELDCONV_PROGRAM, {"/no/such/file.wav", "--version"}, "keldconv " + kVersion},
        OptionCase{"ConverterFirstOptionWins", KELDCONV_PROGRAM, {"--help", "--version"}, "usage: keldconv [FILE]"},
        OptionCase{"ViewerVersion", KELDVIEW_PROGRAM, {"--version"}, "keldview " + kVersion},
        OptionCase{"ViewerHelp", KELDVIEW_PROGRAM, {"--help"}, "usage: keldview"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keld::ui
