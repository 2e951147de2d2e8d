// What the benchmark programs share: their defaults, and the sample file they
// measure — 60 seconds of 48 kHz 16-bit stereo (a 59-second commercial plus
// half a second of lead-in and tail) in a private temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sample/SampleFile.h"

namespace keld::bench {

/// Makes a private temporary folder named after `prefix` in `folder` and
/// writes the 60-second sample into it as `path`; false with a message on
/// failure (`folder` is set once made, so that it can be removed).
inline bool WriteSampleFolder(const std::string& prefix, std::filesystem::path& folder, std::string& path)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "error: cannot create a temporary folder\n";
        return false;
    }
    folder = pattern;
    path = (folder / "sample60.wav").string();
    sample::SampleSpec spec;
    spec.output = path;
    spec.seconds = 59.0;
    spec.channels = 2;
    spec.rate = 48000;
    const sample::SampleResult result = sample::WriteSampleFile(spec);
    if (result.status != sample::SampleStatus::Written) {
        std::cerr << "error: cannot write the sample: " << result.message << '\n';
        return false;
    }
    return true;
}

/// Initialises Google Benchmark with the defaults of these benchmarks, which
/// the command line can override (a later flag wins): 15 repetitions, run in
/// random order so that a slow spell of the machine spreads over all
/// benchmarks instead of hitting one. False after an unknown argument.
inline bool InitializeBenchmarks(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions, interleaving};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

/// Removes `folder` and what it holds, if it was made.
inline void RemoveBenchFolder(const std::filesystem::path& folder)
{
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace keld::bench
