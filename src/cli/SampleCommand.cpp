// keld make-sample: writes a realistic KELD file for demos and trials.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ChunkIds.h"
#include "CliText.h"
#include "CmRecordLayout.h"
#include "Commands.h"
#include "Cp932.h"
#include "FileSystem.h"
#include "OutputTarget.h"
#include "RiffWriter.h"
#include "TBWFChunck.h"

namespace keld::cli {

namespace {

/// The record of a sample commercial (UTF-8; stored as CP932).
constexpr std::pair<std::string_view, std::string_view> kDefaultFields[] = {
    {"ProductionCode", "PC-2026-0412"},
    {"ItemNumber", "MNT-OD15"},
    {"CommonCode", "MNTF2026OD0001"},
    {"CreationDate", "2026/12/01"},
    {"ClientName", "みなと食品株式会社"},
    {"AdCompany", "青空広告社"},
    {"Production", "ひかり企画"},
    {"RecordingStudio", "第一録音スタジオ"},
    {"CMTitle", "みなとのおでん　冬の新商品"},
    {"Limitation", "2027/03/31"},
    {"RSComment", "ナレーション差し替え済み（12/01）"},
    {"ADComment", "12月15日より放送開始"},
};

struct Cue {
    std::uint32_t id;
    std::string label;  // CP932
    std::uint32_t offset;
};

struct Document {
    std::string name;  // CP932
    std::vector<std::uint8_t> bytes;
};

struct SampleError {
    int code;
    std::string message;
};

/// One eighth note of a jingle: C, A minor, F, G, two seconds each, with a bass.
void SynthesizeProgram(std::vector<std::int16_t>& samples, unsigned channels, std::uint32_t rate,
                       std::uint64_t first, std::uint64_t count)
{
    constexpr double kChords[4][3] = {{261.63, 329.63, 392.00},
                                      {220.00, 261.63, 329.63},
                                      {174.61, 220.00, 261.63},
                                      {196.00, 246.94, 293.66}};
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double fadeIn = 0.05 * rate;
    const double fadeOut = 0.3 * rate;
    for (std::uint64_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        const auto step = static_cast<std::uint64_t>(t / 0.25);  // eighth notes at 120 bpm
        const double inNote = t - static_cast<double>(step) * 0.25;
        const auto* chord = kChords[(step / 8) % 4];
        const double melodyFrequency = chord[step % 3] * ((step % 8) >= 4 ? 2.0 : 1.0);
        const double envelope = std::min(1.0, inNote / 0.005) * std::exp(-inNote / 0.12);
        const double melody = envelope
            * (std::sin(kTwoPi * melodyFrequency * t) + 0.5 * std::sin(kTwoPi * 2 * melodyFrequency * t)
               + 0.25 * std::sin(kTwoPi * 3 * melodyFrequency * t));
        const double inBeat = t - std::floor(t / 0.5) * 0.5;
        const double bass = std::min(1.0, inBeat / 0.005) * std::exp(-inBeat / 0.3) * std::sin(kTwoPi * chord[0] / 2 * t);
        double gain = 1.0;
        if (static_cast<double>(n) < fadeIn) {
            gain = static_cast<double>(n) / fadeIn;
        } else if (static_cast<double>(count - n) < fadeOut) {
            gain = static_cast<double>(count - n) / fadeOut;
        }
        const double left = gain * (0.30 * melody + 0.20 * bass);
        const double right = gain * (0.18 * melody + 0.32 * bass);
        auto toSample = [](double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)); };
        const std::uint64_t frame = first + n;
        if (channels == 2) {
            samples[2 * frame] = toSample(left);
            samples[2 * frame + 1] = toSample(right);
        } else {
            samples[frame] = toSample((left + right) / 2);
        }
    }
}

std::optional<std::string> ToCp932(std::string_view utf8)
{
    return Cp932(utf8);
}

/// Splits "NAME=VALUE" at the first '='.
bool SplitAssignment(const std::string& text, std::string& name, std::string& value)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        return false;
    }
    name = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

/// The nominal length for a field of `width` bytes: the seconds rounded to
/// as many of the three decimals (milliseconds) as fit, without trailing zeros.
std::string SecondsText(double seconds, std::size_t width)
{
    std::string text;
    for (int decimals = 3; decimals >= 0; --decimals) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
        text = buffer;
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') {
                text.pop_back();
            }
        }
        if (text.size() <= width) {
            break;
        }
    }
    return text;
}

}  // namespace

int RunMakeSample(const SampleOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    // Messages name the user's paths and texts: printable.
    auto fail = [&err](int code, const std::string& message) {
        err << "error: " << Printable(message) << '\n';
        return code;
    };
    if (!FileTargetOrReport(options.output, err)) {
        return kExitFailed;
    }
    if (!(options.seconds > 0 && options.seconds <= 600)) {
        return fail(kExitUsage, "--seconds must lie above 0 and at most 600");
    }
    if (options.rate < 8000 || options.rate > 192000) {
        return fail(kExitUsage, "--rate must lie from 8000 to 192000");
    }
    const bool hasBext = options.kind == 1 || options.kind == 2;
    const bool hasRecord = options.kind == 1;

    // The record and the remarks.
    std::array<std::uint8_t, kCmRecordSize> record{};
    std::array<std::uint8_t, kBextSize> bext{};
    SetCmVersion(record, 100);
    auto storeText = [&](std::string_view name, std::string_view utf8) -> std::optional<SampleError> {
        const std::optional<std::string> text = ToCp932(utf8);
        if (!text) {
            return SampleError{kExitUsage, "the text of " + std::string(name) + " cannot be written in CP932"};
        }
        // A text cut at the field's end could split a double-byte character.
        auto tooLong = [&](std::size_t width) {
            return SampleError{kExitUsage, "the text of " + std::string(name) + " takes " + std::to_string(text->size())
                                               + " bytes in CP932; the field holds " + std::to_string(width)};
        };
        if (name == "Remarks") {
            if (text->size() > kDescriptionSize) {
                return tooLong(kDescriptionSize);
            }
            StoreField(std::span(bext).first(kDescriptionSize), *text);
        } else if (name == "Version") {
            char* end = nullptr;
            const unsigned long version = std::strtoul(text->c_str(), &end, 10);
            if (text->empty() || *end != '\0' || version > 65535) {
                return SampleError{kExitUsage, "Version must be a number from 0 to 65535"};
            }
            SetCmVersion(record, static_cast<std::uint16_t>(version));
        } else if (const auto field = FindCmField(name)) {
            if (text->size() > field->Width) {
                return tooLong(field->Width);
            }
            StoreField(CmFieldBytes(record, *field), *text);
        } else {
            return SampleError{kExitUsage, "unknown field " + std::string(name)};
        }
        return std::nullopt;
    };
    for (const auto& [name, text] : kDefaultFields) {
        storeText(name, text);
    }
    storeText("CMLength", SecondsText(options.seconds, FindCmField("CMLength")->Width));
    for (const std::string& assignment : options.fields) {
        std::string name;
        std::string value;
        if (!SplitAssignment(assignment, name, value)) {
            return fail(kExitUsage, "--field takes NAME=TEXT, not " + assignment);
        }
        if ((name == "Remarks" && !hasBext) || (name != "Remarks" && !hasRecord)) {
            return fail(kExitUsage, "--field " + name + " cannot be stored in a file of kind " + std::to_string(options.kind));
        }
        if (const auto error = storeText(name, value)) {
            return fail(error->code, error->message);
        }
    }

    // Audio: half a second of lead-in, the commercial, half a second of tail.
    const std::uint32_t rate = options.rate;
    const auto leadIn = static_cast<std::uint64_t>(rate / 2);
    const auto programFrames = static_cast<std::uint64_t>(std::llround(options.seconds * rate));
    const std::uint64_t totalFrames = leadIn + programFrames + leadIn;
    const std::uint64_t dataBytes = totalFrames * 2 * options.channels;
    if (dataBytes + (1U << 20) > kMaxRiffSize) {
        return fail(kExitUsage, "the sample would exceed the largest file size of 256 MiB");
    }

    // Cue points: the four marks, then the --cue ones, then the document anchors.
    const bool defaultMarks = options.kind != 3;
    std::vector<Cue> cues;
    if (defaultMarks) {
        cues = {{1, "BC$START", 0},
                {2, "BC$STANDBY", static_cast<std::uint32_t>(leadIn)},
                {3, "BC$END", static_cast<std::uint32_t>(leadIn + programFrames)},
                {4, "BC$STOP", static_cast<std::uint32_t>(totalFrames)}};
    }
    std::uint32_t nextId = 5;
    for (const std::string& assignment : options.cues) {
        std::string label;
        std::string frames;
        char* end = nullptr;
        if (!SplitAssignment(assignment, label, frames)) {
            return fail(kExitUsage, "--cue takes LABEL=FRAMES, not " + assignment);
        }
        const unsigned long long offset = std::strtoull(frames.c_str(), &end, 10);
        const std::optional<std::string> labelText = ToCp932(label);
        // Digits only: strtoull would take "-4294967295" as 1.
        const bool digits = !frames.empty() && frames.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || *end != '\0' || offset > UINT32_MAX || !labelText) {
            return fail(kExitUsage, "--cue takes a CP932 label and a frame count, not " + assignment);
        }
        auto same = std::find_if(cues.begin(), cues.end(),
                                 [&](const Cue& cue) { return cp932::EqualsNoCase(cue.label, *labelText); });
        if (same != cues.end()) {
            same->offset = static_cast<std::uint32_t>(offset);
        } else {
            cues.push_back({nextId++, *labelText, static_cast<std::uint32_t>(offset)});
        }
    }
    std::vector<Document> documents;
    for (const auto& [list, kind] : {std::pair{&options.pdfs, kPdfDocument}, std::pair{&options.csvs, kCsvDocument}}) {
        for (const std::string& path : *list) {
            Document document;
            const std::optional<std::string> name = ToCp932(NameOf(path));
            if (!name || name->empty() || name->size() >= kDocumentNameSize) {
                return fail(kExitUsage, "the document name of " + path + " cannot be stored");
            }
            // Readers know a document's kind by its name alone.
            if (DocumentKindOf(*name) != kind) {
                return fail(kExitUsage, std::string(kind == kPdfDocument ? "--pdf" : "--csv") + " takes a file named *."
                                            + (kind == kPdfDocument ? "pdf" : "csv") + ", not " + path);
            }
            document.name = *name;
            if (!ReadWholeFile(path, document.bytes)) {
                return fail(kExitFailed, "cannot read " + path);
            }
            documents.push_back(std::move(document));
        }
    }
    if (documents.size() > 9) {
        return fail(kExitUsage, "at most 9 documents can be attached");
    }
    for (std::size_t n = 0; n < documents.size(); ++n) {
        const char digit = static_cast<char>('1' + n);
        const FourCC id = kNoteCueIdBase + (static_cast<FourCC>(n + 1) << 24);  // N, O, T, digit
        cues.push_back({id, std::string("BC$NOTE") + digit, 0});
    }

    std::vector<std::int16_t> samples(totalFrames * options.channels, 0);
    SynthesizeProgram(samples, options.channels, rate, leadIn, programFrames);

    // Broadcast extension: the remarks, an originator and the coding history.
    if (hasBext) {
        auto put = [&bext](std::size_t offset, std::size_t width, std::string_view text) {
            StoreField(std::span(bext).subspan(offset, width), text);
        };
        const std::string date = CmFieldText(record, "CreationDate");
        std::string isoDate = date;
        std::replace(isoDate.begin(), isoDate.end(), '/', '-');
        put(256, 32, "KELD sample");
        put(320, 10, isoDate);
        put(330, 8, "10:00:00");
        WriteLE16(bext.data() + 346, 1);
        put(602, 256, "A=PCM,F=" + std::to_string(rate) + ",W=16,M=" + (options.channels == 2 ? "stereo" : "mono")
                          + ",T=keld make-sample\r\n");
    }

    RiffWriter writer(options.output);
    if (!writer.Ok()) {
        return fail(kExitFailed, "cannot create " + options.output);
    }
    writer.BeginList(kRiffId, kWaveForm);
    if (hasBext) {
        writer.BeginChunk(kBextId);
        writer.Write(bext.data(), bext.size());
        writer.EndChunk();
    }
    writer.BeginChunk(kFmtId);
    const auto blockAlign = static_cast<std::uint16_t>(2 * options.channels);
    writer.WriteU16(1);
    writer.WriteU16(static_cast<std::uint16_t>(options.channels));
    writer.WriteU32(rate);
    writer.WriteU32(rate * blockAlign);
    writer.WriteU16(blockAlign);
    writer.WriteU16(16);
    writer.EndChunk();
    writer.BeginChunk(kDataId);
    std::vector<std::uint8_t> pcm(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        WriteLE16(pcm.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    writer.Write(pcm.data(), pcm.size());
    writer.EndChunk();
    if (hasRecord) {
        writer.BeginChunk(kCmcdId);
        writer.Write(record.data(), record.size());
        writer.EndChunk();
    }
    if (!cues.empty()) {
        writer.BeginChunk(kCueId);
        writer.WriteU32(static_cast<std::uint32_t>(cues.size()));
        for (std::size_t i = 0; i < cues.size(); ++i) {
            CuePointRecord point{cues[i].id, static_cast<std::uint32_t>(i), kDataId, 0, 0, cues[i].offset};
            std::uint8_t bytes[CuePointRecord::kSize];
            point.ToBytes(bytes);
            writer.Write(bytes, sizeof bytes);
        }
        writer.EndChunk();
        writer.BeginChunk(kPlstId);
        const std::size_t marks = defaultMarks ? 4 : 0;
        writer.WriteU32(static_cast<std::uint32_t>(marks));
        for (std::size_t i = 0; i < marks; ++i) {
            const std::uint32_t next = i + 1 < marks ? cues[i + 1].offset : cues[i].offset;
            PlayEntryRecord entry{cues[i].id, next >= cues[i].offset ? next - cues[i].offset : 0, 1};
            std::uint8_t bytes[PlayEntryRecord::kSize];
            entry.ToBytes(bytes);
            writer.Write(bytes, sizeof bytes);
        }
        writer.EndChunk();
        writer.BeginList(kListId, kAdtlId);
        for (const Cue& cue : cues) {
            writer.BeginChunk(kLablId);
            writer.WriteU32(cue.id);
            writer.Write(cue.label.c_str(), cue.label.size() + 1);
            writer.EndChunk();
        }
        const std::size_t firstAnchor = cues.size() - documents.size();
        for (std::size_t n = 0; n < documents.size(); ++n) {
            writer.BeginChunk(kFileId);
            writer.WriteU32(cues[firstAnchor + n].id);
            writer.WriteU32(0);
            writer.Write(documents[n].name.data(), documents[n].name.size());
            writer.Write("\r\n", 2);
            writer.Write(documents[n].bytes.data(), documents[n].bytes.size());
            writer.EndChunk();
        }
        writer.EndChunk();
    }
    if (!writer.Close()) {
        return fail(kExitFailed, "cannot write " + options.output);
    }
    return kExitOk;
}

}  // namespace keld::cli
