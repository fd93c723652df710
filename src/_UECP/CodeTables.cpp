#include "_UECP/CodeTables.h"

#include <algorithm>

namespace {

// G0, codes 0x80 to 0xFE.
constexpr char16_t kG0High[0x7F] = {
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2, // 80
    0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0132, // 88
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6, // 90
    0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x0133, // 98
    0x00AA, 0x03B1, 0x00A9, 0x2030, 0x011E, 0x011B, 0x0148, 0x0151, // A0
    0x03C0, 0x20AC, 0x00A3, 0x0024, 0x2190, 0x2191, 0x2192, 0x2193, // A8
    0x00BA, 0x00B9, 0x00B2, 0x00B3, 0x00B1, 0x0130, 0x0144, 0x0171, // B0
    0x00B5, 0x00BF, 0x00F7, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7, // B8
    0x00C1, 0x00C0, 0x00C9, 0x00C8, 0x00CD, 0x00CC, 0x00D3, 0x00D2, // C0
    0x00DA, 0x00D9, 0x0158, 0x010C, 0x0160, 0x017D, 0x0110, 0x013F, // C8
    0x00C2, 0x00C4, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00D4, 0x00D6, // D0
    0x00DB, 0x00DC, 0x0159, 0x010D, 0x0161, 0x017E, 0x0111, 0x0140, // D8
    0x00C3, 0x00C5, 0x00C6, 0x0152, 0x0177, 0x00DD, 0x00D5, 0x00D8, // E0
    0x00DE, 0x014A, 0x0154, 0x0106, 0x015A, 0x0179, 0x0166, 0x00F0, // E8
    0x00E3, 0x00E5, 0x00E6, 0x0153, 0x0175, 0x00FD, 0x00F5, 0x00F8, // F0
    0x00FE, 0x014B, 0x0155, 0x0107, 0x015B, 0x017A, 0x0167,         // F8
};

// G1, codes 0x80 to 0xFE.
constexpr char16_t kG1High[0x7F] = {
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2, // 80
    0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0132, // 88
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6, // 90
    0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x0133, // 98
    0x00AA, 0x0140, 0x00A9, 0x2030, 0x0103, 0x011B, 0x0148, 0x0151, // A0
    0x0165, 0x20AC, 0x00A3, 0x0024, 0x2190, 0x2191, 0x2192, 0x2193, // A8
    0x00BA, 0x00B9, 0x00B2, 0x00B3, 0x00B1, 0x0130, 0x0144, 0x0171, // B0
    0x0163, 0x00BF, 0x00F7, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7, // B8
    0x0404, 0x042F, 0x0411, 0x0427, 0x0414, 0x042D, 0x0424, 0x0403, // C0
    0x042A, 0x0418, 0x0416, 0x040C, 0x041B, 0x045B, 0x0452, 0x042B, // C8
    0x00FD, 0x0409, 0x010F, 0x0428, 0x0426, 0x042E, 0x0429, 0x040A, // D0
    0x040F, 0x0419, 0x0417, 0x010D, 0x0161, 0x017E, 0x0111, 0x0107, // D8
    0x041F, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // E0
    0x03B7, 0x03B9, 0x03A3, 0x03C7, 0x03BB, 0x03BC, 0x03BD, 0x03C9, // E8
    0x03C0, 0x03A9, 0x03C1, 0x03C3, 0x03C4, 0x03BE, 0x0398, 0x0393, // F0
    0x039E, 0x03C5, 0x03B6, 0x03C2, 0x039B, 0x03A8, 0x0394,         // F8
};

// G2, codes 0x80 to 0xFE.
constexpr char16_t kG2High[0x7F] = {
    0x068A, 0x068C, 0x0697, 0x068F, 0x0694, 0x0631, 0x0632, 0x062F, // 80
    0x0630, 0x0631, 0x0630, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637, // 88
    0x0638, 0x0639, 0x063A, 0x06CF, 0x06CA, 0x06A9, 0x0644, 0x0645, // 90
    0x0630, 0x060F, 0x0648, 0x068D, 0x2190, 0x2191, 0x2192, 0x2193, // 98
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, // A0
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DE, 0x05E1, 0x05E0, // A8
    0x05DF, 0x05DD, 0x05E2, 0x05E4, 0x05E3, 0x05E6, 0x05E5, 0x05E7, // B0
    0x05E8, 0x05E9, 0x05EA, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7, // B8
    0x0404, 0x042F, 0x0411, 0x0427, 0x0414, 0x042D, 0x0424, 0x0403, // C0
    0x042A, 0x0418, 0x0416, 0x040C, 0x041B, 0x045B, 0x0452, 0x042B, // C8
    0x00FD, 0x0409, 0x010F, 0x0428, 0x0426, 0x042E, 0x0429, 0x040A, // D0
    0x040F, 0x0419, 0x0417, 0x010D, 0x0161, 0x017E, 0x0111, 0x0107, // D8
    0x041F, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // E0
    0x03B7, 0x03B9, 0x03A3, 0x03C7, 0x03BB, 0x03BC, 0x03BD, 0x03C9, // E8
    0x03C0, 0x03A9, 0x03C1, 0x03C3, 0x03C4, 0x03BE, 0x0398, 0x0393, // F0
    0x039E, 0x03C5, 0x03B6, 0x03C2, 0x039B, 0x03A8, 0x0394,         // F8
};
constexpr const char *kControlNames[0x20] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

std::string toUtf8(std::u16string_view AText)
{
    // Table characters are all in the Basic Multilingual Plane: no surrogate pairs to join.
    std::string out;
    for (char16_t c : AText) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string displayForm(char16_t AChar)
{
    if (AChar < 0x20) {
        const char *name = kControlNames[AChar];
        return std::u16string(name, name + std::char_traits<char>::length(name));
    }
    if (AChar == 0x7F)
        return u"DEL";
    return std::u16string(1, AChar);
}

struct TWorkingTable
{
    TCodeTable Table;
    std::vector<const TCharDef *> Sorted;
};

TWorkingTable buildTable(const char16_t (&AHigh)[0x7F], bool AArabicTail)
{
    TWorkingTable w;
    for (int code = 0; code < CODE_TABLE_ENTRIES; ++code) {
        char16_t u = code < 0x80 ? char16_t(code) : AHigh[code - 0x80];
        // RDS puts the currency sign where ASCII has the dollar; G2 replaces "~" and DEL with
        // hamza and alef.
        if (code == 0x24)
            u = 0x00A4;
        else if (AArabicTail && code == 0x7E)
            u = 0x0621;
        else if (AArabicTail && code == 0x7F)
            u = 0x0627;
        TCharDef &e = w.Table[std::size_t(code)];
        e.R = std::uint16_t(code);
        e.U = u;
        e.D = displayForm(u);
        e.S = toUtf8(e.D);
        e.UC = e.U;
    }
    w.Sorted.reserve(w.Table.size());
    for (const TCharDef &e : w.Table)
        w.Sorted.push_back(&e);
    // Stable: among equal characters the lowest code comes first and is the one written.
    std::stable_sort(w.Sorted.begin(), w.Sorted.end(),
                     [](const TCharDef *a, const TCharDef *b) { return a->U < b->U; });
    return w;
}

const TWorkingTable &workingTable(TCodeTableKind AKind)
{
    // Function-local statics: built once, thread-safe, never changed afterwards.
    static const TWorkingTable g0 = buildTable(kG0High, false);
    static const TWorkingTable g1 = buildTable(kG1High, false);
    static const TWorkingTable g2 = buildTable(kG2High, true);
    switch (AKind) {
    case cctG1:
        return g1;
    case cctG2:
        return g2;
    case cctG0:
        break;
    }
    return g0;
}

int findSorted(const std::vector<const TCharDef *> &ASorted, char16_t AChar)
{
    const auto it =
        std::lower_bound(ASorted.begin(), ASorted.end(), AChar, [](const TCharDef *e, char16_t c) { return e->U < c; });
    if (it == ASorted.end() || (*it)->U != AChar)
        return -1;
    return int(it - ASorted.begin());
}

} // namespace

TCodeTableKind CodeTableKind(int ATableNumber)
{
    switch (ATableNumber) {
    case 2:
        return cctG1;
    case 3:
        return cctG2;
    default:
        return cctG0;
    }
}

const TCodeTable &CodeTable(int ATableNumber)
{
    return workingTable(CodeTableKind(ATableNumber)).Table;
}

const std::vector<const TCharDef *> &CodeTableSorted(int ATableNumber)
{
    return workingTable(CodeTableKind(ATableNumber)).Sorted;
}

std::u16string CodeTableName(int ATableNumber)
{
    switch (ATableNumber) {
    case 0:
        return u"Default";
    case 1:
        return u"G0";
    case 2:
        return u"G1";
    case 3:
        return u"G2";
    default:
        return {};
    }
}

std::string TextToCodes(int ATableNumber, std::u16string_view AText)
{
    const auto &sorted = CodeTableSorted(ATableNumber);
    std::string codes;
    codes.reserve(AText.size());
    for (char16_t c : AText) {
        if (c <= 0x7F) {
            codes += char(c);
            continue;
        }
        const int pos = findSorted(sorted, c);
        codes += pos < 0 ? ' ' : char(sorted[std::size_t(pos)]->R);
    }
    return codes;
}

std::u16string CodesToText(std::string_view ACodes, int ATableNumber)
{
    const TCodeTable &table = CodeTable(ATableNumber);
    std::u16string text;
    text.reserve(ACodes.size());
    for (char ch : ACodes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            text += char16_t(b);
        else if (b == 0xFF)
            text += u' ';
        else
            text += table[b].U;
    }
    return text;
}

int CharInTable(char16_t AChar, int ATableNumber)
{
    return findSorted(CodeTableSorted(ATableNumber), AChar);
}
