#include "ConfigTestUtil.h"

#include "config/CustomConfig.h"

#include <QBuffer>

namespace {
// Three properties: (5, "AB", group 2, 0A FF), (9, "", group 3, no payload), (-2, "z", group 5, Int32).
void Fill(TCustomConfig &ABag)
{
    ABag.SetID(7);
    ABag.AddProp(5, QStringLiteral("AB"), 2)->SetAsArray(Hex("0AFF"));
    ABag.AddProp(9, QString(), 3);
    ABag.AddProp(-2, QStringLiteral("z"), 5)->SetAsInteger(0x11223344);
}

// The stream form of Fill(), written out field by field.
const QByteArray GoldenStream = Hex("07000000 03000000"
                                    // ID 5, sort 1, name 4 bytes "AB", group 2, 2 bytes 0A FF
                                    "05000000 01000000 04000000 4100 4200 02000000 02000000 0AFF"
                                    // ID 9, sort 2, no name, group 3, no payload
                                    "09000000 02000000 00000000 03000000 00000000"
                                    // ID -2, sort 3, name "z", group 5, 4 bytes
                                    "FEFFFFFF 03000000 02000000 7A00 05000000 04000000 44332211");

std::vector<qint32> IDs(const TCustomConfig &ABag)
{
    std::vector<qint32> ids;
    for (int i = 0; i < ABag.Count(); ++i)
        ids.push_back(ABag.Prop(i)->ID());
    return ids;
}
} // namespace

TEST(ConfigProperty, AddPropKeepsExistingPairAndSeparatesGroups)
{
    TCustomConfig bag;
    TConfigProperty *a = bag.AddProp(8, QStringLiteral("PI"), 1);
    EXPECT_EQ(bag.AddProp(8, QStringLiteral("Other"), 1), a);
    EXPECT_EQ(a->Name(), QStringLiteral("PI"));
    TConfigProperty *b = bag.AddProp(8, QStringLiteral("PI"), 4);
    EXPECT_NE(a, b);
    EXPECT_EQ(bag.Count(), 2);
    EXPECT_EQ(bag.PropI(8), a);
    EXPECT_EQ(bag.PropIG(8, 4), b);
    EXPECT_EQ(bag.PropIG(8, 3), nullptr);
    EXPECT_EQ(a->Owner(), &bag);
}

TEST(ConfigProperty, CreationOrderAndSortKeys)
{
    TCustomConfig bag;
    Fill(bag);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bag.Prop(i)->CreateOrder(), i);
        EXPECT_EQ(bag.Prop(i)->SortIdx(), i + 1);
    }
    bag.Defaults(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bag.Prop(i)->SortIdx(), i);

    bag.PropI(5)->SetSortIdx(10);
    bag.PropI(9)->SetSortIdx(11); // "-2" keeps key 2 and moves to the front
    bag.Defaults(2);              // only group 2 (ID 5) goes back to its creation order
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{5, -2, 9}));
    EXPECT_EQ(bag.PropI(5)->SortIdx(), 0);
    EXPECT_EQ(bag.PropI(9)->SortIdx(), 11);
}

TEST(ConfigProperty, LookupsAnswerNullForUnknowns)
{
    TCustomConfig bag;
    Fill(bag);
    EXPECT_EQ(bag.Prop(-1), nullptr);
    EXPECT_EQ(bag.Prop(3), nullptr);
    EXPECT_EQ(bag.PropI(77), nullptr);
    EXPECT_EQ(bag.PropS(QStringLiteral("ab")), bag.PropI(5));
    EXPECT_EQ(bag.PropS(QStringLiteral("Z")), bag.PropI(-2));
    EXPECT_EQ(bag.PropS(QStringLiteral("ABC")), nullptr);
}

TEST(ConfigProperty, ShortPayloadsReadAsZero)
{
    TCustomConfig bag;
    TConfigProperty *p = bag.AddProp(1, QStringLiteral("x"), 0);
    EXPECT_EQ(p->Data(), nullptr);
    EXPECT_EQ(p->AsByte(), 0);
    EXPECT_EQ(p->AsWord(), 0);
    EXPECT_EQ(p->AsInteger(), 0);
    EXPECT_TRUE(p->AsArray().isEmpty());
    EXPECT_TRUE(p->AsString().isEmpty());

    p->SetAsArray(Hex("FE"));
    EXPECT_EQ(p->AsByte(), 0xFE);
    EXPECT_EQ(p->AsWord(), 0);
    p->SetAsArray(Hex("3412 56"));
    EXPECT_EQ(p->AsWord(), 0x1234);
    EXPECT_EQ(p->AsInteger(), 0);
    p->SetAsArray(Hex("78563412 99"));
    EXPECT_EQ(p->AsInteger(), 0x12345678);
}

TEST(ConfigProperty, WritersStoreLittleEndianBytes)
{
    TCustomConfig bag;
    TConfigProperty *p = bag.AddProp(1, QStringLiteral("x"), 0);
    p->SetAsInteger(-2);
    EXPECT_EQ(p->AsArray(), Hex("FEFFFFFF"));
    EXPECT_EQ(p->AsInteger(), -2);
    p->SetAsWord(0xBEEF);
    EXPECT_EQ(p->AsArray(), Hex("EFBE"));
    p->SetAsByte(0x80);
    EXPECT_EQ(p->AsArray(), Hex("80"));
    EXPECT_EQ(p->DataSize(), 1u);

    p->SetAsString(QStringLiteral("abc"));
    EXPECT_EQ(p->AsArray(), Hex("610062006300"));
    EXPECT_EQ(p->AsAnsiString().size(), 6);
    EXPECT_EQ(p->AsString(), QStringLiteral("abc"));
    p->SetAsArray(Hex("6100 62"));
    EXPECT_EQ(p->AsString(), QStringLiteral("a")) << "an odd last byte is ignored";

    p->SetAsAnsiString(QByteArray("\xE9t\xE9", 3));
    EXPECT_EQ(p->AsArray(), Hex("E974E9"));

    p->Store(nullptr, 5);
    EXPECT_EQ(p->DataSize(), 0u);
    EXPECT_EQ(p->Data(), nullptr);
    const char raw[] = {1, 2, 3};
    p->Store(raw, 0);
    EXPECT_EQ(p->Data(), nullptr);
    p->Store(raw, 3);
    EXPECT_EQ(p->AsArray(), Hex("010203"));
    p->Clear();
    EXPECT_EQ(p->Data(), nullptr);
}

TEST(ConfigProperty, MemoryStreamViews)
{
    TCustomConfig bag;
    TConfigProperty *p = bag.AddProp(1, QStringLiteral("x"), 0);
    p->SetAsArray(Hex("010203"));
    EXPECT_EQ(p->AsMemoryStream()->data().size(), 0) << "shorter than 4 bytes gives an empty stream";
    p->SetAsArray(Hex("01020304 05"));
    auto stream = p->AsMemoryStream();
    EXPECT_EQ(stream->data(), Hex("0102030405"));
    EXPECT_EQ(stream->readAll(), Hex("0102030405"));

    p->SetAsMemoryStream(nullptr);
    EXPECT_EQ(p->AsArray(), Hex("0102030405"));

    QBuffer other;
    other.setData(Hex("AABBCC"));
    other.open(QIODevice::ReadOnly);
    other.seek(2);
    p->SetAsMemoryStream(&other);
    EXPECT_EQ(p->AsArray(), Hex("AABBCC")) << "the whole content, whatever the position";
}

TEST(ConfigProperty, AssignCopiesValuesButNotIdentity)
{
    TCustomConfig a, b;
    TConfigProperty *src = a.AddProp(1, QStringLiteral("src"), 4);
    src->SetAsInteger(55);
    src->SetSortIdx(40);
    b.AddProp(7, QStringLiteral("first"), 1);
    TConfigProperty *dst = b.AddProp(2, QStringLiteral("dst"), 3);
    dst->Assign(src);
    EXPECT_EQ(dst->ID(), 2);
    EXPECT_EQ(dst->CreateOrder(), 1);
    EXPECT_EQ(dst->Owner(), &b);
    EXPECT_EQ(dst->Name(), QStringLiteral("src"));
    EXPECT_EQ(dst->Group(), 4);
    EXPECT_EQ(dst->SortIdx(), 40);
    EXPECT_EQ(dst->AsInteger(), 55);
    EXPECT_EQ(b.Prop(1), dst) << "Assign sets the key without re-sorting";

    src->SetAsInteger(56);
    EXPECT_EQ(dst->AsInteger(), 55) << "the payload is a copy";
    dst->Assign(dst);
    EXPECT_EQ(dst->AsInteger(), 55);
}

TEST(CustomConfig, SortIdxAndExchangeReorder)
{
    TCustomConfig bag;
    Fill(bag);
    TConfigProperty *p5 = bag.PropI(5), *p9 = bag.PropI(9), *pm2 = bag.PropI(-2);

    p5->SetSortIdx(99);
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{9, -2, 5}));

    bag.Exchange(p9, p5);
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{5, -2, 9}));
    EXPECT_EQ(p9->SortIdx(), 99);
    EXPECT_EQ(p5->SortIdx(), 2);

    TCustomConfig other;
    TConfigProperty *foreign = other.AddProp(5, QStringLiteral("AB"), 2);
    const TBagSnapshot before = Snapshot(bag);
    bag.Exchange(p5, foreign);
    bag.Exchange(pm2, pm2);
    bag.Exchange(nullptr, pm2);
    EXPECT_EQ(Snapshot(bag), before);
}

TEST(CustomConfig, AssignAndAssignProp)
{
    TCustomConfig src;
    Fill(src);
    TCustomConfig dst;
    TConfigProperty *extra = dst.AddProp(100, QStringLiteral("extra"), 2);
    extra->SetAsByte(1);
    TConfigProperty *twin = dst.AddProp(5, QStringLiteral("old"), 2);

    dst.Assign(&src);
    EXPECT_EQ(dst.Count(), 4);
    EXPECT_EQ(dst.PropIG(5, 2), twin);
    EXPECT_EQ(twin->Name(), QStringLiteral("AB"));
    EXPECT_EQ(twin->AsArray(), Hex("0AFF"));
    EXPECT_EQ(dst.PropIG(-2, 5)->AsInteger(), 0x11223344);
    EXPECT_EQ(dst.PropI(100)->AsByte(), 1) << "what the source lacks is kept";
    EXPECT_EQ(dst.ID(), 0) << "the bag's own ID is not part of Assign";
    for (int i = 1; i < dst.Count(); ++i)
        EXPECT_LE(dst.Prop(i - 1)->SortIdx(), dst.Prop(i)->SortIdx());

    const TBagSnapshot before = Snapshot(dst);
    dst.Assign(&dst);
    EXPECT_EQ(Snapshot(dst), before);

    EXPECT_EQ(dst.AssignProp(nullptr), nullptr);
    TCustomConfig loose;
    TConfigProperty *unknown = loose.AddProp(5, QStringLiteral("AB"), 9);
    EXPECT_EQ(dst.AssignProp(unknown), nullptr);
    TConfigProperty *known = loose.AddProp(100, QStringLiteral("renamed"), 2);
    known->SetAsByte(7);
    EXPECT_EQ(dst.AssignProp(known), extra);
    EXPECT_EQ(extra->AsByte(), 7);
    EXPECT_EQ(extra->Name(), QStringLiteral("renamed"));
}

TEST(CustomConfigStream, SavesTheGoldenLayout)
{
    TCustomConfig bag;
    Fill(bag);
    EXPECT_EQ(bag.SaveTo(), GoldenStream);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bag.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), GoldenStream);

    TCustomConfig empty;
    EXPECT_EQ(empty.SaveTo(), Hex("00000000 00000000"));
}

TEST(CustomConfigStream, SavingUsesCreationOrderAfterExchange)
{
    TCustomConfig bag;
    Fill(bag);
    bag.Exchange(bag.PropI(5), bag.PropI(-2)); // keys become 3 for ID 5 and 1 for ID -2
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{-2, 9, 5}));
    const QByteArray expected = Hex("07000000 03000000"
                                    "05000000 03000000 04000000 4100 4200 02000000 02000000 0AFF"
                                    "09000000 02000000 00000000 03000000 00000000"
                                    "FEFFFFFF 01000000 02000000 7A00 05000000 04000000 44332211");
    EXPECT_EQ(bag.SaveTo(), expected);
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{5, 9, -2})) << "the list stays in creation order";
}

TEST(CustomConfigStream, LoadMatchesByIdentifierAndGroup)
{
    TCustomConfig bag;
    bag.AddProp(-2, QStringLiteral("old z"), 5);
    bag.AddProp(5, QStringLiteral("AB"), 7); // same ID, other group: must not take the record
    TConfigProperty *untouched = bag.AddProp(1, QStringLiteral("keep"), 2);
    untouched->SetAsInteger(3);
    untouched->SetSortIdx(10);

    ASSERT_TRUE(bag.LoadFrom(GoldenStream));
    EXPECT_EQ(bag.ID(), 7);
    EXPECT_EQ(bag.Count(), 3) << "loading never adds properties";
    const TConfigProperty *z = bag.PropIG(-2, 5);
    EXPECT_EQ(z->Name(), QStringLiteral("z"));
    EXPECT_EQ(z->SortIdx(), 3);
    EXPECT_EQ(z->AsInteger(), 0x11223344);
    EXPECT_EQ(bag.PropIG(5, 7)->DataSize(), 0u);
    EXPECT_EQ(untouched->AsInteger(), 3);
    EXPECT_EQ(IDs(bag), (std::vector<qint32>{5, -2, 1})) << "sorted by the keys 2, 3 (loaded), 10";
}

TEST(CustomConfigStream, RoundTripReproducesEveryField)
{
    TCustomConfig src;
    Fill(src);
    src.PropI(9)->SetSortIdx(-4);
    src.PropI(5)->SetAsString(QStringLiteral("\u20ACx"));

    TCustomConfig dst;
    dst.AddProp(-2, QString(), 5);
    dst.AddProp(9, QStringLiteral("nine"), 3)->SetAsInteger(1);
    dst.AddProp(5, QString(), 2);
    ASSERT_TRUE(dst.LoadFrom(src.SaveTo()));
    for (int i = 0; i < src.Count(); ++i) {
        const TConfigProperty *s = src.Prop(i);
        const TConfigProperty *d = dst.PropIG(s->ID(), s->Group());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Name(), s->Name());
        EXPECT_EQ(d->SortIdx(), s->SortIdx());
        EXPECT_EQ(d->AsArray(), s->AsArray());
    }
    EXPECT_EQ(IDs(dst), (std::vector<qint32>{9, 5, -2}));
}

TEST(CustomConfigStream, BrokenStreamsChangeNothing)
{
    struct Case
    {
        const char *What;
        QByteArray Bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"bag ID only", Hex("07000000")},
        {"count without records", Hex("07000000 01000000")},
        {"count far beyond the data", Hex("07000000 FFFFFFFF 05000000 01000000 00000000 02000000 00000000")},
        {"negative count", Hex("07000000 FEFFFFFF")},
        {"record cut in its header", Hex("07000000 01000000 05000000 01000000 00000000 0200")},
        {"name longer than the rest", Hex("07000000 01000000 05000000 01000000 FEFFFF7F 4100 02000000 00000000")},
        {"negative name length", Hex("07000000 01000000 05000000 01000000 FEFFFFFF 02000000 00000000")},
        {"odd name length", Hex("07000000 01000000 05000000 01000000 03000000 410042 02000000 00000000")},
        {"data size beyond the rest", Hex("07000000 01000000 05000000 01000000 00000000 02000000 FFFFFFFF 0AFF")},
        {"data one byte short", Hex("07000000 01000000 05000000 01000000 00000000 02000000 03000000 0AFF")},
        {"second record missing", Hex("07000000 02000000 05000000 01000000 00000000 02000000 01000000 0A")},
    };
    TCustomConfig bag;
    Fill(bag);
    bag.SetID(99);
    bag.PropI(5)->SetSortIdx(50);
    const TBagSnapshot before = Snapshot(bag);
    for (const Case &c : cases) {
        EXPECT_FALSE(bag.LoadFrom(c.Bytes)) << c.What;
        EXPECT_EQ(Snapshot(bag), before) << c.What;
    }
    // Every cut of a good stream is incomplete.
    for (qsizetype n = 0; n < GoldenStream.size(); ++n) {
        EXPECT_FALSE(bag.LoadFrom(GoldenStream.left(n))) << "prefix " << n;
        EXPECT_EQ(Snapshot(bag), before) << "prefix " << n;
    }
    EXPECT_FALSE(bag.LoadFrom(nullptr, 12));
    EXPECT_EQ(Snapshot(bag), before);
}

TEST(CustomConfigStream, StreamPositionFollowsTheBag)
{
    TCustomConfig a, b;
    Fill(a);
    Fill(b);
    b.SetID(8);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    a.SaveToStream(buffer);
    b.SaveToStream(buffer);
    buffer.write("tail", 4);
    buffer.seek(0);

    TCustomConfig c;
    Fill(c);
    ASSERT_TRUE(c.LoadFromStream(buffer));
    EXPECT_EQ(c.ID(), 7);
    EXPECT_EQ(buffer.pos(), GoldenStream.size());
    ASSERT_TRUE(c.LoadFromStream(buffer));
    EXPECT_EQ(c.ID(), 8);
    const qint64 tail = buffer.pos();
    EXPECT_FALSE(c.LoadFromStream(buffer)) << "trailing bytes are no bag";
    EXPECT_EQ(buffer.pos(), tail) << "a rejected bag consumes nothing";
    EXPECT_EQ(c.ID(), 8);
}
