// The rows of the viewer's list as texts, and the list written as CSV. The
// viewer's row frames, its export and keld list take their texts from
// `RowOf`, so all of them show the same thing.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/FileSystem.h"
#include "model/KeldFile.h"

namespace keld::scan {

/// Texts of the export and of its result.
inline constexpr std::string_view kExportDone = "リスト出力を実行しました。";
inline constexpr std::string_view kExportIncomplete = "リスト出力は完了しませんでした。";
inline constexpr std::string_view kExportOverwrite = "指定したファイルは既に存在します。上書きしてよろしいですか？";
/// The mark of the attachment and comment columns (UTF-8).
inline constexpr std::string_view kMarkUtf8 = "●";

/// Items of the code selection box, in order (UTF-8).
inline constexpr std::array<std::string_view, 4> kCodeSelectionItems = {"素材略号", "共通コード",
                                                                        "企画･制作社内素材番号", "放送局コード"};

/// The texts of one listed file. Record fields are CP932 bytes, cut at their
/// width and at their first NUL.
struct ListRow {
    std::string number;          ///< "%02d" of index + 1 (ASCII)
    std::string fileNameUtf8;    ///< name without folder, as on disk
    std::string fileNameCp932;   ///< the same in CP932, "?" for characters without a CP932 form
    std::string titleCp932;      ///< CMTitle (128)
    std::string cmLengthCp932;   ///< CMLength (6)
    bool stereo = false;         ///< channel count 2
    bool lengthFlagged = false;  ///< measured and nominal lengths differ by 5 ms or more (shown red)
    /// ItemNumber (16), CommonCode (24), ProductionCode (16), BroadCastCode (16):
    /// the items of the code selection box in their order.
    std::array<std::string, 4> codesCp932;
    std::string limitationCp932;  ///< Limitation (10)
    bool attachment = false;      ///< at least one attached document
    bool comment = false;         ///< one of the eight comment fields is not empty

    /// "S" or "M", as the window shows the channel mode.
    std::string_view ChannelsMark() const { return stereo ? "S" : "M"; }
    /// "STEREO" or "MOMO", as the export writes it.
    std::string_view ChannelsWord() const { return stereo ? "STEREO" : "MOMO"; }
    /// The code of selection item `selection` (0..3); nothing when no item
    /// is selected (the window then keeps the text it shows).
    std::optional<std::string> CodeCp932(int selection) const;
};

/// The texts of `file` listed at `index` (0-based).
ListRow RowOf(const KeldFile& file, int index);

/// The lines of the export, CP932, without line ends: the header line of the
/// volume label and advertiser (UTF-8, as the window's fields show them;
/// characters without a CP932 form become "?"), the headings, one line per row.
std::vector<std::string> ExportLines(std::string_view volumeNameUtf8, std::string_view advertiserUtf8,
                                     std::span<const ListRow> rows);

/// The export's lines, each ended by CR LF.
std::string ExportText(std::string_view volumeNameUtf8, std::string_view advertiserUtf8, std::span<const ListRow> rows);

/// The rows of every file of `files`, numbered from 01.
std::vector<ListRow> RowsOf(std::span<const std::unique_ptr<KeldFile>> files);

/// The file an export of the chosen name `chosen` writes: `EnsureExtension(chosen, ".csv")`.
std::string ExportTarget(const std::string& chosen);

/// Writes the export of `files` to `ExportTarget(chosen)`, replacing it only
/// once the new content is complete on disk (on failure it stays as it was).
/// The overwrite question, the result messages and the stored name are the caller's.
ReplaceResult WriteListFile(const std::string& chosen, std::string_view volumeNameUtf8, std::string_view advertiserUtf8,
                            std::span<const std::unique_ptr<KeldFile>> files);

}  // namespace keld::scan
