#include "common/XmlValue.h"

#include <QDomDocument>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kDoc = uR"(<root a="12" hex="1f" neg="-7" blank="" flag="TRUE" fl="2.5" txt="  AB  ">
  <id>42</id>
  <pi>$C101</pi>
  <pi0x>0x1A</pi0x>
  <bad>12a</bad>
  <space> 17 </space>
  <inner>1 7</inner>
  <empty></empty>
  <huge>99999999999999999999</huge>
  <b1>true</b1><b2>False</b2><b3>0</b3><b4>5</b4><b5>yes</b5>
  <f1>1.25</f1><f2>x1</f2>
  <h1>ff</h1><h2>$0a</h2><h3>g1</h3><h4>-1</h4>
  <t>Hello</t>
  <start><H>8</H><M>15</M></start>
  <Props><Prop>p0</Prop><Other>o</Other><Prop>p1</Prop><Prop>p2</Prop></Props>
</root>)"_s;

class XmlValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_TRUE(doc.setContent(kDoc));
        root = doc.documentElement();
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QDomDocument doc;
    QDomElement root;
};

struct ElementCase
{
    QStringList path;
    int n;
    TXmlValueKind kind;
    double min, max;
    QString text;
    int result;
};

TEST_F(XmlValueTest, ElementReaderTable)
{
    const ElementCase cases[] = {
        {{u"id"_s}, 0, xvkInteger, 0, 0, u"42"_s, XML_VALID},
        {{u"id"_s}, 0, xvkInteger, 0, 41, u"42"_s, XML_OUT_OF_RANGE},
        {{u"id"_s}, 0, xvkInteger, 42, 42, u"42"_s, XML_VALID},
        {{u"id"_s}, 0, xvkInteger, 43, 0, u"42"_s, XML_OUT_OF_RANGE}, // a min alone switches the check on
        {{u"id"_s}, 0, xvkInteger, -5, 0, u"42"_s, XML_OUT_OF_RANGE}, // ... and then max 0 applies too
        {{u"pi"_s}, 0, xvkInteger, 0, 0, u"49409"_s, XML_VALID},      // "$" hexadecimal accepted as the number
        {{u"pi0x"_s}, 0, xvkInteger, 0, 0, u"26"_s, XML_VALID},
        {{u"bad"_s}, 0, xvkInteger, 0, 0, u"12a"_s, XML_NOT_CONVERTIBLE},
        {{u"space"_s}, 0, xvkInteger, 0, 0, u"17"_s, XML_VALID},
        {{u"inner"_s}, 0, xvkInteger, 0, 0, u"1 7"_s, XML_NOT_CONVERTIBLE},
        {{u"empty"_s}, 0, xvkInteger, 0, 0, QString(), XML_NOT_CONVERTIBLE},
        {{u"huge"_s}, 0, xvkInteger, 0, 0, u"99999999999999999999"_s, XML_NOT_CONVERTIBLE},
        {{u"missing"_s}, 0, xvkInteger, 0, 0, QString(), XML_NOT_FOUND},
        {{u"b1"_s}, 0, xvkBoolean, 0, 0, u"true"_s, XML_VALID},
        {{u"b2"_s}, 0, xvkBoolean, 0, 0, u"false"_s, XML_VALID},
        {{u"b3"_s}, 0, xvkBoolean, 0, 0, u"false"_s, XML_VALID},
        {{u"b4"_s}, 0, xvkBoolean, 0, 0, u"true"_s, XML_VALID},
        {{u"b5"_s}, 0, xvkBoolean, 0, 0, u"yes"_s, XML_NOT_CONVERTIBLE},
        {{u"f1"_s}, 0, xvkFloat, 0, 0, u"1.25"_s, XML_VALID},
        {{u"f1"_s}, 0, xvkFloat, 1.5, 2, u"1.25"_s, XML_OUT_OF_RANGE},
        {{u"f2"_s}, 0, xvkFloat, 0, 0, u"x1"_s, XML_NOT_CONVERTIBLE},
        {{u"h1"_s}, 0, xvkHex, 0, 0, u"$FF"_s, XML_VALID},
        {{u"h2"_s}, 0, xvkHex, 0, 0, u"$A"_s, XML_VALID},
        {{u"h1"_s}, 0, xvkHex, 0, 254, u"$FF"_s, XML_OUT_OF_RANGE},
        {{u"h3"_s}, 0, xvkHex, 0, 0, u"g1"_s, XML_NOT_CONVERTIBLE},
        {{u"h4"_s}, 0, xvkHex, 0, 0, u"-1"_s, XML_NOT_CONVERTIBLE},
        {{u"$h1"_s}, 0, xvkInteger, 0, 0, u"$FF"_s, XML_VALID}, // "$" before the name selects hexadecimal
        {{u"$nothere"_s}, 0, xvkInteger, 0, 0, QString(), XML_NOT_FOUND},
        {{u"t"_s}, 0, xvkText, 0, 0, u"Hello"_s, XML_VALID},
        {{u"t"_s}, 0, xvkText, 0, 5, u"Hello"_s, XML_VALID},
        {{u"t"_s}, 0, xvkText, 0, 4, u"Hello"_s, XML_OUT_OF_RANGE},
        {{u"empty"_s}, 0, xvkText, 0, 0, QString(), XML_VALID},
        {{u"start"_s, u"H"_s}, 0, xvkInteger, 0, 23, u"8"_s, XML_VALID},
        {{u"start"_s, u"M"_s}, 0, xvkInteger, 0, 0, u"15"_s, XML_VALID},
        {{u"stop"_s, u"H"_s}, 0, xvkInteger, 0, 0, QString(), XML_NOT_FOUND},
        {{u"Props"_s, u"Prop"_s}, 0, xvkText, 0, 0, u"p0"_s, XML_VALID},
        {{u"Props"_s, u"Prop"_s}, 1, xvkText, 0, 0, u"p1"_s, XML_VALID}, // "Other" does not count
        {{u"Props"_s, u"Prop"_s}, 2, xvkText, 0, 0, u"p2"_s, XML_VALID},
        {{u"Props"_s, u"Prop"_s}, 3, xvkText, 0, 0, QString(), XML_NOT_FOUND},
        {{u"Props"_s, u"Prop"_s}, -1, xvkText, 0, 0, QString(), XML_NOT_FOUND},
        {{}, 0, xvkText, 0, 0, QString(), XML_NOT_FOUND},
    };
    for (const ElementCase &c : cases) {
        SCOPED_TRACE(c.path.join(u'/').toStdString() + " #" + std::to_string(c.n) + " kind " +
                     std::to_string(int(c.kind)));
        const TXmlValue v = ReadXmlElement(root, c.path, c.n, c.kind, c.min, c.max);
        EXPECT_EQ(v.Result, c.result);
        EXPECT_EQ(v.Text, c.text);
    }
}

TEST_F(XmlValueTest, AttributeReaderTable)
{
    struct Case
    {
        QString name;
        TXmlValueKind kind;
        double min, max;
        QString text;
        int result;
    };
    const Case cases[] = {
        {u"a"_s, xvkInteger, 0, 0, u"12"_s, XML_VALID},
        {u"a"_s, xvkInteger, 13, 20, u"12"_s, XML_OUT_OF_RANGE},
        {u"neg"_s, xvkInteger, -10, 10, u"-7"_s, XML_VALID},
        {u"hex"_s, xvkInteger, 0, 0, u"1f"_s, XML_NOT_CONVERTIBLE},
        {u"hex"_s, xvkHex, 0, 0, u"$1F"_s, XML_VALID},
        {u"$hex"_s, xvkInteger, 0, 0, u"$1F"_s, XML_VALID},
        {u"blank"_s, xvkInteger, 0, 0, QString(), XML_NOT_CONVERTIBLE},
        {u"blank"_s, xvkText, 0, 0, QString(), XML_VALID},
        {u"flag"_s, xvkBoolean, 0, 0, u"true"_s, XML_VALID},
        {u"fl"_s, xvkFloat, 0, 0, u"2.5"_s, XML_VALID},
        {u"txt"_s, xvkText, 0, 0, u"  AB  "_s, XML_VALID}, // texts keep their blanks
        {u"nope"_s, xvkText, 0, 0, QString(), XML_NOT_FOUND},
        {u"nope"_s, xvkInteger, 0, 0, QString(), XML_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const TXmlValue v = ReadXmlAttribute(root, c.name, c.kind, c.min, c.max);
        EXPECT_EQ(v.Result, c.result);
        EXPECT_EQ(v.Text, c.text);
    }
    EXPECT_EQ(ReadXmlAttribute(QDomElement(), u"a"_s, xvkInteger).Result, XML_NOT_FOUND);
}

TEST_F(XmlValueTest, FloatUsesTheDecimalSeparatorOfTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QDomDocument d;
    ASSERT_TRUE(d.setContent(u"<r><f>2,5</f><g>1.000</g><h>1.5</h></r>"_s));
    const TXmlValue f = ReadXmlElement(d.documentElement(), {u"f"_s}, 0, xvkFloat);
    EXPECT_EQ(f.Result, XML_VALID);
    EXPECT_DOUBLE_EQ(f.toDouble(), 2.5);
    // A group separator is no decimal point: "1.000" is not read as one thousand.
    const TXmlValue g = ReadXmlElement(d.documentElement(), {u"g"_s}, 0, xvkFloat);
    EXPECT_DOUBLE_EQ(g.toDouble(-1), 1.0);
    EXPECT_DOUBLE_EQ(ReadXmlElement(d.documentElement(), {u"h"_s}, 0, xvkFloat).toDouble(), 1.5);
}

TEST_F(XmlValueTest, TypedViews)
{
    EXPECT_EQ(ReadXmlElement(root, {u"pi"_s}, 0, xvkInteger).toInt(), 0xC101);
    EXPECT_EQ(ReadXmlElement(root, {u"h1"_s}, 0, xvkHex).toInt(), 255);
    EXPECT_EQ(ReadXmlElement(root, {u"bad"_s}, 0, xvkInteger).toInt(-3), -3);
    EXPECT_EQ(ReadXmlElement(root, {u"missing"_s}, 0, xvkInteger).toInt(9), 9);
    EXPECT_TRUE(ReadXmlElement(root, {u"b4"_s}, 0, xvkBoolean).toBool());
    EXPECT_FALSE(ReadXmlElement(root, {u"b3"_s}, 0, xvkBoolean).toBool(true));
    EXPECT_EQ(ReadXmlElement(root, {u"b1"_s}, 0, xvkBoolean).toInt(), 1);
}

TEST_F(XmlValueTest, ListElements)
{
    const QList<QDomElement> props = ListXmlElements(root, {u"Props"_s, u"Prop"_s});
    ASSERT_EQ(props.size(), 3);
    EXPECT_EQ(props.at(0).text(), u"p0"_s);
    EXPECT_EQ(props.at(2).text(), u"p2"_s);
    EXPECT_TRUE(ListXmlElements(root, {u"Nope"_s, u"Prop"_s}).isEmpty());
    EXPECT_TRUE(ListXmlElements(root, {}).isEmpty());
    EXPECT_EQ(ListXmlElements(root, {u"id"_s}).size(), 1);
}

TEST(XmlIntegerParse, BrokenInputs)
{
    const QString broken[] = {u""_s,
                              u" "_s,
                              u"-"_s,
                              u"+"_s,
                              u"$"_s,
                              u"0x"_s,
                              u"$-1"_s,
                              u"$ 1"_s,
                              u"1e3"_s,
                              u"1.0"_s,
                              u"--1"_s,
                              u"1-"_s,
                              u"$10000000000000000"_s,
                              u"9223372036854775808"_s,
                              u"١٢"_s /* Arabic-Indic digits */};
    for (const QString &s : broken) {
        qint64 v = 77;
        EXPECT_FALSE(ParseXmlInteger(s, v)) << s.toStdString();
        EXPECT_EQ(v, 77);
    }
    qint64 v = 0;
    EXPECT_TRUE(ParseXmlInteger(u"-9223372036854775808"_s, v));
    EXPECT_EQ(v, std::numeric_limits<qint64>::min());
    EXPECT_TRUE(ParseXmlInteger(u"$7FFFFFFFFFFFFFFF"_s, v));
    EXPECT_EQ(v, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(ParseXmlInteger(u"+5"_s, v));
    EXPECT_EQ(v, 5);
}

} // namespace
