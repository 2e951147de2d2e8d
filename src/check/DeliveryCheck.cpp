#include "check/DeliveryCheck.h"

#include <algorithm>
#include <filesystem>

#include "check/SpanMeasure.h"
#include "model/ByteSource.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/KeldFile.h"

namespace keld::check {

namespace {

/// Keeps the first message the model shows while loading: why a file was
/// refused.
class FirstMessage final : public UserPrompt {
public:
    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override
    {
        if (text.empty() && kind != Kind::Information) {
            text = textUtf8;
        }
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }

    std::string text;
};

std::string Field(const KeldFile& file, std::string_view name)
{
    return cp932::ToUtf8(CmFieldText(file.Summary.CmRecord, name));
}

}  // namespace

Facts FileFacts(const KeldFile& file, std::uint64_t sourceSize, const SpanMeasurement* measured)
{
    Facts facts;
    const KeldSummary& summary = file.Summary;
    facts.format = summary.Format;
    const std::uint64_t present = summary.DataPosition == 0 || summary.DataPosition > sourceSize
                                      ? 0
                                      : std::min<std::uint64_t>(summary.DataSize, sourceSize - summary.DataPosition);
    facts.dataFrames = summary.Format.BlockAlign == 0 ? 0 : present / summary.Format.BlockAlign;
    facts.audioIncomplete = present < summary.DataSize;
    facts.start = file.StartOffset();
    facts.standby = file.StandbyOffset();
    facts.end = file.EndOffset();
    facts.stop = file.StopOffset();
    facts.spanFromMarks = facts.standby != kNoOffset && facts.end != kNoOffset && facts.standby < facts.end
                          && facts.end <= facts.dataFrames;
    facts.spanFrom = facts.spanFromMarks ? facts.standby : 0;
    facts.spanTo = facts.spanFromMarks ? facts.end : facts.dataFrames;

    facts.hasRecord = (summary.Flags & kHasCmRecord) != 0;
    if (facts.hasRecord) {
        facts.advertiser = Field(file, "ClientName");
        facts.title = Field(file, "CMTitle");
        facts.cmLength = Field(file, "CMLength");
        facts.commonCode = Field(file, "CommonCode");
        facts.expiry = Field(file, "Limitation");
    }
    if (measured != nullptr) {
        facts.loudness = measured->loudness;
        facts.headFrames = measured->headFrames;
        facts.tailFrames = measured->tailFrames;
        facts.audioIncomplete = facts.audioIncomplete || !measured->complete;
    }
    return facts;
}

DeliveryReport CheckDeliveryFile(const std::string& path, const RuleSet& rules, CheckDate today, bool leftOutOfList,
                                 unsigned threads, const std::stop_token& stop)
{
    DeliveryReport report;
    report.path = path;
    report.fileName = std::filesystem::path(path).filename().string();
    FirstMessage prompt;
    std::string error;
    const std::unique_ptr<KeldFile> file = LoadKeldFile(path, prompt, &error);
    std::unique_ptr<ByteSource> source = file ? OpenFileSource(path, &error) : nullptr;
    Facts& facts = report.facts;
    if (!source) {
        facts.unreadable = !error.empty() ? error : !prompt.text.empty() ? prompt.text : "読み込みを拒否されました";
    } else {
        facts = FileFacts(*file, source->Size(), nullptr);
        if (CanMeasure(facts.format)) {
            const SpanMeasurement measured =
                MeasureSpan(*source, file->Summary.DataPosition, facts.format, facts.spanFrom, facts.spanTo,
                            rules.silenceThreshold, threads, stop);
            facts = FileFacts(*file, source->Size(), &measured);
        }
    }
    facts.leftOutOfList = leftOutOfList;
    report.judgement = Judge(facts, rules, today);
    return report;
}

}  // namespace keld::check
