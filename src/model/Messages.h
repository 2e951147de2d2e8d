// The texts that the model shows to the user.
#pragma once

#include <string_view>

namespace keld::msg {

inline constexpr std::string_view kRiffInvalid =
    "RIFF情報に異常があるか、処理できないファイルサイズです。処理を中止します。";
inline constexpr std::string_view kFormatInvalid = "規定外のフォーマットです。処理を中止します。";
inline constexpr std::string_view kRateUnexpected = "規定外のサンプリング周波数です。処理を続けます。";

}  // namespace keld::msg
