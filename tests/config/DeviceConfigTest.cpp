#include "ConfigTestUtil.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"

#include <cstring>

namespace {
struct Row
{
    qint32 ID, Group;
    const char *Name;
    const char *DefaultHex; // the default payload
};

// The stored property set, row by row in creation order.
const std::vector<Row> &Rows()
{
    static const std::vector<Row> rows = [] {
        std::vector<Row> r = {
            {100, 2, "Form Parameters", "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00"},
            {1, 3, "Serial Number", ""},
            {2, 3, "Encoder Type", ""},
            {3, 3, "Firmware Version", ""},
            {4, 3, "Hardware Version", ""},
            {5, 3, "MAC", ""},
            {6, 3, "Site Name", ""},
            {7, 3, "Device Caps", ""},
            {8, 3, "PI", "00000000"},
        };
        for (qint32 g : {1, 4}) {
            const Row rds[] = {
                {50, g, "DPS DSN", ""},
                {51, g, "DPS PSN", ""},
                {52, g, "DPS On", "FFFFFFFF"},
                {53, g, "DPS Parse", "FFFFFFFF"},
                {54, g, "DPS", ""},
                {55, g, "Character Code Table", "FFFFFFFF"},
                {56, g, "Radio Texts", ""},
                {57, g, "PTYN", ""},
                {58, g, "PS", ""},
                {59, g, "TA", "FFFFFFFF"},
                {60, g, "TP", "FFFFFFFF"},
                {61, g, "PTY", "FFFFFFFF"},
                {62, g, "MS", "FFFFFFFF"},
                {63, g, "DI MS", "FFFFFFFF"},
                {64, g, "DI AH", "FFFFFFFF"},
                {65, g, "DI CO", "FFFFFFFF"},
                {66, g, "DI DS", "FFFFFFFF"},
                {8, g, "PI", "00000000"},
            };
            r.insert(r.end(), std::begin(rds), std::end(rds));
        }
        return r;
    }();
    return rows;
}

void ExpectDefaults(const TDevConfig &ACfg, qint32 AGroup)
{
    for (const Row &r : Rows()) {
        if (AGroup != -1 && r.Group != AGroup)
            continue;
        const TConfigProperty *p = ACfg.PropIG(r.ID, r.Group);
        ASSERT_NE(p, nullptr) << r.Name;
        EXPECT_EQ(p->AsArray(), Hex(r.DefaultHex)) << r.Name << " group " << r.Group;
    }
}

// Every property gets a payload of its own, so a mix-up between properties shows.
void Scribble(TDevConfig &ACfg)
{
    for (int i = 0; i < ACfg.Count(); ++i) {
        TConfigProperty *p = ACfg.Prop(i);
        p->SetAsArray(QByteArray(1 + (p->ID() + p->Group()) % 7, char(p->ID() * 3 + p->Group())));
    }
}

TRadioText MakeRT(quint8 ABC, const char *AText)
{
    TRadioText rt;
    rt.BufferControl = ABC;
    std::memcpy(rt.RT.data(), AText, std::strlen(AText));
    return rt;
}

TDevConfig &SetDefault(TDevConfig &ACfg, qint32 AID, qint32 AValue)
{
    ACfg.PropIG(AID, dcgDefaults)->SetAsInteger(AValue);
    return ACfg;
}

TDevConfig &SetDefaultText(TDevConfig &ACfg, qint32 AID, const QByteArray &AText)
{
    ACfg.PropIG(AID, dcgDefaults)->SetAsAnsiString(AText);
    return ACfg;
}
} // namespace

TEST(DevConfig, FreshBagHasTheDeclaredPropertiesAndDefaults)
{
    TDevConfig cfg;
    ASSERT_EQ(cfg.Count(), 45);
    ASSERT_EQ(Rows().size(), 45u);
    for (int i = 0; i < cfg.Count(); ++i) {
        const TConfigProperty *p = cfg.Prop(i);
        const Row &r = Rows()[size_t(i)];
        EXPECT_EQ(p->ID(), r.ID) << i;
        EXPECT_EQ(p->Group(), r.Group) << i;
        EXPECT_EQ(p->Name(), QString::fromLatin1(r.Name)) << i;
        EXPECT_EQ(p->CreateOrder(), i);
        EXPECT_EQ(p->SortIdx(), i) << "sort keys start equal to the creation order";
    }
    ExpectDefaults(cfg, -1);
    EXPECT_EQ(cfg.ID(), 0);
    EXPECT_EQ(cfg.FormParameters(), TFormParameters());
}

TEST(DevConfig, NameLookupFindsTheReadBackGroupFirst)
{
    TDevConfig cfg;
    EXPECT_EQ(cfg.PropS(QStringLiteral("PS")), cfg.PropIG(dciPS, dcgReadBack));
    EXPECT_EQ(cfg.PropS(QStringLiteral("pi")), cfg.PropIG(dciPI, dcgIdentity));
    EXPECT_EQ(cfg.PropI(dciPI), cfg.PropIG(dciPI, dcgIdentity));
}

TEST(DevConfig, DefaultsOfOneGroupLeaveTheOthers)
{
    TDevConfig cfg;
    Scribble(cfg);
    for (int i = 0; i < cfg.Count(); ++i)
        cfg.Prop(i)->SetSortIdx(100 - cfg.Prop(i)->SortIdx()); // reverse the list
    const TBagSnapshot scribbled = Snapshot(cfg);

    cfg.Defaults(dcgDefaults);
    ExpectDefaults(cfg, dcgDefaults);
    for (const auto &item : scribbled.Items) {
        const TConfigProperty *p = cfg.PropIG(item.ID, item.Group);
        if (item.Group == dcgDefaults) {
            EXPECT_EQ(p->SortIdx(), p->CreateOrder());
        } else {
            EXPECT_EQ(p->AsArray(), item.Data) << item.Name << " group " << item.Group;
            EXPECT_EQ(p->SortIdx(), item.SortIdx);
        }
    }

    cfg.Defaults(dcgForm);
    ExpectDefaults(cfg, dcgForm);
    EXPECT_NE(cfg.PropIG(dciPI, dcgReadBack)->AsArray(), Hex("00000000"));

    cfg.Defaults(-1);
    ExpectDefaults(cfg, -1);
    for (int i = 0; i < cfg.Count(); ++i)
        EXPECT_EQ(cfg.Prop(i)->CreateOrder(), i);
}

TEST(DevConfig, CheckDefaultsOfAFreshBag)
{
    TDevConfig cfg;
    TDefaultValueStatusSet expected;
    for (int m = 0; m < DefaultValueStatusCount; ++m)
        if (m != dvsDPSOverPS)
            expected.insert(TDefaultValueStatus(m));
    EXPECT_EQ(cfg.CheckDefaults(), expected);
    EXPECT_EQ(cfg.CheckDefaults().bits(), 0xBFFF);
}

TEST(DevConfig, CheckDefaultsFlags)
{
    struct Case
    {
        const char *What;
        std::function<void(TDevConfig &)> Change;
        TDefaultValueStatus Member;
        bool Set;
    };
    const std::vector<Case> cases = {
        {"CCT set", [](TDevConfig &c) { SetDefault(c, dciCCT, 0); }, dvsCCT, false},
        {"PTY set", [](TDevConfig &c) { SetDefault(c, dciPTY, 10); }, dvsPTY, false},
        {"TA set", [](TDevConfig &c) { SetDefault(c, dciTA, 0); }, dvsTA, false},
        {"TP set", [](TDevConfig &c) { SetDefault(c, dciTP, 1); }, dvsTP, false},
        {"MS set", [](TDevConfig &c) { SetDefault(c, dciMS, 1); }, dvsMS, false},
        {"DI MS set", [](TDevConfig &c) { SetDefault(c, dciDIMS, 0); }, dvsDIMS, false},
        {"DI AH set", [](TDevConfig &c) { SetDefault(c, dciDIAH, 0); }, dvsDIAH, false},
        {"DI CO set", [](TDevConfig &c) { SetDefault(c, dciDICO, 0); }, dvsDICO, false},
        {"DI DS set", [](TDevConfig &c) { SetDefault(c, dciDIDS, 1); }, dvsDIDS, false},
        {"DPS On set", [](TDevConfig &c) { SetDefault(c, dciDPSOn, 0); }, dvsDPSOFF, false},
        {"DPS Parse set", [](TDevConfig &c) { SetDefault(c, dciDPSParse, 2); }, dvsDPSParse, false},
        {"no payload reads 0, not -1", [](TDevConfig &c) { c.PropIG(dciTA, dcgDefaults)->Clear(); }, dvsTA, false},
        {"PS text", [](TDevConfig &c) { SetDefaultText(c, dciPS, " RADIO "); }, dvsPS, false},
        {"PS eight spaces", [](TDevConfig &c) { SetDefaultText(c, dciPS, "        "); }, dvsPS, true},
        {"PS control characters", [](TDevConfig &c) { SetDefaultText(c, dciPS, QByteArray("\t\0\r ", 4)); }, dvsPS,
         true},
        {"PTYN text", [](TDevConfig &c) { SetDefaultText(c, dciPTYN, "NEWS"); }, dvsPTYN, false},
        {"PTYN blank", [](TDevConfig &c) { SetDefaultText(c, dciPTYN, "  "); }, dvsPTYN, true},
        {"DPS text", [](TDevConfig &c) { SetDefaultText(c, dciDPS, "HELLO"); }, dvsDPSEmpty, false},
        {"DPS blank", [](TDevConfig &c) { SetDefaultText(c, dciDPS, "   "); }, dvsDPSEmpty, true},
        {"DPS over PS", [](TDevConfig &c) { SetDefaultText(SetDefault(c, dciDPSOn, 1), dciDPS, "HELLO WORLD"); },
         dvsDPSOverPS, true},
        {"DPS over PS needs DPS On 1",
         [](TDevConfig &c) { SetDefaultText(SetDefault(c, dciDPSOn, 0), dciDPS, "HELLO WORLD"); }, dvsDPSOverPS, false},
        {"DPS over PS needs text", [](TDevConfig &c) { SetDefaultText(SetDefault(c, dciDPSOn, 1), dciDPS, " "); },
         dvsDPSOverPS, false},
        {"PI set", [](TDevConfig &c) { SetDefault(c, dciPI, 0xA11C); }, dvsPI, false},
        {"PI negative", [](TDevConfig &c) { SetDefault(c, dciPI, -5); }, dvsPI, true},
        {"read-back group does not count",
         [](TDevConfig &c) {
             c.PropIG(dciCCT, dcgReadBack)->SetAsInteger(1);
             c.PropIG(dciPI, dcgReadBack)->SetAsInteger(0x1234);
             c.PropIG(dciPI, dcgIdentity)->SetAsInteger(0x1234);
         },
         dvsPI, true},
    };
    const TDefaultValueStatusSet fresh = TDevConfig().CheckDefaults();
    for (const Case &c : cases) {
        TDevConfig cfg;
        c.Change(cfg);
        const TDefaultValueStatusSet s = cfg.CheckDefaults();
        EXPECT_EQ(s.contains(c.Member), c.Set) << c.What;
        // The tests are independent: no other member moves (the DPS-over-PS cases change two values).
        if (c.Member == dvsDPSOverPS)
            continue;
        TDefaultValueStatusSet others = s, freshOthers = fresh;
        others.remove(c.Member);
        freshOthers.remove(c.Member);
        EXPECT_EQ(others, freshOthers) << c.What;
    }
}

TEST(DevConfig, CheckDefaultsAllSet)
{
    TDevConfig cfg;
    for (qint32 id : {dciCCT, dciPTY, dciTA, dciTP, dciMS, dciDIMS, dciDIAH, dciDICO, dciDIDS, dciDPSOn, dciDPSParse})
        SetDefault(cfg, id, 0);
    SetDefault(cfg, dciPI, 0x54A8);
    SetDefaultText(cfg, dciPS, "RADIO");
    SetDefaultText(cfg, dciPTYN, "NEWS");
    SetDefaultText(cfg, dciDPS, "SOME TEXT");
    EXPECT_TRUE(cfg.CheckDefaults().isEmpty());
    SetDefault(cfg, dciDPSOn, 1);
    EXPECT_EQ(cfg.CheckDefaults(), TDefaultValueStatusSet(1u << dvsDPSOverPS));
}

TEST(DevConfig, WarningTexts)
{
    EXPECT_EQ(DefaultValueWarning(dvsCCT), QStringLiteral("Warning: Default CCT not set! Will be skipped."));
    EXPECT_EQ(DefaultValueWarning(dvsDIDS),
              QStringLiteral("Warning: Default DI DYNAMIC not set! Will be set to STATIC."));
    EXPECT_EQ(DefaultValueWarning(dvsDPSOverPS), QStringLiteral("Warning: Default DPS overrides Default PS!"));
    for (int m = 0; m < DefaultValueStatusCount; ++m)
        EXPECT_TRUE(DefaultValueWarning(TDefaultValueStatus(m)).startsWith(QStringLiteral("Warning: Default "))) << m;
}

TEST(DevConfig, ToStringOfAFreshBag)
{
    TDevConfig cfg;
    EXPECT_EQ(cfg.ToString(4), QStringLiteral("\"DPS On= -1\";\"DPS Parse= -1\";\"DPS= \";"
                                              "\"Character Code Table= -1\";\"Radio Texts= \";\"PTYN= \";\"PS= \";"
                                              "\"TA= -1\";\"TP= -1\";\"PTY= -1\";\"MS= -1\";\"DI MS= -1\";"
                                              "\"DI AH= -1\";\"DI CO= -1\";\"DI DS= -1\";\"PI= 0000 / ----\""));
    EXPECT_EQ(cfg.ToString(3), QStringLiteral("\"PI= 0000 / ----\""));
    EXPECT_EQ(cfg.ToString(2), QString());
    EXPECT_EQ(cfg.ToString(9), QString());
    EXPECT_EQ(cfg.ToString(1), cfg.ToString(4)) << "both RDS groups look alike when fresh";
}

TEST(DevConfig, ToStringValuesAndQuoting)
{
    TDevConfig cfg;
    SetDefault(cfg, dciPI, 0x54A8); // WAAA
    SetDefault(cfg, dciPTY, 12);
    SetDefaultText(cfg, dciPS, "A\"B;C\xE9");
    SetDefaultText(cfg, dciPTYN, "x\ty");
    cfg.SetRadioTexts(dcgDefaults, {MakeRT(3, "HELLO"), MakeRT(0x1F, "\x80 2")});
    ASSERT_EQ(cfg.PropIG(dciRadioTexts, dcgDefaults)->DataSize(), 130u);
    const QString s = cfg.ToString(4);
    EXPECT_TRUE(s.endsWith(QStringLiteral(";\"PI= 54A8 / WAAA\""))) << s;
    EXPECT_TRUE(s.contains(QStringLiteral(";\"PTY= 12\";"))) << s;
    EXPECT_TRUE(s.contains(QStringLiteral(";\"PS= A\"\"B;C\u00E9\";"))) << s;
    EXPECT_TRUE(s.contains(QStringLiteral(";\"PTYN= x\ty\";"))) << s;
    EXPECT_TRUE(s.contains(QStringLiteral(";\"Radio Texts= RT[0:BC:3]HELLO, RT[1:BC:31]\u20AC 2, \";"))) << s;

    // A record count is the payload size divided by 65; a text fills all 64 bytes without a zero.
    QByteArray full(65, 'A');
    full[0] = 2;
    full.append("zz");
    cfg.PropIG(dciRadioTexts, dcgDefaults)->SetAsArray(full);
    const QString fullText = QStringLiteral("\"Radio Texts= RT[0:BC:2]") + QString(64, u'A') + QStringLiteral(", \";");
    EXPECT_TRUE(cfg.ToString(4).contains(fullText));

    SetDefault(cfg, dciPI, 0x10000);
    EXPECT_TRUE(cfg.ToString(4).endsWith(QStringLiteral("\"PI= 10000 / ----\"")));
}

TEST(DevConfig, RadioTextAndFormHelpers)
{
    TDevConfig cfg;
    EXPECT_TRUE(cfg.RadioTexts(dcgDefaults).isEmpty());
    const QList<TRadioText> list = {MakeRT(5, "ONE"), MakeRT(0, "")};
    cfg.SetRadioTexts(dcgDefaults, list);
    QByteArray expected(130, '\0');
    expected[0] = 5;
    std::memcpy(expected.data() + 1, "ONE", 3);
    EXPECT_EQ(cfg.PropIG(dciRadioTexts, dcgDefaults)->AsArray(), expected);
    const QList<TRadioText> back = cfg.RadioTexts(dcgDefaults);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].BufferControl, 5);
    EXPECT_EQ(back[0].RT, list[0].RT);
    EXPECT_TRUE(cfg.RadioTexts(dcgReadBack).isEmpty());
    cfg.SetRadioTexts(dcgDefaults, {});
    EXPECT_EQ(cfg.PropIG(dciRadioTexts, dcgDefaults)->DataSize(), 0u);

    TFormParameters f{10, -20, 300, 400, true};
    cfg.SetFormParameters(f);
    EXPECT_EQ(cfg.PropIG(dciFormParameters, dcgForm)->AsArray(), Hex("0A000000 ECFFFFFF 2C010000 90010000 01"));
    EXPECT_EQ(cfg.FormParameters(), f);
    cfg.PropIG(dciFormParameters, dcgForm)->SetAsInteger(1);
    EXPECT_EQ(cfg.FormParameters(), TFormParameters()) << "a short payload reads as the defaults";
}

TEST(DevConfig, StreamRoundTripReproducesEverything)
{
    TDevConfig src;
    src.SetID(4711);
    Scribble(src);
    src.Exchange(src.PropIG(dciPS, dcgDefaults), src.PropIG(dciFormParameters, dcgForm));
    src.PropIG(dciMAC, dcgIdentity)->SetSortIdx(-7);
    const QByteArray bytes = src.SaveTo();

    TDevConfig dst;
    ASSERT_TRUE(dst.LoadFrom(bytes));
    EXPECT_EQ(dst.ID(), 4711);
    ASSERT_EQ(dst.Count(), src.Count());
    for (int i = 0; i < src.Count(); ++i) {
        const TConfigProperty *s = src.Prop(i);
        const TConfigProperty *d = dst.PropIG(s->ID(), s->Group());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Name(), s->Name());
        EXPECT_EQ(d->SortIdx(), s->SortIdx()) << s->Name().toStdString();
        EXPECT_EQ(d->AsArray(), s->AsArray()) << s->Name().toStdString();
        EXPECT_EQ(d->CreateOrder(), s->CreateOrder());
    }
    EXPECT_EQ(dst.Prop(0)->ID(), dciMAC) << "sorted by the loaded keys";
    EXPECT_EQ(dst.SaveTo(), bytes);
}

TEST(DevConfig, FreshBagStreamLayout)
{
    // First record of every device configuration: "Form Parameters", its key 0 and 17 bytes.
    TDevConfig cfg;
    cfg.SetID(3);
    const QByteArray bytes = cfg.SaveTo();
    const QByteArray head = Hex("03000000 2D000000"
                                "64000000 00000000 1E000000"
                                "46006F0072006D00200050006100720061006D00650074006500720073 00"
                                "02000000 11000000 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00"
                                // "Serial Number", key 1, group 3, no payload
                                "01000000 01000000 1A000000");
    EXPECT_EQ(bytes.left(head.size()), head);
}

TEST(DevConfig, OlderStreamsKeepWhatTheyLack)
{
    // A stream with only the defaults PI (ID 8, group 4) and one unknown record.
    const QByteArray bytes = Hex("0C000000 02000000"
                                 "08000000 2C000000 04000000 50004900 04000000 04000000 1CA10000"
                                 "63000000 00000000 00000000 04000000 01000000 01");
    TDevConfig cfg;
    ASSERT_TRUE(cfg.LoadFrom(bytes));
    EXPECT_EQ(cfg.ID(), 12);
    EXPECT_EQ(cfg.PropIG(dciPI, dcgDefaults)->AsInteger(), 0xA11C);
    EXPECT_EQ(cfg.PropIG(dciPI, dcgReadBack)->AsInteger(), 0);
    EXPECT_EQ(cfg.Count(), 45);
    cfg.PropIG(dciPI, dcgDefaults)->SetAsInteger(0);
    ExpectDefaults(cfg, -1);
}

TEST(DevConfig, XmlRoundTripBothKinds)
{
    for (int kind : {0, 1}) {
        TDevConfig src;
        src.SetID(77);
        Scribble(src);
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("Config"));
        doc.appendChild(root);
        src.SaveToXML(root, kind);
        QDomDocument reread;
        TDevConfig dst;
        ASSERT_TRUE(dst.LoadFromXML(ParseRoot(reread, doc.toString())));
        EXPECT_EQ(dst.ID(), 77);
        for (int i = 0; i < src.Count(); ++i) {
            const TConfigProperty *s = src.Prop(i);
            const TConfigProperty *d = dst.PropIG(s->ID(), s->Group());
            EXPECT_EQ(d->AsArray(), s->AsArray()) << kind << " " << s->Name().toStdString() << " " << s->Group();
        }
    }
}

TEST(DevConfig, AssignClones)
{
    TDevConfig src;
    Scribble(src);
    TDevConfig copy;
    copy.Assign(&src);
    EXPECT_EQ(copy.Count(), 45);
    for (int i = 0; i < src.Count(); ++i)
        EXPECT_EQ(copy.PropIG(src.Prop(i)->ID(), src.Prop(i)->Group())->AsArray(), src.Prop(i)->AsArray());
}

TEST(DevConfig, DeviceDisplayName)
{
    TDevicePhysicalDescriptor dev;
    dev.ID = 12;
    EXPECT_EQ(DeviceDisplayName(dev), QStringLiteral("Device12")) << "no configuration yet";
    dev.DConfig = std::make_unique<TDevConfig>();
    EXPECT_EQ(DeviceDisplayName(dev), QStringLiteral("Device12"));
    dev.DConfig->PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Caf\xE9 \x80");
    EXPECT_EQ(DeviceDisplayName(dev), QStringLiteral("Caf\u00E9 \u20AC"));
    EXPECT_FALSE(dev.ReadyStatus.load());
    EXPECT_FALSE(dev.ReadySet.load());
    EXPECT_EQ(dev.LastTaskID, 0);
}
