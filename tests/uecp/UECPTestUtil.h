#pragma once

#include "../support/HexBytes.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// "FE 00 0A" -> bytes; keeps the golden frames readable.
inline std::vector<std::uint8_t> Hex(const std::string &AText)
{
    return testhex::Unhex(AText);
}

inline std::string ToHex(const std::vector<std::uint8_t> &ABytes)
{
    return testhex::Hex(ABytes);
}

inline std::vector<std::uint8_t> Bytes(const std::string &AText)
{
    return std::vector<std::uint8_t>(AText.begin(), AText.end());
}
