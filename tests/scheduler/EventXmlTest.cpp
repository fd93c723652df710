#include "SchedulerTestUtil.h"
#include "scheduler/EventEntry.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Events read from XML create targets that the repository would own; the tests own them here.
// Declared after the events it cleans up.
struct TargetSink
{
    ~TargetSink()
    {
        for (TEventEntry *e : events)
            qDeleteAll(e->Targets());
    }
    std::vector<TEventEntry *> events;
};

QDomElement Parse(QDomDocument &doc, const QString &xml)
{
    EXPECT_TRUE(bool(doc.setContent(xml))) << qPrintable(xml);
    return doc.documentElement();
}

// Writes the event into a fresh document, serialises it and parses it back.
QString Written(const TEventEntry &e, int kind, QDomDocument &reparsed)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(u"Event"_s);
    doc.appendChild(root);
    e.SaveToXML(root, kind);
    const QString text = doc.toString();
    EXPECT_TRUE(bool(reparsed.setContent(text)));
    return text;
}

void Fill(TEventEntry &e, TEventTarget &t1, TEventTarget &t2)
{
    e.SetID(42);
    e.SetEnabled(true);
    e.SetDay(4);
    e.SetStopTime(T(17, 45));
    e.SetStartTime(T(6, 5));
    e.FCCT = 2;
    SetField(e.FPS, "MY  FM  ");
    SetField(e.FDPS, "Dyn PS");
    e.FDPSON = 1;
    e.FDPSParse = 3;
    SetField(e.FPTYN, "Talk");
    SetField(e.FRT.RT, "Caf\xE9 \x80 5");
    e.FPTY = 12;
    e.FPI = 0xD3C2;
    e.FTA = 1;
    e.FTP = 0;
    e.FMS = 1;
    e.FDIMS = 1;
    e.FDIAH = 1;
    e.FDICO = 0;
    e.FDIDS = 1;
    e.AddTarget(&t1);
    e.AddTarget(&t2);
}
} // namespace

TEST(EventXml, ElementFormLayout)
{
    TEventTarget t1(1, 42, 7), t2(2, 42, 9);
    TEventEntry e;
    Fill(e, t1, t2);
    QDomDocument doc;
    Written(e, 0, doc);
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.attribute(u"kind"_s), u"0"_s);

    QStringList names;
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    EXPECT_EQ(names,
              (QStringList{u"id"_s,    u"enabled"_s,  u"day"_s,  u"start"_s, u"stop"_s, u"CCT"_s,    u"PS"_s, u"DPS"_s,
                           u"DPSON"_s, u"DPSPARSE"_s, u"PTYN"_s, u"RT"_s,    u"PTY"_s,  u"PI"_s,     u"TA"_s, u"TP"_s,
                           u"MS"_s,    u"DIMS"_s,     u"DIAH"_s, u"DICO"_s,  u"DIDS"_s, u"Targets"_s}));
    EXPECT_EQ(root.firstChildElement(u"enabled"_s).text(), u"1"_s);
    EXPECT_EQ(root.firstChildElement(u"start"_s).firstChildElement(u"H"_s).text(), u"6"_s);
    EXPECT_EQ(root.firstChildElement(u"start"_s).firstChildElement(u"M"_s).text(), u"5"_s);
    EXPECT_EQ(root.firstChildElement(u"stop"_s).firstChildElement(u"H"_s).text(), u"17"_s);
    EXPECT_EQ(root.firstChildElement(u"stop"_s).firstChildElement(u"M"_s).text(), u"45"_s);
    EXPECT_EQ(root.firstChildElement(u"PS"_s).text(), u"MY  FM  "_s); // trailing spaces kept
    EXPECT_EQ(root.firstChildElement(u"RT"_s).text(), u"Café € 5"_s); // Windows-1252
    EXPECT_EQ(root.firstChildElement(u"PI"_s).text(), u"54210"_s);
    const QDomElement targets = root.firstChildElement(u"Targets"_s);
    EXPECT_EQ(targets.elementsByTagName(u"Target"_s).size(), 2);
    EXPECT_EQ(targets.firstChildElement(u"Target"_s).firstChildElement(u"DID"_s).text(), u"7"_s);
}

TEST(EventXml, AttributeFormLayout)
{
    TEventTarget t1(1, 42, 7), t2(2, 42, 9);
    TEventEntry e;
    Fill(e, t1, t2);
    QDomDocument doc;
    Written(e, 1, doc);
    const QDomElement root = doc.documentElement();
    const QStringList names = {u"kind"_s,     u"id"_s,    u"enabled"_s, u"day"_s,  u"startH"_s, u"startM"_s,
                               u"stopH"_s,    u"stopM"_s, u"CCT"_s,     u"PS"_s,   u"DPS"_s,    u"DPSON"_s,
                               u"DPSPARSE"_s, u"PTYN"_s,  u"RT"_s,      u"PTY"_s,  u"PI"_s,     u"TA"_s,
                               u"TP"_s,       u"MS"_s,    u"DIMS"_s,    u"DIAH"_s, u"DICO"_s,   u"DIDS"_s};
    EXPECT_EQ(root.attributes().size(), names.size());
    for (const QString &name : names)
        EXPECT_TRUE(root.hasAttribute(name)) << qPrintable(name);
    EXPECT_EQ(root.attribute(u"kind"_s), u"1"_s);
    EXPECT_EQ(root.attribute(u"stopH"_s), u"17"_s);
    EXPECT_EQ(root.attribute(u"DPS"_s), u"Dyn PS"_s);
    QStringList dids;
    for (const QDomElement &t : {root.firstChildElement(u"Targets"_s).firstChildElement(u"Target"_s),
                                 root.firstChildElement(u"Targets"_s).lastChildElement(u"Target"_s)})
        dids << t.attribute(u"DID"_s);
    EXPECT_EQ(dids, (QStringList{u"7"_s, u"9"_s}));
}

TEST(EventXml, BothFormsRoundTrip)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        TEventTarget t1(1, 42, 7), t2(2, 42, 9);
        TEventEntry e;
        Fill(e, t1, t2);
        QDomDocument doc;
        Written(e, kind, doc);

        TEventEntry loaded;
        TargetSink sink{{&loaded}};
        ASSERT_TRUE(loaded.LoadFromXML(doc.documentElement()));
        EXPECT_EQ(loaded.ID(), 42);
        EXPECT_TRUE(loaded.Enabled());
        EXPECT_EQ(loaded.Day(), 4);
        EXPECT_EQ(loaded.StartTime(), T(6, 5, 0));
        EXPECT_EQ(loaded.StopTime(), T(17, 45, 30));
        EXPECT_EQ(loaded.FCCT, 2);
        EXPECT_EQ(loaded.FPS, e.FPS);
        EXPECT_EQ(loaded.FDPSON, 1);
        EXPECT_EQ(loaded.FDPSParse, 3);
        EXPECT_EQ(loaded.FPTY, 12);
        EXPECT_EQ(loaded.FPI, 0xD3C2);
        EXPECT_EQ(loaded.FTA, 1);
        EXPECT_EQ(loaded.FMS, 1);
        EXPECT_EQ(loaded.FDIAH, 1);
        EXPECT_EQ(loaded.FDICO, 0);
        EXPECT_EQ(loaded.FDIDS, 1);
        // Texts come back padded with spaces instead of zero bytes.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(loaded.FDPS.data()), 64),
                  QByteArray("Dyn PS").leftJustified(64, ' '));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(loaded.FRT.RT.data()), 10), QByteArray("Caf\xE9 \x80 5  "));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(loaded.FPTYN.data()), 8), QByteArray("Talk    "));
        ASSERT_EQ(loaded.TargetCount(), 2);
        EXPECT_EQ(loaded.Target(0)->FDPDID, 7);
        EXPECT_EQ(loaded.Target(0)->FID, -1);
        EXPECT_EQ(loaded.Target(0)->FEVID, -1);
        EXPECT_EQ(loaded.Target(1)->FDPDID, 9);
    }
}

TEST(EventXml, OtherKindsWriteOnlyTheKind)
{
    TEventEntry e;
    QDomDocument doc;
    Written(e, 5, doc);
    EXPECT_EQ(doc.documentElement().attributes().size(), 1);
    EXPECT_TRUE(doc.documentElement().firstChild().isNull());
}

struct LoadCase
{
    const char *name;
    const char *xml;
    bool ok;
    const char *start, *stop;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class EventXmlLoad : public testing::TestWithParam<LoadCase>
{
};

TEST_P(EventXmlLoad, Times)
{
    const LoadCase &c = GetParam();
    QDomDocument doc;
    TEventEntry e;
    e.SetStopTime(T(22, 0));
    e.SetStartTime(T(21, 0));
    QString error;
    EXPECT_EQ(e.LoadFromXML(Parse(doc, QString::fromUtf8(c.xml)), &error), c.ok);
    EXPECT_EQ(error.isEmpty(), c.ok);
    EXPECT_EQ(Hms(e.StartTime()), QLatin1String(c.start));
    EXPECT_EQ(Hms(e.StopTime()), QLatin1String(c.stop));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventXmlLoad,
    testing::Values(
        LoadCase{"AttrStartOnly", R"(<Event kind="1" startH="8" startM="15"/>)", true, "08:15:00", "08:15:30"},
        LoadCase{"AttrStopHourOnly", R"(<Event kind="1" startH="8" startM="15" stopH="9"/>)", true, "08:15:00",
                 "09:15:30"},
        LoadCase{"AttrInvalidStopMinute", R"(<Event kind="1" startH="8" startM="15" stopH="9" stopM="x"/>)", true,
                 "08:15:00", "09:15:30"},
        LoadCase{"ElemStartOnly", R"(<Event kind="0"><start><H>8</H><M>0</M></start></Event>)", true, "00:00:00",
                 "08:00:30"},
        LoadCase{"ElemNoTimes", R"(<Event kind="0"/>)", true, "00:00:00", "00:00:30"},
        LoadCase{"NoKind", R"(<Event startH="8" startM="15"/>)", true, "21:00:00", "22:00:30"},
        LoadCase{"KindMinusOne", R"(<Event kind="-1" startH="8" startM="15"/>)", true, "21:00:00", "22:00:30"},
        LoadCase{"KindNotNumber", R"(<Event kind="one" startH="8"/>)", true, "21:00:00", "22:00:30"},
        LoadCase{"AttrHour24", R"(<Event kind="1" startH="24" startM="0"/>)", false, "21:00:00", "22:00:30"},
        LoadCase{"AttrMinute60", R"(<Event kind="1" startH="1" startM="60"/>)", false, "21:00:00", "22:00:30"},
        LoadCase{"AttrNegativeHour", R"(<Event kind="1" startH="-1"/>)", false, "21:00:00", "22:00:30"},
        // The start was already taken when the stop fails.
        LoadCase{"ElemStopHour25", R"(<Event kind="0"><start><H>3</H></start><stop><H>25</H></stop></Event>)", false,
                 "03:00:00", "22:00:30"}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST(EventXml, KindTwoOnlyNormalises)
{
    QDomDocument doc;
    TEventEntry e;
    e.FPTY = 3;
    EXPECT_TRUE(e.LoadFromXML(Parse(doc, uR"(<Event kind="2" id="5" PTY="9" startH="3"><PTY>9</PTY></Event>)"_s)));
    EXPECT_EQ(e.ID(), -1);
    EXPECT_EQ(e.FPTY, 3);
    EXPECT_EQ(e.StartTime(), T(0, 0));
    EXPECT_EQ(e.StopTime(), T(0, 0, 30));
}

TEST(EventXml, ErrorKeepsNumbersReadBefore)
{
    QDomDocument doc;
    TEventEntry e;
    EXPECT_FALSE(e.LoadFromXML(Parse(doc, uR"(<Event kind="1" id="77" PTY="4" startH="30" PS="AB"/>)"_s)));
    EXPECT_EQ(e.ID(), 77);
    EXPECT_EQ(e.FPTY, 4);
    EXPECT_EQ(e.FPS[0], 0); // texts come after the times
}

TEST(EventXml, ValuesAndTexts)
{
    QDomDocument doc;
    TEventEntry e;
    TargetSink sink{{&e}};
    TEventTarget existing(3, 1, 50);
    e.AddTarget(&existing);
    e.SetEnabled(true);
    e.FRT.BufferControl = 0x0B;
    e.FTA = 1;
    const QString xml = uR"(<Event kind="1" enabled="2" PTY="40" CCT="260" DPSPARSE="12" TA="x" PI="70000"
        PS="AB" PTYN="" RT="0123456789012345678901234567890123456789012345678901234567890123456789">
        <Targets><Target DID="8"/><Target DID="bad"/><Target/><Target DID="-1"/></Targets>
        <Targets><Target DID="99"/></Targets></Event>)"_s;
    ASSERT_TRUE(e.LoadFromXML(Parse(doc, xml)));
    EXPECT_FALSE(e.Enabled()); // only 1 means enabled
    EXPECT_EQ(e.FPTY, 40);     // kept, shown as its number
    EXPECT_EQ(e.FCCT, 4);      // low 8 bits of 260
    EXPECT_EQ(e.FDPSParse, 12);
    EXPECT_EQ(e.FTA, 1); // not a number: unchanged
    EXPECT_EQ(e.FPI, 70000);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e.FPS.data()), 8), QByteArray("AB      "));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e.FPTYN.data()), 8), QByteArray(8, ' '));
    // Cut to the width, the buffer control byte untouched.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e.FRT.RT.data()), 64),
              QByteArray("0123456789012345678901234567890123456789012345678901234567890123"));
    EXPECT_EQ(e.FRT.BufferControl, 0x0B);
    EXPECT_EQ(e.FDPS[0], 0); // absent: unchanged

    ASSERT_EQ(e.TargetCount(), 3);
    EXPECT_EQ(e.Target(0), &existing);
    EXPECT_EQ(e.Target(1)->FDPDID, 8);
    EXPECT_EQ(e.Target(2)->FDPDID, -1);
    e.RemoveTarget(&existing);
}

TEST(EventXml, ElementFormTextsAndTargets)
{
    QDomDocument doc;
    TEventEntry e;
    TargetSink sink{{&e}};
    const QString xml = uR"(<Event kind="0"><id>12</id><enabled>1</enabled><day>6</day><PS>Ünï</PS>
        <Targets><Target><DID>4</DID></Target><Target><DID>x</DID></Target><Target><DID>5</DID></Target></Targets>
        </Event>)"_s;
    ASSERT_TRUE(e.LoadFromXML(Parse(doc, xml)));
    EXPECT_EQ(e.ID(), 12);
    EXPECT_TRUE(e.Enabled());
    EXPECT_EQ(e.Day(), 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e.FPS.data()), 8), QByteArray("\xDCn\xEF     "));
    ASSERT_EQ(e.TargetCount(), 2);
    EXPECT_EQ(e.Target(1)->FDPDID, 5);
}
