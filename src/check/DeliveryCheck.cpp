/*
 * Checks one delivery file end to end. CheckDeliveryFile opens the path once and turns the
 * descriptor into an opener. CheckDeliverySource wraps that opener so every source it hands out
 * reports short reads into one shared flag. The file is loaded through the model with a prompt
 * that never waits and keeps the first refusal. FileFacts then gathers format, marks, span and
 * record; MeasureSpan measures the span when the format allows it, and FileFacts runs again with
 * the figures before Judge applies the rules. The report is marked incomplete after a short read,
 * an unfinished measurement or a stop.
 */
#include "check/DeliveryCheck.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "check/SpanMeasure.h"
#include "model/ByteSource.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"

namespace keld::check {

namespace {

/// Keeps the first message the model shows while loading: why a file was
/// refused.
class FirstMessage final : public UserPrompt {
public:
    // Information messages are passed over, so the kept text is the first warning or error.
    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override
    {
        if (text.empty() && kind != Kind::Information) {
            text = textUtf8;
        }
        // Answers No to a yes/no question and OK to anything else, so loading goes on without a
        // person.
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }

    std::string text;
};

std::string Field(const KeldFile& file, std::string_view name)
{
    // The record keeps its fields in CP932; the facts hold them as UTF-8.
    return cp932::ToUtf8(CmFieldText(file.Summary.CmRecord, name));
}

/// A byte source that notes a read that gave fewer bytes than its source
/// holds there: a read error, or a file cut while it is read.
class ShortReadWatch final : public ByteSource {
public:
    ShortReadWatch(std::unique_ptr<ByteSource> source, std::shared_ptr<std::atomic<bool>> shortRead)
        : source_(std::move(source)), shortRead_(std::move(shortRead))
    {
    }

    std::uint64_t Size() const override { return source_->Size(); }
    int Descriptor() const override { return source_->Descriptor(); }

    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        const std::size_t got = source_->ReadAt(offset, destination, count);
        // Bytes the source holds at this offset: with Size 1000, offset 990 and count 64 this
        // gives 10. A read of 10 is whole, a read of 4 is short, and a read at or past the end
        // expects nothing.
        const std::uint64_t held = offset < Size() ? std::min<std::uint64_t>(count, Size() - offset) : 0;
        if (got < held) {
            // The flag is shared by every source the opener gives, and it is atomic because the
            // measurement may read on more than one thread.
            shortRead_->store(true);
        }
        return got;
    }

private:
    std::unique_ptr<ByteSource> source_;
    std::shared_ptr<std::atomic<bool>> shortRead_;
};

}  // namespace

Facts FileFacts(const KeldFile& file, std::uint64_t sourceSize, const SpanMeasurement* measured)
{
    Facts facts;
    const KeldSummary& summary = file.Summary;
    facts.format = summary.Format;
    // Data bytes actually in the source: with DataSize 1000, position 44 and source size 544, 500
    // are present. A position of 0, or one past the end, counts as none.
    const std::uint64_t present = summary.DataPosition == 0 || summary.DataPosition > sourceSize
                                      ? 0
                                      : std::min<std::uint64_t>(summary.DataSize, sourceSize - summary.DataPosition);
    // Whole frames only; a BlockAlign of 0 gives no frames instead of dividing by zero.
    facts.dataFrames = summary.Format.BlockAlign == 0 ? 0 : present / summary.Format.BlockAlign;
    facts.audioIncomplete = present < summary.DataSize;
    facts.start = file.StartOffset();
    facts.standby = file.StandbyOffset();
    facts.end = file.EndOffset();
    facts.stop = file.StopOffset();
    // With standby 48000, end 1488000 and 1500000 data frames, the span runs from 48000 to
    // 1488000; move end past the data and the whole data chunk is measured instead.
    facts.spanFromMarks = facts.standby != kNoOffset && facts.end != kNoOffset && facts.standby < facts.end
                          && facts.end <= facts.dataFrames;
    facts.spanFrom = facts.spanFromMarks ? facts.standby : 0;
    facts.spanTo = facts.spanFromMarks ? facts.end : facts.dataFrames;

    // Without the record flag, the record's text fields stay empty.
    facts.hasRecord = (summary.Flags & kHasCmRecord) != 0;
    if (facts.hasRecord) {
        facts.advertiser = Field(file, "ClientName");
        facts.title = Field(file, "CMTitle");
        facts.cmLength = Field(file, "CMLength");
        facts.commonCode = Field(file, "CommonCode");
        facts.expiry = Field(file, "Limitation");
    }
    // Without a measurement, the loudness and silence figures keep the Facts defaults.
    if (measured != nullptr) {
        facts.loudness = measured->loudness;
        facts.headFrames = measured->headFrames;
        facts.tailFrames = measured->tailFrames;
        // Cut data and an unfinished measurement both count as incomplete audio.
        facts.audioIncomplete = facts.audioIncomplete || !measured->complete;
    }
    return facts;
}

KeldFile::SourceOpener DescriptorOpener(int fd, std::string openError, SourceFilter filter)
{
    return [fd, openError = std::move(openError), filter = std::move(filter)](std::string* error) {
        // Each call duplicates the descriptor, so each source owns its own and the caller's copy
        // stays open.
        std::unique_ptr<ByteSource> source = fd >= 0 ? DescriptorSource(DuplicateFd(fd)) : nullptr;
        // An invalid descriptor reports the open's reason; a failed duplicate or source reports
        // errno.
        if (!source) {
            if (error != nullptr) {
                *error = fd >= 0 ? std::strerror(errno) : openError;
            }
            return source;
        }
        // The filter only ever sees a source that exists.
        return filter ? filter(std::move(source)) : std::move(source);
    };
}

DeliveryReport CheckDeliveryFile(const std::string& path, const RuleSet& rules, CheckDate today, bool leftOutOfList,
                                 unsigned threads, const std::stop_token& stop)
{
    // Opened once as every input is (a FIFO or a device is refused); the
    // loading and the measurement read it through their own descriptors.
    std::string error;
    // The opener captures only the descriptor's number; fd stays open until this call returns,
    // which covers every use of the opener.
    const UniqueFd fd = OpenRegularFile(path, &error);
    return CheckDeliverySource(path, DescriptorOpener(fd.Get(), error), rules, today, leftOutOfList, threads, stop);
}

DeliveryReport CheckDeliverySource(const std::string& path, const KeldFile::SourceOpener& open, const RuleSet& rules,
                                   CheckDate today, bool leftOutOfList, unsigned threads, const std::stop_token& stop)
{
    DeliveryReport report;
    report.path = path;
    report.fileName = std::filesystem::path(path).filename().string();
    // Shared ownership keeps the flag alive as long as any watched source holds it.
    const auto shortRead = std::make_shared<std::atomic<bool>>(false);
    const KeldFile::SourceOpener watched = [&open, shortRead](std::string* error) -> std::unique_ptr<ByteSource> {
        std::unique_ptr<ByteSource> source = open(error);
        if (!source) {
            return nullptr;
        }
        return std::make_unique<ShortReadWatch>(std::move(source), shortRead);
    };
    FirstMessage prompt;
    std::string error;
    // Loading reads through its own watched sources, so a short read there is caught as well.
    const std::unique_ptr<KeldFile> file = LoadKeldFile(path, prompt, &error, nullptr, watched);
    // A separate source for the measurement, opened only once loading has succeeded.
    std::unique_ptr<ByteSource> source = file ? watched(&error) : nullptr;
    Facts& facts = report.facts;
    if (!source) {
        // The opener's error comes first, then the first refusal the model showed, then a fixed
        // refusal text.
        facts.unreadable = !error.empty() ? error : !prompt.text.empty() ? prompt.text : "読み込みを拒否されました";
    } else {
        // This first pass, without figures, gives the format and the span that MeasureSpan needs.
        facts = FileFacts(*file, source->Size(), nullptr);
        if (CanMeasure(facts.format)) {
            const SpanMeasurement measured =
                MeasureSpan(*source, file->Summary.DataPosition, facts.format, facts.spanFrom, facts.spanTo,
                            rules.silenceThreshold, threads, stop);
            // Recomputes all the facts with the figures, which also folds the measurement's
            // completeness into audioIncomplete.
            facts = FileFacts(*file, source->Size(), &measured);
            // A format that cannot be measured leaves completeness to the checks below.
            report.complete = measured.complete;
        }
    }
    // Read only after every read has ended, so every short read has already been noted.
    report.complete = report.complete && !shortRead->load() && !stop.stop_requested();
    // Set after FileFacts, which replaces the whole facts each time it is called.
    facts.leftOutOfList = leftOutOfList;
    report.judgement = Judge(facts, rules, today);
    return report;
}

}  // namespace keld::check
