#pragma once

#include <QtGlobal>

#include <array>

// One radio text as events carry it and as the "Radio Texts" property stores it, 65 bytes each:
// the buffer control byte (bit 0 the A/B flag, bits 1-4 the number of transmissions) and 64 text
// bytes in the RDS character set, zero-filled after the text.
struct TRadioText
{
    quint8 BufferControl = 0;
    std::array<quint8, 64> RT{};
};
static_assert(sizeof(TRadioText) == 65, "TRadioText is stored byte for byte");
