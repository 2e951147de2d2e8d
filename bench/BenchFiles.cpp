// keld_bench_files FOLDER: writes the files the whole-process benchmarks
// measure into FOLDER (which must exist): stereo 48 kHz 16-bit samples of
// 60 s, 10 min and 23 min (sample60.wav, sample600.wav, sample1380.wav: each
// a commercial half a second shorter at both ends), and the folder list256/
// of 256 two-second samples to list.
#include <cstdio>
#include <filesystem>
#include <string>

#include "sample/SampleFile.h"

namespace {

bool Write(const std::string& path, double seconds)
{
    keld::sample::SampleSpec spec;
    spec.output = path;
    spec.seconds = seconds;
    spec.maxSeconds = seconds;
    spec.channels = 2;
    spec.rate = 48000;
    const keld::sample::SampleResult result = keld::sample::WriteSampleFile(spec);
    if (result.status != keld::sample::SampleStatus::Written) {
        std::fprintf(stderr, "keld_bench_files: %s: %s\n", path.c_str(), result.message.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keld_bench_files FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path list = folder / "list256";
    std::error_code error;
    std::filesystem::create_directories(list, error);
    bool ok = !error && Write((folder / "sample60.wav").string(), 59) && Write((folder / "sample600.wav").string(), 599)
              && Write((folder / "sample1380.wav").string(), 1379);
    char name[32];
    for (int i = 1; ok && i <= 256; ++i) {
        std::snprintf(name, sizeof name, "cm%03d.wav", i);
        ok = Write((list / name).string(), 1);
    }
    return ok ? 0 : 1;
}
