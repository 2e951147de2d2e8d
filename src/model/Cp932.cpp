#include "Cp932.h"

#include <cerrno>
#include <stdexcept>

#include <iconv.h>

namespace keld::cp932 {

namespace {

/// One conversion descriptor per thread and direction, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// Converts as much of `in` as possible, appending to `out`. Returns 0 when
    /// all of it was converted, else the errno that stopped it (in/left tell where).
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
    iconv_t handle_;
};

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

}  // namespace keld::cp932
