#pragma once

// RDS character code tables G0, G1 and G2: the 8-bit codes of PS, PTYN, radio text and dynamic PS
// and the Unicode characters they stand for. The table number is the one stored with events and
// device defaults and sent in element 0x2F: 0 "Default" and 1 "G0" use G0, 2 "G1" uses G1,
// 3 "G2" uses G2, anything else uses G0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One code of a table; R equals the entry's position.
struct TCharDef
{
    std::uint16_t R;  // the code
    char16_t U;       // the Unicode character of the code
    std::u16string D; // display form: the character itself, or a control-code name ("NUL", "DEL")
    std::string S;    // 8-bit fallback: D in UTF-8
    char16_t UC;      // copy of U
};

enum TCodeTableKind
{
    cctG0 = 0,
    cctG1 = 1,
    cctG2 = 2
};

constexpr int CODE_TABLE_ENTRIES = 255; // codes 0x00 to 0xFE; 0xFF has no entry
constexpr int CODE_TABLE_COUNT = 4;     // table numbers with a name: 0 to 3

using TCodeTable = std::array<TCharDef, CODE_TABLE_ENTRIES>;

// Table in force for a table number (see above).
TCodeTableKind CodeTableKind(int ATableNumber);

// Working table and its reverse-lookup list (entries sorted by U as unsigned 16-bit values, equal
// U in code order). Built once on first use and constant afterwards, so safe to share between threads.
const TCodeTable &CodeTable(int ATableNumber);
const std::vector<const TCharDef *> &CodeTableSorted(int ATableNumber);

// "Default", "G0", "G1", "G2" for 0 to 3; empty for other numbers.
std::u16string CodeTableName(int ATableNumber);

// One code byte per character, in order: characters up to U+007F are their own code, others the
// lowest code carrying them in the table, or 0x20 (space) when the table lacks them.
std::string TextToCodes(int ATableNumber, std::u16string_view AText);

// One character per code byte, in order: codes below 0x80 are the ASCII character (so 0x24 reads
// as "$" in every table), 0x80 to 0xFE the table's character, 0xFF a space.
std::u16string CodesToText(std::string_view ACodes, int ATableNumber);

// Position of the character in the table's sorted list (first of equal entries), -1 when no entry
// carries it. Editors refuse typed characters and replace pasted ones with "?" on -1.
int CharInTable(char16_t AChar, int ATableNumber);
