// An event's RDS values to and from the editor's form, and the selector lists built from the
// event's name tables.

#include "common/RdsText.h"
#include "scheduler/EventEntry.h"
#include "scheduler/EventRdsValues.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {
template <std::size_t N> void Put(std::array<quint8, N> &AField, const QByteArray &ABytes)
{
    AField.fill(0);
    std::memcpy(AField.data(), ABytes.constData(), std::min<std::size_t>(N, std::size_t(ABytes.size())));
}

template <std::size_t N> QByteArray Bytes(const std::array<quint8, N> &AField)
{
    return QByteArray(reinterpret_cast<const char *>(AField.data()), qsizetype(N));
}
} // namespace

TEST(EventRdsValues, TextsAreTrimmedWhenShownAndFilledWithBlanksWhenStored)
{
    TEventEntry e;
    e.FCCT = 2;
    Put(e.FPS, QByteArray("  NEWS  "));
    Put(e.FPTYN, QByteArray("\x01POP", 4));
    Put(e.FDPS, QByteArray("ONE\0TWO", 7));
    Put(e.FRT.RT, QByteArray("\xA4 RADIO  "));
    e.FRT.BufferControl = 0x0B;

    const TRdsValues v = RdsValuesOfEvent(e);
    EXPECT_EQ(v.PS, u"NEWS"_s);
    EXPECT_EQ(v.PTYN, u"POP"_s) << "control characters around a text do not count";
    EXPECT_EQ(v.DPS, u"ONE"_s) << "a zero byte ends the text";
    EXPECT_EQ(v.RT, RdsCodesToText(QByteArray("\xA4 RADIO"), 2)) << "decoded with the event's table";

    TEventEntry out;
    out.FRT.BufferControl = 0x05;
    StoreRdsValues(v, out);
    EXPECT_EQ(Bytes(out.FPS), QByteArray("NEWS    "));
    EXPECT_EQ(Bytes(out.FPTYN), QByteArray("POP     "));
    EXPECT_EQ(Bytes(out.FDPS), QByteArray("ONE") + QByteArray(61, ' '));
    EXPECT_EQ(Bytes(out.FRT.RT), QByteArray("\xA4 RADIO") + QByteArray(57, ' ')) << "encoded with the values' table";
    EXPECT_EQ(out.FRT.BufferControl, 0x05) << "the buffer control byte is the event's own";
}

TEST(EventRdsValues, SelectorsAndPI)
{
    TEventEntry e;
    const struct
    {
        quint8 TEventEntry::*Field;
        int TRdsValues::*Value;
    } fields[] = {
        {&TEventEntry::FCCT, &TRdsValues::CCT},     {&TEventEntry::FPTY, &TRdsValues::PTY},
        {&TEventEntry::FTA, &TRdsValues::TA},       {&TEventEntry::FTP, &TRdsValues::TP},
        {&TEventEntry::FDPSON, &TRdsValues::DPSOn}, {&TEventEntry::FDPSParse, &TRdsValues::DPSParse},
        {&TEventEntry::FMS, &TRdsValues::MS},       {&TEventEntry::FDIMS, &TRdsValues::DIMS},
        {&TEventEntry::FDIAH, &TRdsValues::DIAH},   {&TEventEntry::FDICO, &TRdsValues::DICO},
        {&TEventEntry::FDIDS, &TRdsValues::DIDS},
    };
    // 255 is undefined both ways; other bytes pass as they are (the selector drops what it lacks).
    for (const quint8 byte : {quint8(0), quint8(1), quint8(31), quint8(254), quint8(255)}) {
        for (const auto &f : fields)
            e.*f.Field = byte;
        const TRdsValues v = RdsValuesOfEvent(e);
        TEventEntry back;
        StoreRdsValues(v, back);
        for (const auto &f : fields) {
            EXPECT_EQ(v.*f.Value, byte == 255 ? -1 : int(byte));
            EXPECT_EQ(back.*f.Field, byte);
        }
    }
    TRdsValues v;
    v.CCT = 300; // no such selector index: undefined rather than a wrapped byte
    TEventEntry out;
    StoreRdsValues(v, out);
    EXPECT_EQ(out.FCCT, 255);
    EXPECT_EQ(out.FTA, 255);

    const struct
    {
        qint32 Values, Stored;
    } pis[] = {{-1, 0}, {0, 0}, {1, 1}, {0xA11C, 0xA11C}, {0xFFFF, 0xFFFF}};
    for (const auto &p : pis) {
        v.PI = p.Values;
        StoreRdsValues(v, out);
        EXPECT_EQ(out.FPI, p.Stored) << p.Values;
        EXPECT_EQ(RdsValuesOfEvent(out).PI, p.Stored);
    }
}

TEST(EventRdsValues, TooLongTextsAreCut)
{
    TRdsValues v;
    v.CCT = 0;
    v.PS = u"ABCDEFGHIJ"_s;
    v.RT = QString(70, u'x');
    TEventEntry e;
    StoreRdsValues(v, e);
    EXPECT_EQ(Bytes(e.FPS), QByteArray("ABCDEFGH"));
    EXPECT_EQ(Bytes(e.FRT.RT), QByteArray(64, 'x'));
}

TEST(EventRdsValues, SelectorLists)
{
    const QStringList parse = DPSParseItems();
    EXPECT_EQ(parse,
              (QStringList{u"0 - words centered"_s, u"1 char"_s, u"2 chars"_s, u"3 chars"_s, u"4 chars"_s, u"5 chars"_s,
                           u"6 chars"_s, u"7 chars"_s, u"8 chars"_s, u"9 - words left justified"_s}));
    QStringList pty{u"left over"_s};
    for (const bool rbds : {false, true}) {
        FillPTYList(pty, rbds, true);
        ASSERT_EQ(pty.size(), 32) << "the list is filled, not appended to";
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(pty.at(i), QString::number(i) + u" - "_s + (rbds ? PTYNameRBDS(i) : PTYNameRDS(i)));
    }
    FillPTYList(pty, false, true);
    EXPECT_EQ(pty.at(2), u"2 - Current Affairs"_s);
    FillPTYList(pty, true, false);
    EXPECT_EQ(pty.at(2), u"Information"_s);
    EXPECT_EQ(pty.at(31), u"Emergency"_s);
}
