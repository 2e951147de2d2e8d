// The texts that the model shows to the user.
#pragma once

#include <string_view>

namespace keld::msg {

// Fatal: the RIFF data is broken or the file size cannot be handled, so processing stops.
inline constexpr std::string_view kRiffInvalid =
    "RIFF情報に異常があるか、処理できないファイルサイズです。処理を中止します。";
inline constexpr std::string_view kFormatInvalid = "規定外のフォーマットです。処理を中止します。";
// Unlike the two messages above, an unexpected sampling rate only warns and processing continues.
inline constexpr std::string_view kRateUnexpected = "規定外のサンプリング周波数です。処理を続けます。";
/// The "data" chunk claims more bytes than the file holds.
inline constexpr std::string_view kAudioCutShort = "音声データが途中で切れています。処理を続けます。";

// Saving a file.
inline constexpr std::string_view kSaveCaption = "書き込み中　";
// Shares its text with the next message; only the codes C01 and C02 tell the two failure points
// apart.
inline constexpr std::string_view kSourceMissing = "読み込み用ファイルをオープンできません。C01";
inline constexpr std::string_view kSourceUnopenable = "読み込み用ファイルをオープンできません。C02";
inline constexpr std::string_view kWorkUnopenable = "保存用ファイルをオープンできません。";
inline constexpr std::string_view kReadError = "読み出しエラーが発生しました。";
inline constexpr std::string_view kWriteError = "書き込みエラーが発生しました。";
inline constexpr std::string_view kNotWave = "WAVEフォーマットではありません。";
inline constexpr std::string_view kListSourceUnopenable = "読み込み用ファイルをオープンできません。";
// This and the following failures of a save end by telling the user that the changes were not
// saved.
inline constexpr std::string_view kSaveFileMissing = "保存ファイルの生成に失敗しました。変更は保存されていません。";
inline constexpr std::string_view kWorkFileEmpty = "中間ファイルの生成に失敗しました。変更は保存されていません。";
inline constexpr std::string_view kRenameFailed = "ファイル名の変更ができません。";
inline constexpr std::string_view kInstallFailed = "ファイルを保存することができませんでした。";
inline constexpr std::string_view kSaved = "情報を保存しました。";
// The source file changed after it was opened; the user must open it again before saving.
inline constexpr std::string_view kSourceChanged =
    "ファイルを開いた後に読み込み用ファイルが変更されています。ファイルを開き直してください。変更は保存されていません。";
// The file to be saved would exceed the size that can be handled.
inline constexpr std::string_view kSaveTooLarge =
    "保存するファイルが処理できるファイルサイズを超えます。変更は保存されていません。";

// Attached documents.
inline constexpr std::string_view kDocumentUnwritable = "書き込み用ファイルのオープンに失敗しました。";

// The CM data exchange text.
inline constexpr std::string_view kExported = "書き出しを実行しました。";
// Export or import did not complete; the last message reports invalid import data.
inline constexpr std::string_view kExportFailed = "書き出しは完了しませんでした。";
inline constexpr std::string_view kImportFailed = "取り込みは完了しませんでした。";
inline constexpr std::string_view kImportInvalid = "取り込み データが不正です。";

}  // namespace keld::msg
