#include "_UECP/CodeTables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string bytes(std::initializer_list<unsigned> AValues)
{
    std::string s;
    for (unsigned v : AValues)
        s += char(v);
    return s;
}

TEST(CodeTables, TableNumberSelectsTable)
{
    EXPECT_EQ(CodeTableKind(0), cctG0);
    EXPECT_EQ(CodeTableKind(1), cctG0);
    EXPECT_EQ(CodeTableKind(2), cctG1);
    EXPECT_EQ(CodeTableKind(3), cctG2);
    EXPECT_EQ(CodeTableKind(7), cctG0);
    EXPECT_EQ(CodeTableKind(-1), cctG0);
    EXPECT_EQ(CodeTableKind(255), cctG0);
    EXPECT_EQ(CodeTableName(0), u"Default");
    EXPECT_EQ(CodeTableName(3), u"G2");
    EXPECT_TRUE(CodeTableName(4).empty());
}

// Spot checks against the published tables, one per row and the cells where G0, G1 and G2 differ.
TEST(CodeTables, SelectedEntries)
{
    struct Case
    {
        int table;
        unsigned code;
        char16_t u;
    };
    const Case cases[] = {
        {1, 0x80, 0x00E1}, {1, 0x8E, 0x00A1}, {1, 0x9F, 0x0133}, {1, 0xA1, 0x03B1}, {1, 0xA4, 0x011E},
        {1, 0xA8, 0x03C0}, {1, 0xA9, 0x20AC}, {1, 0xAB, 0x0024}, {1, 0xB8, 0x00B5}, {1, 0xBF, 0x00A7},
        {1, 0xCF, 0x013F}, {1, 0xDF, 0x0140}, {1, 0xE3, 0x0152}, {1, 0xFE, 0x0167}, {2, 0xA1, 0x0140},
        {2, 0xA4, 0x0103}, {2, 0xA8, 0x0165}, {2, 0xB8, 0x0163}, {2, 0xC0, 0x0404}, {2, 0xCD, 0x045B},
        {2, 0xD0, 0x00FD}, {2, 0xE0, 0x041F}, {2, 0xE1, 0x03B1}, {2, 0xFE, 0x0394}, {3, 0x80, 0x068A},
        {3, 0x99, 0x060F}, {3, 0x9C, 0x2190}, {3, 0xA0, 0x05D0}, {3, 0xAD, 0x05DE}, {3, 0xBA, 0x05EA},
        {3, 0xBB, 0x00B0}, {3, 0xF6, 0x0398}, {3, 0xFE, 0x0394}, {3, 0x7E, 0x0621}, {3, 0x7F, 0x0627},
        {1, 0x7E, 0x007E}, {1, 0x7F, 0x007F}, {1, 0x24, 0x00A4}, {2, 0x24, 0x00A4}, {3, 0x24, 0x00A4},
        {1, 0x41, u'A'},   {3, 0x00, 0x0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("table " + std::to_string(c.table) + " code " + std::to_string(c.code));
        const TCharDef &e = CodeTable(c.table)[c.code];
        EXPECT_EQ(e.R, c.code);
        EXPECT_EQ(e.U, c.u);
        EXPECT_EQ(e.UC, c.u);
    }
}

TEST(CodeTables, DisplayForms)
{
    EXPECT_EQ(CodeTable(1)[0x00].D, u"NUL");
    EXPECT_EQ(CodeTable(1)[0x01].D, u"SOH");
    EXPECT_EQ(CodeTable(1)[0x1F].D, u"US");
    EXPECT_EQ(CodeTable(1)[0x7F].D, u"DEL");
    EXPECT_EQ(CodeTable(3)[0x7F].D, u"\u0627");
    EXPECT_EQ(CodeTable(1)[0x82].D, u"\u00E9");
    EXPECT_EQ(CodeTable(1)[0x82].S, "\xC3\xA9");
    EXPECT_EQ(CodeTable(1)[0xA9].S, "\xE2\x82\xAC");
    EXPECT_EQ(CodeTable(1)[0x41].S, "A");
}

TEST(CodeTables, SortedListsAreOrderedAndComplete)
{
    for (int t : {1, 2, 3}) {
        const auto &sorted = CodeTableSorted(t);
        ASSERT_EQ(sorted.size(), std::size_t(CODE_TABLE_ENTRIES));
        std::set<unsigned> codes;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            codes.insert(sorted[i]->R);
            if (i > 0) {
                EXPECT_LE(sorted[i - 1]->U, sorted[i]->U);
                if (sorted[i - 1]->U == sorted[i]->U) {
                    EXPECT_LT(sorted[i - 1]->R, sorted[i]->R);
                }
            }
        }
        EXPECT_EQ(codes.size(), std::size_t(CODE_TABLE_ENTRIES));
    }
}

// Every code reads as its character and that character writes back to the same code, except where
// a character has a lower code too (ASCII "$" and the G2 duplicates) or reads as ASCII.
TEST(CodeTables, RoundTripOfEveryEntry)
{
    for (int t : {0, 1, 2, 3}) {
        for (unsigned code = 0x80; code <= 0xFE; ++code) {
            SCOPED_TRACE("table " + std::to_string(t) + " code " + std::to_string(code));
            const std::u16string text = CodesToText(bytes({code}), t);
            ASSERT_EQ(text.size(), 1u);
            EXPECT_EQ(text[0], CodeTable(t)[code].U);
            EXPECT_GE(CharInTable(text[0], t), 0);
            unsigned expected = code;
            if (text[0] == u'$')
                expected = 0x24;
            else if (t == 3 && (code == 0x8A || code == 0x98))
                expected = 0x88; // U+0630
            else if (t == 3 && code == 0x89)
                expected = 0x85; // U+0631
            EXPECT_EQ(TextToCodes(t, text), bytes({expected}));
        }
        for (unsigned code = 0x00; code < 0x80; ++code) {
            const std::u16string text = CodesToText(bytes({code}), t);
            ASSERT_EQ(text, std::u16string(1, char16_t(code)));
            EXPECT_EQ(TextToCodes(t, text), bytes({code}));
        }
    }
}

TEST(CodeTables, SpecialCharacters)
{
    // "$" and the currency sign both go out as 0x24, which reads back as "$".
    for (int t : {0, 1, 2, 3}) {
        EXPECT_EQ(TextToCodes(t, u"$"), bytes({0x24}));
        EXPECT_EQ(TextToCodes(t, u"\u00A4"), bytes({0x24}));
        EXPECT_EQ(CodesToText(bytes({0x24}), t), u"$");
        EXPECT_EQ(CodesToText(bytes({0xFF}), t), u" ");
    }
    EXPECT_GE(CharInTable(u'$', 1), 0);  // at 0xAB in G0
    EXPECT_EQ(CharInTable(u'$', 3), -1); // G2 has no dollar at all
    EXPECT_GE(CharInTable(0x00A4, 3), 0);

    // G2: hamza and alef take the places of "~" and DEL.
    EXPECT_EQ(TextToCodes(3, u"\u0621\u0627"), bytes({0x7E, 0x7F}));
    EXPECT_EQ(CodesToText(bytes({0x7E, 0x7F}), 3), u"~\u007F");
    EXPECT_EQ(CharInTable(u'~', 3), -1);
    EXPECT_EQ(CharInTable(0x0621, 1), -1);
    EXPECT_EQ(TextToCodes(1, u"\u0621"), " ");
}

TEST(CodeTables, EdgeCases)
{
    EXPECT_EQ(TextToCodes(0, u"\u00E9"), bytes({0x82}));
    EXPECT_EQ(CodesToText(bytes({0x82}), 0), u"\u00E9");
    EXPECT_EQ(TextToCodes(2, u"\u00E9"), bytes({0x82}));
    EXPECT_EQ(CodesToText(bytes({0x82}), 2), u"\u00E9");

    EXPECT_EQ(TextToCodes(3, u"\u05D0"), bytes({0xA0}));
    EXPECT_EQ(TextToCodes(1, u"\u05D0"), " ");
    EXPECT_EQ(CharInTable(0x05D0, 1), -1);
    EXPECT_GE(CharInTable(0x05D0, 3), 0);

    EXPECT_EQ(TextToCodes(7, u"\u00E9\u03B1"), TextToCodes(1, u"\u00E9\u03B1"));
    EXPECT_EQ(CodesToText(bytes({0xA1, 0xC0}), 7), CodesToText(bytes({0xA1, 0xC0}), 0));

    EXPECT_EQ(TextToCodes(1, u"\u00A1"), bytes({0x8E}));
    EXPECT_EQ(CodesToText(bytes({0x8E}), 1), u"\u00A1");

    // The same code means different letters per table.
    EXPECT_EQ(CodesToText(bytes({0xA1}), 1), u"\u03B1");
    EXPECT_EQ(CodesToText(bytes({0xA1}), 2), u"\u0140");
    EXPECT_EQ(CodesToText(bytes({0xA1}), 3), u"\u05D1");
    EXPECT_EQ(TextToCodes(1, u"\u0140"), bytes({0xDF}));
    EXPECT_EQ(TextToCodes(2, u"\u0140"), bytes({0xA1}));

    // Whole texts keep length and order; characters from outside the table and lone surrogates
    // become spaces.
    EXPECT_EQ(TextToCodes(1, u"Caf\u00E9 \u20AC5"), bytes({'C', 'a', 'f', 0x82, ' ', 0xA9, '5'}));
    EXPECT_EQ(CodesToText(bytes({'C', 'a', 'f', 0x82, ' ', 0xA9, '5'}), 1), u"Caf\u00E9 \u20AC5");
    EXPECT_EQ(TextToCodes(1, u"a\U0001F600b"), "a  b");
    EXPECT_EQ(TextToCodes(1, u""), "");
    EXPECT_EQ(CodesToText(std::string(), 1), u"");
    EXPECT_EQ(CodesToText(std::string(1, '\0'), 1), std::u16string(1, u'\0'));
}

} // namespace
