// Four-byte chunk identifiers and little-endian field access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace keld {

/// A chunk identifier: four exact bytes, the first in the lowest byte.
using FourCC = std::uint32_t;

/// The identifier made of the four characters of `text` ("fmt ", "data").
constexpr FourCC MakeFourCC(const char (&text)[5])
{
    return static_cast<FourCC>(static_cast<std::uint8_t>(text[0]))
           | static_cast<FourCC>(static_cast<std::uint8_t>(text[1])) << 8
           | static_cast<FourCC>(static_cast<std::uint8_t>(text[2])) << 16
           | static_cast<FourCC>(static_cast<std::uint8_t>(text[3])) << 24;
}

/// The four bytes of an identifier as a text of length 4 (bytes as they are).
inline std::string FourCCText(FourCC id)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
    }
    return text;
}

inline std::uint16_t ReadLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void WriteLE16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLE32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

/// The text of a fixed-width field: at most its width in bytes, ending at the
/// first NUL.
inline std::string FieldText(std::span<const std::uint8_t> field)
{
    const void* nul = std::memchr(field.data(), 0, field.size());
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field.data()) : field.size();
    return std::string(reinterpret_cast<const char*>(field.data()), length);
}

}  // namespace keld
