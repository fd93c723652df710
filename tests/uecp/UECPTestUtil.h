#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// "FE 00 0A" -> bytes; keeps the golden frames readable.
inline std::vector<std::uint8_t> Hex(const std::string &AText)
{
    std::vector<std::uint8_t> out;
    std::istringstream in(AText);
    std::string tok;
    while (in >> tok)
        out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::vector<std::uint8_t> &ABytes)
{
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < ABytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", ABytes[i]);
        out += buf;
    }
    return out;
}

inline std::vector<std::uint8_t> Bytes(const std::string &AText)
{
    return std::vector<std::uint8_t>(AText.begin(), AText.end());
}
