// The commands of the keld tool. Each has its options, a Run function that
// returns the process exit code (0 success, 1 the operation failed, 2 a usage
// error) and an Add function that makes it a subcommand of the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace keld::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// Each adds its command to `app`: the subcommand, its options and the
/// callback that runs it once the whole command line is parsed and ends it
/// with `EndCommand`.
void AddInfoCommand(CLI::App& app);
void AddEnergyCommand(CLI::App& app);
void AddWaveformCommand(CLI::App& app);
void AddMakeSampleCommand(CLI::App& app);
void AddSetCommand(CLI::App& app);
void AddExportCmCommand(CLI::App& app);
void AddImportCmCommand(CLI::App& app);
void AddExtractCommand(CLI::App& app);
void AddListCommand(CLI::App& app);
void AddCheckCommand(CLI::App& app);

/// Ends the callback of a command whose Run function returned `code`: throws
/// TextConversionError when a text conversion could not be started (the
/// command's result cannot be trusted then), else CLI::RuntimeError(code) for
/// any code but kExitOk; `main` turns either into the exit code.
void EndCommand(int code);

struct InfoOptions {
    std::string file;
    bool json = false;
};
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

struct EnergyOptions {
    std::string file;
    std::string output;
};
int RunEnergy(const EnergyOptions& options, std::ostream& out, std::ostream& err);

/// Strip sizes of the converter's waveform panel (its frames less their borders).
inline constexpr int kWaveformWidth = 696;
inline constexpr int kWaveformLeftHeight = 55;
inline constexpr int kWaveformRightHeight = 58;

struct WaveformOptions {
    std::string file;
    std::string output;
    int width = kWaveformWidth;  ///< of each strip
    std::optional<int> height;   ///< of each strip; none: the converter's heights
};
int RunWaveform(const WaveformOptions& options, std::ostream& out, std::ostream& err);

struct SampleOptions {
    std::string output;
    double seconds = 15.0;  ///< nominal CM length (standby to end)
    unsigned channels = 2;
    std::uint32_t rate = 48000;
    int kind = 1;                     ///< 1 CM file, 2 KELD without CM record, 3 plain WAVE
    std::vector<std::string> fields;  ///< NAME=TEXT (UTF-8)
    std::vector<std::string> cues;    ///< LABEL=FRAMES
    std::vector<std::string> pdfs;    ///< documents to attach
    std::vector<std::string> csvs;
    double gain = 0.0;  ///< dB
    double pad = 0.0;   ///< seconds of silence inside the commercial at each end
};
int RunMakeSample(const SampleOptions& options, std::ostream& out, std::ostream& err);

/// The station's fields to change (UTF-8); an empty optional leaves a field as it is.
struct StationFields {
    std::optional<std::string> code;
    std::optional<std::string> comment;
    std::optional<std::string> remarks;
};

struct SetOptions {
    std::string file;
    std::string target;
    StationFields fields;
};
int RunSet(const SetOptions& options, std::ostream& out, std::ostream& err);

struct ExportOptions {
    std::string file;
    std::string output;
};
int RunExportCm(const ExportOptions& options, std::ostream& out, std::ostream& err);

struct ImportOptions {
    std::string file;
    std::string input;
    std::string scope;  ///< "station", "agency" or "production"
    std::string target;
};
int RunImportCm(const ImportOptions& options, std::ostream& out, std::ostream& err);

struct ExtractOptions {
    std::string file;
    std::string name;  ///< UTF-8
    std::string destination;
    bool literal = false;  ///< `name` is the stored document's name, never a path on disk
};
int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err);

struct ListOptions {
    std::string folder;
    std::string csv;          ///< CP932 file to write; empty: the list on stdout in UTF-8
    std::optional<int> code;  ///< print the rows as the viewer shows them, with this code item (0..3)
};
int RunList(const ListOptions& options, std::ostream& out, std::ostream& err);

struct CheckOptions {
    std::vector<std::string> paths;  ///< files and folders, in the order to report them
    bool json = false;
    std::string rules;      ///< rules file; empty: the default rules
    std::string today;      ///< YYYY/MM/DD; empty: today
    int jobs = 0;           ///< files checked at once; 0: the number of cores
    bool progress = false;  ///< show a progress bar on `err` when more than one file is checked
    /// Keep the measured facts in the user's check cache and take them from there.
    bool cache = false;
};
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace keld::cli
