#pragma once

// Hex text <-> bytes for byte-exact expectations in the protocol, device and simulator tests.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace testhex {

// Every pair of hex digits is one byte; spaces and other separators are ignored.
inline std::vector<std::uint8_t> Unhex(const std::string &AHex)
{
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : AHex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// "FE 00 0A" (or lower case).
inline std::string Hex(const std::vector<std::uint8_t> &AData, bool AUpper = true)
{
    const char *d = AUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < AData.size(); ++i) {
        if (i)
            out += ' ';
        out += d[AData[i] >> 4];
        out += d[AData[i] & 15];
    }
    return out;
}

} // namespace testhex
