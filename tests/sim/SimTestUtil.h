#pragma once

// Hex helpers for the simulator tests: elements and expected answers are written as wire hex.

#include "../support/HexBytes.h"
#include "_UECP/UECPMessage.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using testhex::Unhex;

inline std::string Hex(const std::vector<std::uint8_t> &AData)
{
    return testhex::Hex(AData, false);
}

// Hex of an ASCII text, for readable expectations.
inline std::string HexText(const std::string &AText)
{
    return Hex(std::vector<std::uint8_t>(AText.begin(), AText.end()));
}

// Normalises "17 03 01 00 00" or "1703010000" to one spelling.
inline std::string Norm(const std::string &AHex)
{
    return Hex(Unhex(AHex));
}

// The elements written in a wire hex string, one after the other.
inline std::vector<std::unique_ptr<TUECPMessage>> Elements(const std::string &AHex)
{
    std::vector<std::unique_ptr<TUECPMessage>> out;
    const auto bytes = Unhex(AHex);
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto m = std::make_unique<TUECPMessage>(bytes, at);
        if (!m->IsValid())
            break;
        at += m->WireLength();
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace simtest
