#include "ConfigTestUtil.h"

#include "config/CustomConfig.h"

namespace {
void Fill(TCustomConfig &ABag)
{
    ABag.SetID(7);
    ABag.AddProp(5, QStringLiteral("AB"), 2)->SetAsArray(Hex("0AFF"));
    ABag.AddProp(9, QString(), 3);
    ABag.AddProp(-2, QStringLiteral("z"), 5)->SetAsInteger(0x11223344);
}

const QString GoldenKind0 = QStringLiteral(
    "<Cfg kind=\"0\"><id>7</id><count>3</count><Props>"
    "<Prop kind=\"0\"><id>5</id><sidx>1</sidx><name>AB</name><group>2</group><ds>2</ds><data>0AFF</data></Prop>"
    "<Prop kind=\"0\"><id>9</id><sidx>2</sidx><name/><group>3</group><ds>0</ds><data/></Prop>"
    "<Prop kind=\"0\"><id>-2</id><sidx>3</sidx><name>z</name><group>5</group><ds>4</ds><data>44332211</data></Prop>"
    "</Props></Cfg>");

const QString GoldenKind1 =
    QStringLiteral("<Cfg kind=\"1\" id=\"7\" count=\"3\"><Props>"
                   "<Prop kind=\"1\" id=\"5\" sidx=\"1\" name=\"AB\" group=\"2\"><data ds=\"2\">0AFF</data></Prop>"
                   "<Prop kind=\"1\" id=\"9\" sidx=\"2\" name=\"\" group=\"3\"><data ds=\"0\"/></Prop>"
                   "<Prop kind=\"1\" id=\"-2\" sidx=\"3\" name=\"z\" group=\"5\"><data ds=\"4\">44332211</data></Prop>"
                   "</Props></Cfg>");

QString Saved(TCustomConfig &ABag, int AKind)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Cfg"));
    doc.appendChild(root);
    ABag.SaveToXML(root, AKind);
    return Canonical(root);
}

QString CanonicalOf(const QString &AXml)
{
    QDomDocument doc;
    return Canonical(ParseRoot(doc, AXml));
}

// Loads AXml into ABag; the document lives only for the call, as in the importer.
bool Load(TCustomConfig &ABag, const QString &AXml, const TOnConfigPropAddEvent &AOnAdd = {})
{
    QDomDocument doc;
    return ABag.LoadFromXML(ParseRoot(doc, AXml), AOnAdd);
}

// A bag with one property of ID 1 in group 0 holding the bytes that AProp (one "Prop" element) gives.
QByteArray PayloadOf(const QString &AProp)
{
    TCustomConfig bag;
    bag.AddProp(1, QStringLiteral("p"), 0)->SetAsArray(Hex("EEEEEE"));
    EXPECT_TRUE(Load(bag, QStringLiteral("<Cfg kind=\"0\"><count>1</count><Props>") + AProp +
                              QStringLiteral("</Props></Cfg>")));
    return bag.PropI(1)->AsArray();
}
} // namespace

TEST(CustomConfigXml, WritesBothGoldenLayouts)
{
    TCustomConfig bag;
    Fill(bag);
    EXPECT_EQ(Saved(bag, 0), CanonicalOf(GoldenKind0));
    EXPECT_EQ(Saved(bag, 1), CanonicalOf(GoldenKind1));
}

TEST(CustomConfigXml, WritesInCreationOrder)
{
    TCustomConfig bag;
    Fill(bag);
    bag.Exchange(bag.PropI(5), bag.PropI(-2));
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Cfg"));
    doc.appendChild(root);
    bag.SaveToXML(root, 1);
    const QList<QDomElement> props = [&] {
        QList<QDomElement> l;
        for (QDomElement e = root.firstChildElement(QStringLiteral("Props")).firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            l << e;
        return l;
    }();
    ASSERT_EQ(props.size(), 3);
    EXPECT_EQ(props[0].attribute(QStringLiteral("id")), QStringLiteral("5"));
    EXPECT_EQ(props[0].attribute(QStringLiteral("sidx")), QStringLiteral("3"));
    EXPECT_EQ(props[2].attribute(QStringLiteral("id")), QStringLiteral("-2"));
    EXPECT_EQ(bag.Prop(0)->ID(), 5) << "the list is left in creation order";
}

TEST(CustomConfigXml, BothGoldenLayoutsLoad)
{
    for (const QString &xml : {GoldenKind0, GoldenKind1}) {
        TCustomConfig bag;
        bag.AddProp(-2, QStringLiteral("?"), 5);
        bag.AddProp(9, QStringLiteral("nine"), 3)->SetAsByte(1);
        bag.AddProp(5, QStringLiteral("?"), 2);
        ASSERT_TRUE(Load(bag, xml));
        EXPECT_EQ(bag.ID(), 7);
        EXPECT_EQ(bag.PropI(5)->Name(), QStringLiteral("AB"));
        EXPECT_EQ(bag.PropI(5)->AsArray(), Hex("0AFF"));
        EXPECT_EQ(bag.PropI(9)->Name(), QString());
        EXPECT_EQ(bag.PropI(9)->DataSize(), 0u);
        EXPECT_EQ(bag.PropI(-2)->AsInteger(), 0x11223344);
        EXPECT_EQ(bag.PropI(-2)->SortIdx(), 3);
        EXPECT_EQ(bag.Prop(0)->ID(), 5) << "re-sorted by the loaded keys";
    }
}

TEST(CustomConfigXml, RoundTripBothKinds)
{
    for (int kind : {0, 1}) {
        TCustomConfig src;
        Fill(src);
        src.PropI(9)->SetAsString(QStringLiteral("<&\"\u00E9>"));
        src.PropI(5)->SetSortIdx(-1);
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("Cfg"));
        doc.appendChild(root);
        src.SaveToXML(root, kind);
        QDomDocument reread;
        QDomElement again = ParseRoot(reread, doc.toString());

        TCustomConfig dst;
        dst.AddProp(5, QString(), 2);
        dst.AddProp(9, QString(), 3);
        dst.AddProp(-2, QString(), 5);
        ASSERT_TRUE(dst.LoadFromXML(again)) << kind;
        EXPECT_EQ(dst.ID(), 7);
        for (int i = 0; i < src.Count(); ++i) {
            const TConfigProperty *s = src.Prop(i);
            const TConfigProperty *d = dst.PropIG(s->ID(), s->Group());
            EXPECT_EQ(d->Name(), s->Name()) << kind;
            EXPECT_EQ(d->SortIdx(), s->SortIdx()) << kind;
            EXPECT_EQ(d->AsArray(), s->AsArray()) << kind;
        }
    }
}

TEST(CustomConfigXml, HexPayloadRules)
{
    const auto prop = [](const char *ds, const char *text) {
        return QStringLiteral("<Prop kind=\"0\"><id>1</id><group>0</group><ds>%1</ds><data>%2</data></Prop>")
            .arg(QLatin1String(ds), QLatin1String(text));
    };
    EXPECT_EQ(PayloadOf(prop("2", "0AFF")), Hex("0AFF"));
    EXPECT_EQ(PayloadOf(prop("4", "0AFF")), Hex("0AFF0000")) << "bytes beyond the text stay 0";
    EXPECT_EQ(PayloadOf(prop("1", "0AFF")), Hex("0A")) << "ds limits the payload";
    EXPECT_EQ(PayloadOf(prop("3", "0aZZff")), Hex("0A00FF")) << "a non-hex pair gives 0";
    EXPECT_EQ(PayloadOf(prop("2", "0AF")), Hex("0A00")) << "half a pair is no byte";
    EXPECT_EQ(PayloadOf(prop("0", "0AFF")), QByteArray());
    EXPECT_EQ(PayloadOf(prop("x", "0AFF")), QByteArray()) << "a non-integer ds counts as missing, so 0";
    EXPECT_EQ(PayloadOf(QStringLiteral("<Prop kind=\"0\"><id>1</id><group>0</group><ds>2</ds></Prop>")), QByteArray())
        << "a missing data element leaves the payload empty";
    EXPECT_EQ(PayloadOf(QStringLiteral("<Prop kind=\"1\" id=\"1\" group=\"0\"><data ds=\"3\">ABCDEF</data></Prop>")),
              Hex("ABCDEF"));
    EXPECT_EQ(PayloadOf(QStringLiteral("<Prop kind=\"1\" id=\"1\" group=\"0\"><data>ABCDEF</data></Prop>")),
              QByteArray())
        << "kind 1 without ds";
}

TEST(CustomConfigXml, UnusableElementsAreSkipped)
{
    const QString head = QStringLiteral("<Prop kind=\"0\"><id>1</id><group>0</group>");
    for (const QString &bad : {
             head + QStringLiteral("<ds>-1</ds><data>00</data></Prop>"),
             head + QStringLiteral("<ds>2000000000</ds><data>00</data></Prop>"), // would allocate 2 GB
             QStringLiteral("<Prop><id>1</id><group>0</group><ds>1</ds><data>00</data></Prop>"),
             QStringLiteral("<Prop kind=\"5\"><id>1</id><group>0</group><ds>1</ds><data>00</data></Prop>"),
             QStringLiteral("<Prop kind=\"0\"><group>0</group><ds>1</ds><data>00</data></Prop>"),
         })
        EXPECT_EQ(PayloadOf(bad), Hex("EEEEEE")) << bad.toStdString();
}

TEST(CustomConfigXml, BagKindDecidesWhetherAnythingLoads)
{
    for (const char *kind : {"2", "-1", "x", ""}) {
        TCustomConfig bag;
        Fill(bag);
        const TBagSnapshot before = Snapshot(bag);
        const QString xml = QString(GoldenKind1)
                                .replace(QStringLiteral("kind=\"1\" id=\"7\""),
                                         QStringLiteral("kind=\"%1\" id=\"8\"").arg(QLatin1String(kind)));
        EXPECT_FALSE(Load(bag, xml)) << kind;
        EXPECT_EQ(Snapshot(bag), before) << kind;
    }
    TCustomConfig bag;
    Fill(bag);
    const TBagSnapshot before = Snapshot(bag);
    EXPECT_FALSE(Load(bag, QStringLiteral("<Cfg><id>8</id><count>1</count></Cfg>")));
    EXPECT_EQ(Snapshot(bag), before);
}

TEST(CustomConfigXml, CountBoundsTheElementsRead)
{
    const QString props =
        QStringLiteral("<Props><Prop kind=\"1\" id=\"5\" group=\"2\"><data ds=\"1\">01</data></Prop>"
                       "<Other/><Prop kind=\"1\" id=\"9\" group=\"3\"><data ds=\"1\">02</data></Prop></Props>");
    struct Case
    {
        const char *Count;
        qint32 ExpectedID;
        bool Loads5, Loads9;
    };
    for (const Case &c : {Case{"1", 1, true, false}, Case{"2", 1, true, true}, Case{"1000000", 1, true, true},
                          Case{"0", 1, false, false}, Case{"-3", 1, false, false}, Case{"zz", 1, false, false}}) {
        TCustomConfig bag;
        Fill(bag);
        ASSERT_TRUE(Load(bag, QStringLiteral("<Cfg kind=\"1\" id=\"1\" count=\"%1\">").arg(QLatin1String(c.Count)) +
                                  props + QStringLiteral("</Cfg>")));
        EXPECT_EQ(bag.ID(), c.ExpectedID) << c.Count;
        EXPECT_EQ(bag.PropI(5)->AsArray() == Hex("01"), c.Loads5) << c.Count;
        EXPECT_EQ(bag.PropI(9)->AsArray() == Hex("02"), c.Loads9) << c.Count;
    }
}

TEST(CustomConfigXml, GroupDecidesWhenGiven)
{
    TCustomConfig bag;
    TConfigProperty *g1 = bag.AddProp(8, QStringLiteral("PI"), 1);
    TConfigProperty *g4 = bag.AddProp(8, QStringLiteral("PI"), 4);
    g1->SetAsInteger(1);
    g4->SetAsInteger(4);
    const QString xml =
        QStringLiteral("<Cfg kind=\"0\"><count>2</count><Props>"
                       "<Prop kind=\"0\"><id>8</id><group>4</group><ds>4</ds><data>44000000</data></Prop>"
                       "<Prop kind=\"0\"><id>8</id><group>9</group><ds>4</ds><data>99000000</data></Prop>"
                       "</Props></Cfg>");
    ASSERT_TRUE(Load(bag, xml));
    EXPECT_EQ(g1->AsInteger(), 1);
    EXPECT_EQ(g4->AsInteger(), 0x44);
    EXPECT_EQ(g4->Group(), 4);
    EXPECT_EQ(g4->Name(), QStringLiteral("PI")) << "a missing name keeps the bag's";

    // Without a group the first property of that identifier takes it, and keeps its group.
    ASSERT_TRUE(Load(bag, QStringLiteral("<Cfg kind=\"0\"><count>1</count><Props>"
                                         "<Prop kind=\"0\"><id>8</id><ds>4</ds><data>11000000</data></Prop>"
                                         "</Props></Cfg>")));
    EXPECT_EQ(g1->AsInteger(), 0x11);
    EXPECT_EQ(g1->Group(), 1);
    EXPECT_EQ(g4->AsInteger(), 0x44);
}

TEST(CustomConfigXml, OnAddSeesTheValueAndCanRefuse)
{
    TCustomConfig bag;
    Fill(bag);
    std::vector<qint32> seen;
    const TOnConfigPropAddEvent onAdd = [&](TCustomConfig *Sender, TConfigProperty *Prop, bool &CanAdd) {
        EXPECT_EQ(Sender, &bag);
        EXPECT_TRUE(CanAdd);
        seen.push_back(Prop->ID());
        if (Prop->ID() == 5) {
            EXPECT_EQ(Prop->AsArray(), Hex("0102"));
            CanAdd = false;
        }
    };
    const QString xml = QStringLiteral("<Cfg kind=\"1\" id=\"7\" count=\"3\"><Props>"
                                       "<Prop kind=\"1\" id=\"5\" group=\"2\"><data ds=\"2\">0102</data></Prop>"
                                       "<Prop kind=\"1\" id=\"77\" group=\"2\"><data ds=\"1\">01</data></Prop>"
                                       "<Prop kind=\"1\" id=\"-2\" group=\"5\"><data ds=\"1\">03</data></Prop>"
                                       "</Props></Cfg>");
    ASSERT_TRUE(Load(bag, xml, onAdd));
    EXPECT_EQ(seen, (std::vector<qint32>{5, -2})) << "only elements that match a property are offered";
    EXPECT_EQ(bag.PropI(5)->AsArray(), Hex("0AFF"));
    EXPECT_EQ(bag.PropI(-2)->AsArray(), Hex("03"));
}
