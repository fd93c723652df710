// The rules of the RDS value editor that need no window: PI and call-sign fields, blank texts,
// missing values, and a device configuration's values to and from the editor's form.

#include "ConfigTestUtil.h"

#include "common/CallSign.h"
#include "common/RdsText.h"
#include "config/DeviceConfig.h"
#include "config/RdsValues.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Every value a device's defaults need, none of them at its first index, so a field that is
// dropped or swapped on the way shows.
TRdsValues Complete()
{
    TRdsValues v;
    v.CCT = 2;
    v.PTY = 17;
    v.TA = 1;
    v.TP = 1;
    v.DPSOn = 1;
    v.DPSParse = 9;
    v.MS = 0;
    v.DIMS = 0;
    v.DIAH = 1;
    v.DICO = 1;
    v.DIDS = 0;
    v.PS = u"NEWS"_s;
    v.PTYN = u"TALK"_s;
    v.DPS = u"ONE TWO THREE"_s;
    v.PI = 0xA11C;
    return v;
}

} // namespace

TEST(RdsValuesPI, TextReadsAsHexadecimalOrZero)
{
    const struct
    {
        QString Text;
        qint32 PI;
    } cases[] = {
        {u"A11C"_s, 0xA11C}, {u"a11c"_s, 0xA11C}, {u"1"_s, 1},  {u"FFFF"_s, 0xFFFF}, {u"0000"_s, 0},
        {u" 1F "_s, 0x1F},   {u"----"_s, 0},      {u""_s, 0},   {u"12345"_s, 0},     {u"0x1F"_s, 0},
        {u"+1F"_s, 0},       {u"-1"_s, 0},        {u"G1"_s, 0}, {u"1 F"_s, 0},       {u"\u0661"_s, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PIFromText(c.Text), c.PI) << c.Text;
}

TEST(RdsValuesPI, FieldTextAndCallKeepInStep)
{
    EXPECT_EQ(PIFieldText(-1), u"----"_s);
    EXPECT_EQ(PIFieldText(0), u"0000"_s);
    EXPECT_EQ(PIFieldText(0xFF), u"00FF"_s);
    EXPECT_EQ(PIFieldText(0xA11C), u"A11C"_s);

    // Nothing changes the call while the PI field is empty or shows none.
    EXPECT_EQ(CallForPIText(QString()), std::nullopt);
    EXPECT_EQ(CallForPIText(u"----"_s), std::nullopt);
    EXPECT_EQ(CallForPIText(u"0000"_s), std::optional(u"----"_s));
    EXPECT_EQ(CallForPIText(u"A11C"_s), std::optional(u"KABC"_s));
    // A partly typed PI is read as what it is so far.
    EXPECT_EQ(CallForPIText(u"A1"_s), std::optional(PIToCall(0xA1)));

    EXPECT_EQ(PITextForCall(QString()), std::nullopt);
    EXPECT_EQ(PITextForCall(u"KAB"_s), std::optional(u"----"_s)) << "no call sign: the PI shows none";
    EXPECT_EQ(PITextForCall(u"kabc"_s), std::optional(u"A11C"_s));

    // Call -> PI text -> call gives the call back for the signs that convert.
    for (const QString &call : {u"KABC"_s, u"CFJL"_s, u"WAAA"_s, u"KZZZ"_s}) {
        const std::optional<QString> pi = PITextForCall(call);
        ASSERT_TRUE(pi && *pi != u"----"_s) << call;
        EXPECT_EQ(PIFromText(*pi), CallToPI(call)) << call;
        EXPECT_EQ(CallForPIText(*pi), std::optional(call)) << call;
    }
}

TEST(RdsValuesPI, TypedCharacters)
{
    const struct
    {
        char16_t Char;
        bool PI, Call;
    } cases[] = {
        {u'0', true, true},   {u'9', true, true},   {u'a', true, true},        {u'F', true, true},
        {u'f', true, true},   {u'G', false, true},  {u'z', false, true},       {u'Z', false, true},
        {u'-', false, false}, {u' ', false, false}, {u'/', false, false},      {u':', false, false},
        {u'@', false, false}, {u'[', false, false}, {u'\u00C4', false, false}, {u'\u0661', false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsPIChar(QChar(c.Char)), c.PI) << int(c.Char);
        EXPECT_EQ(IsCallChar(QChar(c.Char)), c.Call) << int(c.Char);
    }
}

TEST(RdsValuesText, TrimmingAndBlanks)
{
    EXPECT_EQ(RdsTrimmed(u"  NEWS  "_s), u"NEWS"_s);
    EXPECT_EQ(RdsTrimmed(u"\u0001NE WS\t\r\n"_s), u"NE WS"_s);
    EXPECT_EQ(RdsTrimmed(u"\u00A0NEWS"_s), u"\u00A0NEWS"_s) << "a no-break space is a character of the tables";
    EXPECT_EQ(RdsTrimmed(u"   "_s), QString());
    EXPECT_TRUE(RdsTextBlank(QString()));
    EXPECT_TRUE(RdsTextBlank(u" \t\u0001\u001F"_s));
    EXPECT_FALSE(RdsTextBlank(u"  .  "_s));
    EXPECT_FALSE(RdsTextBlank(u"\u00A0"_s));

    const struct
    {
        int CCT, Table;
    } tables[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {255, 0}};
    for (const auto &t : tables)
        EXPECT_EQ(RdsTextTable(t.CCT), t.Table) << t.CCT;
}

TEST(RdsValuesMissing, EachNeededValueIsReportedAlone)
{
    ASSERT_EQ(MissingRdsValues(Complete()), 0u);
    const struct
    {
        const char *Name;
        void (*Change)(TRdsValues &);
        quint32 Missing;
    } cases[] = {
        {"CCT", [](TRdsValues &v) { v.CCT = -1; }, RdsFieldBit(rfCCT)},
        {"PS blank", [](TRdsValues &v) { v.PS = u"  \t "_s; }, RdsFieldBit(rfPS)},
        {"PTYN empty", [](TRdsValues &v) { v.PTYN.clear(); }, RdsFieldBit(rfPTYN)},
        {"PTY", [](TRdsValues &v) { v.PTY = -1; }, RdsFieldBit(rfPTY) | RdsFieldBit(rfPTYRBDS)},
        {"TA", [](TRdsValues &v) { v.TA = -1; }, RdsFieldBit(rfTA)},
        {"TP", [](TRdsValues &v) { v.TP = -1; }, RdsFieldBit(rfTP)},
        {"DPS on", [](TRdsValues &v) { v.DPSOn = -1; }, RdsFieldBit(rfDPSOn)},
        {"DPS parse while on", [](TRdsValues &v) { v.DPSParse = -1; }, RdsFieldBit(rfDPSParse)},
        {"DPS text while on", [](TRdsValues &v) { v.DPS = u" "_s; }, RdsFieldBit(rfDPS)},
        {"DPS parse and text while off",
         [](TRdsValues &v) {
             v.DPSOn = 0;
             v.DPSParse = -1;
             v.DPS.clear();
         },
         0u},
        {"MS", [](TRdsValues &v) { v.MS = -1; }, RdsFieldBit(rfMS)},
        {"DI MS", [](TRdsValues &v) { v.DIMS = -1; }, RdsFieldBit(rfDIMS)},
        {"DI AH", [](TRdsValues &v) { v.DIAH = -1; }, RdsFieldBit(rfDIAH)},
        {"DI CO", [](TRdsValues &v) { v.DICO = -1; }, RdsFieldBit(rfDICO)},
        {"DI DS", [](TRdsValues &v) { v.DIDS = -1; }, RdsFieldBit(rfDIDS)},
        {"PI 0", [](TRdsValues &v) { v.PI = 0; }, RdsFieldBit(rfPI)},
        {"PI none", [](TRdsValues &v) { v.PI = -1; }, RdsFieldBit(rfPI)},
        {"PI 1", [](TRdsValues &v) { v.PI = 1; }, 0u},
        {"PS of one dot", [](TRdsValues &v) { v.PS = u"."_s; }, 0u},
    };
    for (const auto &c : cases) {
        TRdsValues v = Complete();
        c.Change(v);
        EXPECT_EQ(MissingRdsValues(v), c.Missing) << c.Name;
    }
}

TEST(RdsValuesConfig, StoreAndReadBackBothGroups)
{
    // A character that G1 (table 2) has above 127 and G0 reads differently.
    const QString g1 = RdsCodesToText(QByteArray("\xA4"), 2);
    ASSERT_NE(g1, RdsCodesToText(QByteArray("\xA4"), 1));
    TRdsValues v = Complete();
    v.PS = g1 + u"NEWS"_s;
    TRadioText rt;
    rt.BufferControl = 2 * 3 + 1;
    std::memcpy(rt.RT.data(), "HELLO", 5);
    v.RadioTexts = {rt, TRadioText()};
    for (const qint32 group : {dcgDefaults, dcgReadBack}) {
        TDevConfig dc;
        StoreRdsValues(v, dc, group);
        // Stored at its own length in the selected table: no fill characters.
        EXPECT_EQ(dc.GetPropIG(dciPS, group)->AsAnsiString(), QByteArray("\xA4"
                                                                         "NEWS"));
        EXPECT_EQ(dc.GetPropIG(dciPTY, group)->AsInteger(), 17);
        EXPECT_EQ(dc.GetPropIG(dciPI, group)->AsInteger(), 0xA11C);
        EXPECT_TRUE(RdsValuesComplete(dc, group));

        const TRdsValues back = RdsValuesOfConfig(dc, group);
        EXPECT_EQ(back.CCT, 2);
        EXPECT_EQ(back.PS, v.PS);
        EXPECT_EQ(back.PTYN, v.PTYN);
        EXPECT_EQ(back.DPS, v.DPS);
        EXPECT_EQ(back.RT, u"HELLO"_s) << "the first radio text, up to its zero bytes";
        ASSERT_EQ(back.RadioTexts.size(), 2);
        EXPECT_EQ(back.RadioTexts.first().BufferControl, rt.BufferControl);
        EXPECT_EQ(back.RadioTexts.first().RT, rt.RT);
        const int got[] = {back.PTY, back.TA,   back.TP,   back.DPSOn, back.DPSParse,
                           back.MS,  back.DIMS, back.DIAH, back.DICO,  back.DIDS};
        const int want[] = {17, 1, 1, 1, 9, 0, 0, 1, 1, 0};
        for (std::size_t i = 0; i < std::size(want); ++i)
            EXPECT_EQ(got[i], want[i]) << "selector " << i << " of group " << group;
        EXPECT_EQ(back.PI, 0xA11C);
    }
}

TEST(RdsValuesConfig, UndefinedValuesAndNoPI)
{
    TDevConfig dc;
    TRdsValues none; // every selector undefined, PI none
    none.PS = u"  NEWS  "_s;
    StoreRdsValues(none, dc, dcgDefaults);
    for (const qint32 id :
         {dciCCT, dciPTY, dciTA, dciTP, dciDPSOn, dciDPSParse, dciMS, dciDIMS, dciDIAH, dciDICO, dciDIDS})
        EXPECT_EQ(dc.GetPropIG(id, dcgDefaults)->AsInteger(), -1) << id;
    EXPECT_EQ(dc.GetPropIG(dciPI, dcgDefaults)->AsInteger(), 0) << "no PI is stored as 0";
    EXPECT_EQ(dc.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("  NEWS  ")) << "kept as typed";
    EXPECT_FALSE(RdsValuesComplete(dc, dcgDefaults));

    const TRdsValues back = RdsValuesOfConfig(dc, dcgDefaults);
    EXPECT_EQ(back.CCT, -1);
    EXPECT_EQ(back.PS, u"  NEWS  "_s) << "a configuration's texts are not trimmed";
    EXPECT_EQ(back.PI, 0) << "an undefined PI reads as 0, not as none";

    // A stored negative PI and a zero byte inside a text.
    dc.GetPropIG(dciPI, dcgDefaults)->SetAsInteger(-5);
    dc.GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("AB\0CD", 5));
    const TRdsValues odd = RdsValuesOfConfig(dc, dcgDefaults);
    EXPECT_EQ(odd.PI, 0);
    EXPECT_EQ(odd.PS, u"AB"_s);
}

TEST(RdsValuesConfig, CompleteOnlyWithEveryNeededValue)
{
    TDevConfig dc;
    StoreRdsValues(Complete(), dc, dcgDefaults);
    ASSERT_TRUE(RdsValuesComplete(dc, dcgDefaults));
    EXPECT_FALSE(RdsValuesComplete(dc, dcgReadBack)) << "the other group was never written";

    // Stored bytes that read as blanks: 0xFF is shown as a blank.
    dc.GetPropIG(dciPTYN, dcgDefaults)->SetAsAnsiString(QByteArray("\xFF\xFF"));
    EXPECT_FALSE(RdsValuesComplete(dc, dcgDefaults));
    dc.GetPropIG(dciPTYN, dcgDefaults)
        ->SetAsAnsiString(QByteArray("\xFF"
                                     "A"));
    EXPECT_TRUE(RdsValuesComplete(dc, dcgDefaults));
    dc.GetPropIG(dciPI, dcgDefaults)->SetAsInteger(0);
    EXPECT_FALSE(RdsValuesComplete(dc, dcgDefaults));
}
