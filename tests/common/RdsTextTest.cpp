#include "common/RdsText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(RdsText, ConvertsBothWays)
{
    EXPECT_EQ(RdsTextToCodes(1, u"Caf\u00E9 \u20AC"_s), QByteArray("Caf\x82 \xA9"));
    EXPECT_EQ(RdsCodesToText(QByteArray("Caf\x82 \xA9"), 1), u"Caf\u00E9 \u20AC"_s);
    EXPECT_EQ(RdsTextToCodes(3, u"\u05D0"_s), QByteArray("\xA0"));
    EXPECT_EQ(RdsCodesToText(QByteArray("\xFF", 1), 2), u" "_s);
    // Zero bytes are codes like any other; a field cut at its first zero is the caller's business.
    EXPECT_EQ(RdsCodesToText(QByteArray("A\0B", 3), 1).size(), 3);
}

TEST(RdsText, PasteRuleReplacesMissingCharacters)
{
    EXPECT_TRUE(RdsCharInTable(u'\u00E9', 1));
    EXPECT_FALSE(RdsCharInTable(u'\u05D0', 1));
    EXPECT_EQ(RdsReplaceMissing(u"a\u05D0b\u00E9"_s, 1), u"a?b\u00E9"_s);
    EXPECT_EQ(RdsReplaceMissing(u"a\u05D0b\u00E9"_s, 3), u"a\u05D0b?"_s);
    EXPECT_EQ(RdsReplaceMissing(u"~$"_s, 3), u"??"_s);
    EXPECT_EQ(RdsCodeTableName(2), u"G1"_s);
}

} // namespace
