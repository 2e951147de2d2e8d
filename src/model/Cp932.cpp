#include "model/Cp932.h"

#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "model/FileSystem.h"

namespace keld::cp932 {

namespace {

/// Why a converter could not be opened, for `StartFailure`; guarded by its mutex.
std::mutex failureMutex;
std::optional<std::string> lastFailure;

/// The reason `iconv_open` failed. It gives EINVAL both when the conversion
/// is not installed and when its tables cannot be opened for want of a
/// descriptor, so a descriptor is tried to tell the two apart.
std::string OpenFailureReason(int error)
{
    if (error == EINVAL) {
        const UniqueFd probe(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!probe) {
            return std::strerror(errno);
        }
        return "no conversion between CP932 and UTF-8 is installed";
    }
    return std::strerror(error);
}

/// One conversion descriptor per thread and direction, opened on first use
/// and tried again on each later use while it cannot be opened.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) {}
    ~Converter()
    {
        if (Ready()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// Opens the descriptor when it is not open yet; false, with the reason
    /// kept for `StartFailure`, when it cannot be opened.
    bool Start()
    {
        if (!Ready()) {
            handle_ = iconv_open(to_, from_);
            if (!Ready()) {
                const std::string reason = OpenFailureReason(errno);
                const std::lock_guard lock(failureMutex);
                lastFailure = reason;
            }
        }
        return Ready();
    }

    /// Converts as much of `in` as possible, appending to `out`. Returns 0 when
    /// all of it was converted, else the errno that stopped it (in/left tell
    /// where). Needs `Start()`.
    int Convert(char*& in, std::size_t& left, std::string& out)
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return errno;
            }
        }
        return 0;
    }

private:
    bool Ready() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    const char* to_;
    const char* from_;
    iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); i += CharLength(upper, i)) {
        if (upper[i] >= 'a' && upper[i] <= 'z') {
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        }
    }
    return upper;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

bool ContainsNoCase(std::string_view text, std::string_view needle)
{
    const std::string upperText = UpperAscii(text);
    const std::string upperNeedle = UpperAscii(needle);
    for (std::size_t i = 0; i + upperNeedle.size() <= upperText.size(); i += CharLength(upperText, i)) {
        if (upperText.compare(i, upperNeedle.size(), upperNeedle) == 0) {
            return true;
        }
    }
    return false;
}

std::string ToUtf8(std::string_view cp932Text)
{
    thread_local Converter decoder("UTF-8", "CP932");
    std::string out;
    out.reserve(cp932Text.size() * 3 / 2);
    if (!decoder.Start()) {
        // ASCII reads the same in both; each other character is unknown.
        for (std::size_t i = 0; i < cp932Text.size(); i += CharLength(cp932Text, i)) {
            const auto byte = static_cast<std::uint8_t>(cp932Text[i]);
            if (byte < 0x80) {
                out += static_cast<char>(byte);
            } else {
                out.append(kReplacement);
            }
        }
        return out;
    }
    std::string input(cp932Text);
    char* in = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        const int error = decoder.Convert(in, left, out);
        if (error == 0) {
            break;
        }
        out.append(kReplacement);
        if (error == EINVAL) {
            break;  // an incomplete character at the end
        }
        const auto lead = static_cast<std::uint8_t>(in[0]);
        const std::size_t skip = IsLeadByte(lead) && left > 1 && IsTrailByte(static_cast<std::uint8_t>(in[1])) ? 2 : 1;
        in += skip;
        left -= skip;
    }
    return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8Text)
{
    thread_local Converter encoder("CP932", "UTF-8");
    if (!encoder.Start()) {
        return IsAscii(utf8Text) ? std::optional<std::string>(utf8Text) : std::nullopt;
    }
    std::string out;
    out.reserve(utf8Text.size());
    std::string input(utf8Text);
    char* in = input.data();
    std::size_t left = input.size();
    if (encoder.Convert(in, left, out) != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> StartFailure()
{
    const std::lock_guard lock(failureMutex);
    return lastFailure;
}

}  // namespace keld::cp932
