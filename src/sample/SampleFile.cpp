#include "sample/SampleFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ChunkIds.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "model/FourCC.h"
#include "model/KeldFile.h"
#include "model/RiffWriter.h"
#include "model/WorkFile.h"

namespace keld::sample {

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

/// One field of the bext data.
struct BextField {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
};

/// The bext fields that a sample fills, in the order of the data.
constexpr std::array<BextField, 6> kBextFields = {{
    {"Description", 0, kDescriptionSize},
    {"Originator", 256, 32},
    {"OriginationDate", 320, 10},
    {"OriginationTime", 330, 8},
    {"Version", 346, 2},
    {"CodingHistory", 602, 256},
}};
static_assert(kBextFields.back().offset + kBextFields.back().width == kBextSize);

/// The bext field named `name`; a name missing from the table does not compile.
consteval BextField BextFieldNamed(std::string_view name)
{
    for (const BextField& field : kBextFields) {
        if (field.name == name) {
            return field;
        }
    }
    throw "no bext field of this name";
}

using BextImage = std::array<std::uint8_t, kBextSize>;

std::span<std::uint8_t> BextBytes(BextImage& bext, const BextField& field)
{
    return std::span(bext).subspan(field.offset, field.width);
}

struct Cue {
    std::uint32_t id;
    std::string label;  // CP932
    std::uint32_t offset;
};

struct Document {
    std::string name;  // CP932
    std::vector<std::uint8_t> bytes;
};

/// Sample frames: half a second of lead-in, the commercial, half a second of tail.
struct Timeline {
    std::uint64_t leadIn = 0;
    std::uint64_t program = 0;
    std::uint64_t total = 0;
};

/// What the steps build before the file is written.
struct SampleParts {
    Timeline timeline;
    CmRecordImage record{};
    BextImage bext{};
    std::vector<Cue> cues;  ///< the marks, the cues the request names, the document anchors
    std::vector<Document> documents;
};

/// Why a step stops the writing; nothing when it passes.
using Stop = std::optional<SampleResult>;

SampleResult Refused(std::string message)
{
    return {SampleStatus::Refused, std::move(message)};
}

SampleResult Failed(std::string message)
{
    return {SampleStatus::Failed, std::move(message)};
}

bool HasBext(SampleKind kind)
{
    return kind == SampleKind::CmFile || kind == SampleKind::KeldWithoutRecord;
}

bool HasRecord(SampleKind kind)
{
    return kind == SampleKind::CmFile;
}

bool HasMarks(SampleKind kind)
{
    return kind != SampleKind::PlainWave;
}

/// Thrown when the CP932 conversion could not be started; `WriteSampleFile`
/// returns it as its Failed result before anything is written.
class ConversionNotStarted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// `utf8` in CP932; nothing when it has no CP932 form.
std::optional<std::string> ToCp932(std::string_view utf8)
{
    std::optional<std::string> text = cp932::FromUtf8(utf8);
    if (const std::optional<std::string> reason = cp932::StartFailure()) {
        throw ConversionNotStarted("the text conversion (CP932) could not be started: " + *reason);
    }
    return text;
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

/// One eighth note of a jingle: C, A minor, F, G, two seconds each, with a
/// bass; `count` frames from frame `first` of the interleaved `samples`.
void SynthesizeJingle(std::vector<std::int16_t>& samples, unsigned channels, std::uint32_t rate, std::uint64_t first,
                      std::uint64_t count, double level)
{
    constexpr double kChords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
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
        const double melody =
            envelope
            * (std::sin(kTwoPi * melodyFrequency * t) + 0.5 * std::sin(kTwoPi * 2 * melodyFrequency * t)
               + 0.25 * std::sin(kTwoPi * 3 * melodyFrequency * t));
        const double inBeat = t - std::floor(t / 0.5) * 0.5;
        const double bass =
            std::min(1.0, inBeat / 0.005) * std::exp(-inBeat / 0.3) * std::sin(kTwoPi * chord[0] / 2 * t);
        double gain = 1.0;
        if (static_cast<double>(n) < fadeIn) {
            gain = static_cast<double>(n) / fadeIn;
        } else if (static_cast<double>(count - n) < fadeOut) {
            gain = static_cast<double>(count - n) / fadeOut;
        }
        const double left = level * gain * (0.30 * melody + 0.20 * bass);
        const double right = level * gain * (0.18 * melody + 0.32 * bass);
        auto toSample = [](double v) {
            return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        };
        const std::uint64_t frame = first + n;
        if (channels == 2) {
            samples[2 * frame] = toSample(left);
            samples[2 * frame + 1] = toSample(right);
        } else {
            samples[frame] = toSample((left + right) / 2);
        }
    }
}

// ---- The steps, in the order WriteSampleFile takes them ---------------------

/// The numbers of the request.
Stop CheckShape(const SampleSpec& spec)
{
    if (!(spec.seconds > 0 && spec.seconds <= spec.maxSeconds)) {
        return Refused("--seconds must lie above 0 and at most " + std::to_string(std::lround(spec.maxSeconds)));
    }
    if (!(spec.padSeconds >= 0 && 2 * spec.padSeconds < spec.seconds)) {
        return Refused("--pad must lie from 0 to less than half of --seconds");
    }
    if (!(spec.gainDb >= -60 && spec.gainDb <= 6)) {
        return Refused("--gain must lie from -60 to 6");
    }
    if (spec.rate < 8000 || spec.rate > 192000) {
        return Refused("--rate must lie from 8000 to 192000");
    }
    if (spec.channels != 1 && spec.channels != 2) {
        return Refused("--channels must be 1 or 2");
    }
    if (spec.kind != SampleKind::CmFile && spec.kind != SampleKind::KeldWithoutRecord
        && spec.kind != SampleKind::PlainWave) {
        return Refused("--kind must be 1, 2 or 3");
    }
    return std::nullopt;
}

Timeline TimelineOf(const SampleSpec& spec)
{
    Timeline timeline;
    timeline.leadIn = spec.rate / 2;
    timeline.program = static_cast<std::uint64_t>(std::llround(spec.seconds * spec.rate));
    timeline.total = timeline.leadIn + timeline.program + timeline.leadIn;
    return timeline;
}

/// Stores `utf8` as the field `name`: a CM record field, Version or Remarks.
Stop StoreText(std::string_view name, std::string_view utf8, SampleParts& parts)
{
    const std::optional<std::string> text = ToCp932(utf8);
    if (!text) {
        return Refused("the text of " + std::string(name) + " cannot be written in CP932");
    }
    // A text cut at the field's end could split a double-byte character.
    auto tooLong = [&](std::size_t width) {
        return Refused("the text of " + std::string(name) + " takes " + std::to_string(text->size())
                       + " bytes in CP932; the field holds " + std::to_string(width));
    };
    if (name == "Remarks") {
        constexpr BextField description = BextFieldNamed("Description");
        if (text->size() > description.width) {
            return tooLong(description.width);
        }
        StoreField(BextBytes(parts.bext, description), *text);
    } else if (name == "Version") {
        char* end = nullptr;
        const unsigned long version = std::strtoul(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || version > 65535) {
            return Refused("Version must be a number from 0 to 65535");
        }
        SetCmVersion(parts.record, static_cast<std::uint16_t>(version));
    } else if (const auto field = FindCmField(name)) {
        if (text->size() > field->Width) {
            return tooLong(field->Width);
        }
        StoreField(CmFieldBytes(parts.record, *field), *text);
    } else {
        return Refused("unknown field " + std::string(name));
    }
    return std::nullopt;
}

/// The sample's own record and its nominal length, then the fields the request names.
Stop StoreTexts(const SampleSpec& spec, SampleParts& parts)
{
    SetCmVersion(parts.record, 100);
    for (const auto& [name, text] : kDefaultFields) {
        StoreText(name, text, parts);
    }
    StoreText("CMLength", SecondsText(spec.seconds, FindCmField("CMLength")->Width), parts);
    for (const std::string& assignment : spec.fields) {
        std::string name;
        std::string value;
        if (!SplitAssignment(assignment, name, value)) {
            return Refused("--field takes NAME=TEXT, not " + assignment);
        }
        if ((name == "Remarks" && !HasBext(spec.kind)) || (name != "Remarks" && !HasRecord(spec.kind))) {
            return Refused("--field " + name + " cannot be stored in a file of kind "
                           + std::to_string(static_cast<int>(spec.kind)));
        }
        if (Stop stop = StoreText(name, value, parts)) {
            return stop;
        }
    }
    return std::nullopt;
}

Stop CheckFileSize(const SampleSpec& spec, const Timeline& timeline)
{
    const std::uint64_t dataBytes = timeline.total * 2 * spec.channels;
    // A megabyte is left for the other chunks.
    if (dataBytes + (1U << 20) > kMaxRiffSize) {
        return Refused("the sample would exceed the largest file size of 256 MiB");
    }
    return std::nullopt;
}

/// The four marks, then the cues the request names: a label that is already there
/// moves that cue.
Stop PlaceCues(const SampleSpec& spec, SampleParts& parts)
{
    const Timeline& timeline = parts.timeline;
    if (HasMarks(spec.kind)) {
        parts.cues = {{1, "BC$START", 0},
                      {2, "BC$STANDBY", static_cast<std::uint32_t>(timeline.leadIn)},
                      {3, "BC$END", static_cast<std::uint32_t>(timeline.leadIn + timeline.program)},
                      {4, "BC$STOP", static_cast<std::uint32_t>(timeline.total)}};
    }
    std::uint32_t nextId = 5;
    for (const std::string& assignment : spec.cues) {
        std::string label;
        std::string frames;
        char* end = nullptr;
        if (!SplitAssignment(assignment, label, frames)) {
            return Refused("--cue takes LABEL=FRAMES, not " + assignment);
        }
        const unsigned long long offset = std::strtoull(frames.c_str(), &end, 10);
        const std::optional<std::string> labelText = ToCp932(label);
        // Digits only: strtoull would take "-4294967295" as 1.
        const bool digits = !frames.empty() && frames.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || *end != '\0' || offset > UINT32_MAX || !labelText) {
            return Refused("--cue takes a CP932 label and a frame count, not " + assignment);
        }
        auto same = std::find_if(parts.cues.begin(), parts.cues.end(),
                                 [&](const Cue& cue) { return cp932::EqualsNoCase(cue.label, *labelText); });
        if (same != parts.cues.end()) {
            same->offset = static_cast<std::uint32_t>(offset);
        } else {
            parts.cues.push_back({nextId++, *labelText, static_cast<std::uint32_t>(offset)});
        }
    }
    return std::nullopt;
}

/// The documents of the request, each under its file's name.
Stop ReadDocuments(const SampleSpec& spec, SampleParts& parts)
{
    for (const SampleDocument& source : spec.documents) {
        const bool pdf = source.kind == kPdfDocument;
        if (!pdf && source.kind != kCsvDocument) {
            return Refused("only PDF and CSV documents can be attached, not " + source.path);
        }
        Document document;
        const std::optional<std::string> name = ToCp932(NameOf(source.path));
        if (!name || name->empty() || name->size() >= kDocumentNameSize) {
            return Refused("the document name of " + source.path + " cannot be stored");
        }
        // Readers know a document's kind by its name alone.
        if (DocumentKindOf(*name) != source.kind) {
            return Refused(std::string(pdf ? "--pdf" : "--csv") + " takes a file named *." + (pdf ? "pdf" : "csv")
                           + ", not " + source.path);
        }
        document.name = *name;
        if (!ReadWholeFile(source.path, document.bytes)) {
            return Failed("cannot read " + source.path);
        }
        parts.documents.push_back(std::move(document));
    }
    if (parts.documents.size() > 9) {
        return Refused("at most 9 documents can be attached");
    }
    return std::nullopt;
}

/// One cue per document, after all others: "NOTn" labelled "BC$NOTEn".
void AnchorDocuments(SampleParts& parts)
{
    for (std::size_t n = 0; n < parts.documents.size(); ++n) {
        const char digit = static_cast<char>('1' + n);
        const FourCC id = kNoteCueIdBase + (static_cast<FourCC>(n + 1) << 24);  // N, O, T, digit
        parts.cues.push_back({id, std::string("BC$NOTE") + digit, 0});
    }
}

/// The originator, the record's creation date, a time, version 1 and the
/// coding history (the remarks are stored with the record's texts).
void FillBext(const SampleSpec& spec, SampleParts& parts)
{
    std::string date = CmFieldText(parts.record, "CreationDate");
    std::replace(date.begin(), date.end(), '/', '-');
    const std::pair<BextField, std::string> texts[] = {
        {BextFieldNamed("Originator"), "KELD sample"},
        {BextFieldNamed("OriginationDate"), date},
        {BextFieldNamed("OriginationTime"), "10:00:00"},
        {BextFieldNamed("CodingHistory"), "A=PCM,F=" + std::to_string(spec.rate) + ",W=16,M="
                                              + (spec.channels == 2 ? "stereo" : "mono") + ",T=keld make-sample\r\n"},
    };
    for (const auto& [field, text] : texts) {
        StoreField(BextBytes(parts.bext, field), text);
    }
    WriteLE16(BextBytes(parts.bext, BextFieldNamed("Version")).data(), 1);
}

/// Silence, the jingle, silence: 16-bit little-endian, channels interleaved.
std::vector<std::uint8_t> PcmBytes(const SampleSpec& spec, const Timeline& timeline)
{
    std::vector<std::int16_t> samples(timeline.total * spec.channels, 0);
    const auto pad = static_cast<std::uint64_t>(std::llround(spec.padSeconds * spec.rate));
    SynthesizeJingle(samples, spec.channels, spec.rate, timeline.leadIn + pad, timeline.program - 2 * pad,
                     std::pow(10.0, spec.gainDb / 20.0));
    std::vector<std::uint8_t> pcm(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        WriteLE16(pcm.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    return pcm;
}

// ---- Chunks -------------------------------------------------------------------

void WriteChunk(RiffWriter& writer, FourCC id, std::span<const std::uint8_t> bytes)
{
    writer.BeginChunk(id);
    writer.Write(bytes.data(), bytes.size());
    writer.EndChunk();
}

void WriteFormat(RiffWriter& writer, const SampleSpec& spec)
{
    const auto blockAlign = static_cast<std::uint16_t>(2 * spec.channels);
    writer.BeginChunk(kFmtId);
    writer.WriteU16(1);
    writer.WriteU16(static_cast<std::uint16_t>(spec.channels));
    writer.WriteU32(spec.rate);
    writer.WriteU32(spec.rate * blockAlign);
    writer.WriteU16(blockAlign);
    writer.WriteU16(16);
    writer.EndChunk();
}

void WriteCuePoints(RiffWriter& writer, const std::vector<Cue>& cues)
{
    writer.BeginChunk(kCueId);
    writer.WriteU32(static_cast<std::uint32_t>(cues.size()));
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const CuePointRecord point{cues[i].id, static_cast<std::uint32_t>(i), kDataId, 0, 0, cues[i].offset};
        std::uint8_t bytes[CuePointRecord::kSize];
        point.ToBytes(bytes);
        writer.Write(bytes, sizeof bytes);
    }
    writer.EndChunk();
}

/// The play list of the four marks (empty without them): each lasts until the next.
void WritePlayList(RiffWriter& writer, const std::vector<Cue>& cues, bool marks)
{
    const std::size_t count = marks ? 4 : 0;
    writer.BeginChunk(kPlstId);
    writer.WriteU32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t next = i + 1 < count ? cues[i + 1].offset : cues[i].offset;
        const PlayEntryRecord entry{cues[i].id, next >= cues[i].offset ? next - cues[i].offset : 0, 1};
        std::uint8_t bytes[PlayEntryRecord::kSize];
        entry.ToBytes(bytes);
        writer.Write(bytes, sizeof bytes);
    }
    writer.EndChunk();
}

/// The label of every cue, then each document behind its anchor cue (the last ones).
void WriteAssociatedData(RiffWriter& writer, const std::vector<Cue>& cues, const std::vector<Document>& documents)
{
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

/// The file: bext, fmt, data, cmcd, then cue, plst and the associated data.
SampleResult WriteRiff(const SampleSpec& spec, const SampleParts& parts, const std::vector<std::uint8_t>& pcm)
{
    // Written beside the target and renamed over it, so that an old file stays whole until the new one is.
    WorkFile work(spec.output);
    if (!work.Ok()) {
        return Failed("cannot create " + spec.output);
    }
    RiffWriter writer(work.Fd(), RiffWriter::Mode::Create);
    if (!writer.Ok()) {
        return Failed("cannot create " + spec.output);
    }
    writer.BeginList(kRiffId, kWaveForm);
    if (HasBext(spec.kind)) {
        WriteChunk(writer, kBextId, parts.bext);
    }
    WriteFormat(writer, spec);
    WriteChunk(writer, kDataId, pcm);
    if (HasRecord(spec.kind)) {
        WriteChunk(writer, kCmcdId, parts.record);
    }
    if (!parts.cues.empty()) {
        WriteCuePoints(writer, parts.cues);
        WritePlayList(writer, parts.cues, HasMarks(spec.kind));
        WriteAssociatedData(writer, parts.cues, parts.documents);
    }
    if (!writer.Close() || !work.Finish() || !work.Install()) {
        return Failed("cannot write " + spec.output);
    }
    return {};
}

SampleResult WriteSample(const SampleSpec& spec)
{
    if (Stop refusal = CheckShape(spec)) {
        return *refusal;
    }
    SampleParts parts;
    parts.timeline = TimelineOf(spec);
    Stop stop = StoreTexts(spec, parts);
    if (!stop) {
        stop = CheckFileSize(spec, parts.timeline);
    }
    if (!stop) {
        stop = PlaceCues(spec, parts);
    }
    if (!stop) {
        stop = ReadDocuments(spec, parts);
    }
    if (stop) {
        return *stop;
    }
    AnchorDocuments(parts);
    if (HasBext(spec.kind)) {
        FillBext(spec, parts);
    }
    return WriteRiff(spec, parts, PcmBytes(spec, parts.timeline));
}

}  // namespace

SampleResult WriteSampleFile(const SampleSpec& spec)
{
    try {
        return WriteSample(spec);
    } catch (const ConversionNotStarted& e) {
        return Failed(e.what());
    }
}

}  // namespace keld::sample
