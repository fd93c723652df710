// Export: the document's order and value forms, byte for byte against a stored file, and the
// proposed file name.

#include "ExchangeTestUtil.h"

#include "common/Common.h"
#include "data/GroupExport.h"

#include <QXmlStreamReader>

using namespace GroupExchange;
using namespace Qt::StringLiterals;

namespace {

// Collects one start element of the exported XML: its name, its attribute names in file order, and
// the last non-blank text read while it was the most recently opened element.
struct TElement
{
    QString Name;
    QStringList Attributes;
    QString Text;
};

// Start elements in document order with their attribute names in file order.
QList<TElement> Elements(const QByteArray &AXml)
{
    // Walks the whole token stream. A character run is attached to the last element opened so far,
    // so text inside a leaf such as PI lands on that leaf, while an attribute-only element such as
    // RadioText keeps an empty Text.
    QList<TElement> out;
    QXmlStreamReader xml(AXml);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            TElement e{xml.name().toString(), {}, {}};
            for (const QXmlStreamAttribute &a : xml.attributes())
                e.Attributes.append(a.name().toString());
            out.append(e);
        } else if (xml.tokenType() == QXmlStreamReader::Characters && !xml.isWhitespace() && !out.isEmpty()) {
            out.last().Text = xml.text().toString();
        }
    }
    // A parse error fails the test but still returns what was read, so the later comparisons
    // report where the document went wrong.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

} // namespace

using ExportTest = ExchangeTest;

TEST_F(ExportTest, DocumentOrderAttributeOrderAndValueForms)
{
    // The sample group is exported straight from the repository, without the dialog or a file.
    const QByteArray xml = ExportGroupDocument(*Db, *BuildSample());
    EXPECT_TRUE(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << xml.left(60).toStdString();
    const QList<TElement> elements = Elements(xml);

    QStringList names;
    for (const TElement &e : elements)
        names.append(e.Name);
    const QStringList device = {u"Device"_s, u"Defaults"_s, u"CCT"_s,  u"PS"_s,   u"PTYN"_s, u"PTY"_s,
                                u"PI"_s,     u"TA"_s,       u"TP"_s,   u"MS"_s,   u"DIMS"_s, u"DIAH"_s,
                                u"DICO"_s,   u"DIDS"_s,     u"DPS"_s,  u"DPSON"_s, u"DPSPARSE"_s, u"RT"_s};
    // Expected order: root, group, the first device's defaults with its two RadioText entries
    // inside RT, the second device, then three events with one, two and no targets.
    QStringList expected = {u"QuintrelScheduler"_s, u"Group"_s};
    expected << device << u"RadioText"_s << u"RadioText"_s << device;
    expected << u"Event"_s << u"Targets"_s << u"Target"_s;
    expected << u"Event"_s << u"Targets"_s << u"Target"_s << u"Target"_s;
    expected << u"Event"_s << u"Targets"_s;
    EXPECT_EQ(names, expected);

    // Returns the (ASkip+1)-th element with this name. ASkip counts down only on a name match,
    // because && short-circuits. When there is no such element, an empty TElement comes back, so a
    // missing element fails the comparison instead of crashing.
    auto first = [&](const QString &AName, int ASkip = 0) {
        for (const TElement &e : elements)
            if (e.Name == AName && ASkip-- == 0)
                return e;
        return TElement{};
    };
    EXPECT_EQ(first(u"QuintrelScheduler"_s).Attributes, QStringList());
    EXPECT_EQ(first(u"Group"_s).Attributes, (QStringList{u"Name"_s, u"Enabled"_s}));
    EXPECT_EQ(first(u"Device"_s).Attributes,
              (QStringList{u"ID"_s, u"Address"_s, u"Port"_s, u"Enabled"_s, u"SiteName"_s, u"SN"_s}));
    EXPECT_EQ(first(u"RadioText"_s).Attributes, (QStringList{u"Text"_s, u"Trans"_s, u"AB"_s}));
    EXPECT_EQ(first(u"Event"_s).Attributes,
              (QStringList{u"kind"_s, u"id"_s,   u"enabled"_s, u"day"_s,  u"startH"_s, u"startM"_s,
                           u"stopH"_s, u"stopM"_s, u"CCT"_s,   u"PS"_s,   u"DPS"_s,    u"DPSON"_s,
                           u"DPSPARSE"_s, u"PTYN"_s, u"RT"_s,  u"PTY"_s,  u"PI"_s,     u"TA"_s,
                           u"TP"_s,   u"MS"_s,   u"DIMS"_s,  u"DIAH"_s, u"DICO"_s,   u"DIDS"_s}));
    EXPECT_EQ(first(u"Target"_s).Attributes, QStringList{u"DID"_s});

    // Values: PI in decimal, -1 for what is not set, the fresh device's PI 0 and empty texts.
    EXPECT_EQ(first(u"PI"_s).Text, u"41244"_s);
    EXPECT_EQ(first(u"DIAH"_s).Text, u"-1"_s);
    // The second CCT, PI and PS belong to the second device, because events write their values as
    // attributes, not as child elements; so these checks read a device that still has its fresh
    // values.
    EXPECT_EQ(first(u"CCT"_s, 1).Text, u"-1"_s);
    EXPECT_EQ(first(u"PI"_s, 1).Text, u"0"_s);
    EXPECT_EQ(first(u"PS"_s, 1).Text, QString());
}

TEST_F(ExportTest, BufferControlSplitsIntoTransAndAB)
{
    struct TCase
    {
        quint8 BufferControl;
        const char *Trans;
        const char *AB;
    } cases[] = {{0x1B, "13", "1"}, {0x00, "0", "0"}, {0x01, "0", "1"}, {0x1E, "15", "0"}, {0xFF, "15", "1"}};
    for (const TCase &c : cases) {
        // One group per case, named after the byte so the names differ, with one device holding a
        // single default radio text.
        TGroupDescriptor *g = AddGroup(u"G%1"_s.arg(c.BufferControl), false);
        TDevicePhysicalDescriptor *d = AddDevice(g->ID, u"h"_s, 1, true);
        d->DConfig->SetRadioTexts(dcgDefaults, {Rt(c.BufferControl, "x")});
        const QByteArray xml = ExportGroupDocument(*Db, *g);
        QXmlStreamReader r(xml);
        // The empty loop body only advances the reader to the first RadioText start element, or to
        // the end if there is none.
        while (!r.atEnd() && !(r.readNext() == QXmlStreamReader::StartElement && r.name() == u"RadioText")) {
        }
        // Asserting here stops the case before attributes are read from a reader that never found
        // the element.
        ASSERT_TRUE(r.isStartElement()) << int(c.BufferControl);
        EXPECT_EQ(r.attributes().value(u"Trans"_s).toString(), QString::fromLatin1(c.Trans)) << int(c.BufferControl);
        EXPECT_EQ(r.attributes().value(u"AB"_s).toString(), QString::fromLatin1(c.AB)) << int(c.BufferControl);
    }
}

TEST_F(ExportTest, GoldenFileByteForByte)
{
    const QByteArray xml = ExportGroupDocument(*Db, *BuildSample());
    const QString golden = QStringLiteral(QS_TEST_DATA_DIR "/exchange/group_export.xml");
    const QByteArray expected = ReadFile(golden);
    // On a mismatch the actual bytes are written beside the test files and printed, so the golden
    // file can be compared or replaced by hand.
    if (xml != expected) {
        WriteFile(FilePath("actual.xml"), xml);
        ADD_FAILURE() << "export differs from " << golden.toStdString() << "; written to "
                      << FilePath("actual.xml").toStdString() << ":\n"
                      << xml.toStdString();
    }
    // The same group gives the same bytes again.
    EXPECT_EQ(ExportGroupDocument(*Db, *Db->GetGroup(1)), xml);
}

TEST_F(ExportTest, GroupWithoutDevicesOrEventsHasNoChildren)
{
    TGroupDescriptor *g = AddGroup(u"Empty"_s, false);
    const QByteArray xml = ExportGroupDocument(*Db, *g);
    // A group with nothing under it is written as a self-closing element, with Enabled as 0.
    EXPECT_TRUE(xml.contains(R"(<Group Name="Empty" Enabled="0"/>)")) << xml.toStdString();
}

TEST_F(ExportTest, CommandWritesTheChosenFileAndProposesASafeName)
{
    TGroupDescriptor *g = BuildSample();
    // The name holds every character that SafeFileName replaces, plus a tab.
    g->Name = u"A/B:C*D?E\"F<G>H|I\\J\tK"_s;
    Dialog.ExportPath = FilePath("out.xml");
    const QDateTime when(QDate(2024, 5, 3), QTime(7, 8));
    EXPECT_EQ(ExportGroup(*Db, g, Dialog, Log.Views(), when, TFormatLocale::english()), TExchangeResult::Done);
    // The proposed name is the safe group name followed by the export time from `when`: day,
    // English month abbreviation, year, hour and minute, joined by underscores.
    EXPECT_EQ(Dialog.Proposed, u"A_B_C_D_E_F_G_H_I_J_K_03_May_2024_07_08.xml"_s);
    EXPECT_EQ(ReadFile(Dialog.ExportPath), ExportGroupDocument(*Db, *g));

    // Cancel writes nothing; no group selected asks nothing.
    Dialog.ExportPath.clear();
    // The test dialog treats an empty export path as a cancel.
    EXPECT_EQ(ExportGroup(*Db, g, Dialog, Log.Views(), when, TFormatLocale::english()), TExchangeResult::Cancelled);
    const int asked = Dialog.Asked;
    // With no group selected the dialog counter stays the same, so the command returns before
    // asking for a path.
    EXPECT_EQ(ExportGroup(*Db, nullptr, Dialog, Log.Views()), TExchangeResult::Cancelled);
    EXPECT_EQ(Dialog.Asked, asked);

    // A folder that does not exist: an error box, no file.
    Dialog.ExportPath = FilePath("missing/out.xml");
    EXPECT_EQ(ExportGroup(*Db, g, Dialog, Log.Views()), TExchangeResult::Failed);
    ASSERT_EQ(Log.Errors.size(), 1);
    EXPECT_TRUE(Log.Errors[0].contains(u"Cannot write"_s));
}

TEST(ExportNames, SafeFileNameReplacesWhatAFileNameCannotHold)
{
    EXPECT_EQ(SafeFileName(u"Plain name-1.x"_s), u"Plain name-1.x"_s);
    EXPECT_EQ(SafeFileName(u"a/b\\c:d*e?f\"g<h>i|j"_s), u"a_b_c_d_e_f_g_h_i_j"_s);
    // C0 control characters (here 0x01 and a line feed) and DEL each become one underscore.
    EXPECT_EQ(SafeFileName(QString(QChar(1)) + u"x\ny"_s + QChar(0x7F)), u"_x_y_"_s);
    // Non-ASCII letters are kept as they are.
    EXPECT_EQ(SafeFileName(u"Zürich Süd"_s), u"Zürich Süd"_s);
}

TEST_F(ExportTest, ControlCharactersRoundTripOrAreRefused)
{
    // Tab, line feed and carriage return survive the file; the other C0 controls cannot be written.
    TGroupDescriptor *g = AddGroup(u"Ctl"_s, true);
    TDevicePhysicalDescriptor *d = AddDevice(g->ID, u"h"_s, 1, true);
    // Covers lone CR, LF, CR LF and tab inside one radio text, with a separate DPS text as well.
    d->DConfig->SetRadioTexts(dcgDefaults, {Rt(0, "a\tb\nc\rd\r\ne")});
    SetText(*d->DConfig, dciDPS, dcgDefaults, QByteArray("x\ry\r\nz"));
    Dialog.ExportPath = FilePath("ctl.xml");
    ASSERT_EQ(ExportGroup(*Db, g, Dialog, Log.Views()), TExchangeResult::Done);
    Dialog.ImportPath = Dialog.ExportPath;
    // A new name is supplied because the file's group name clashes with the group that is still
    // there.
    Clash.Choice = TGroupNameChoice{u"Ctl 2"_s, true};
    ASSERT_EQ(ImportGroup(*Db, Events, Dialog, Clash, Log.Views()), TExchangeResult::Done);
    // Index 1 is the device created by the import; index 0 is the original device.
    const TDevConfig &copy = *Db->GetDevice(1)->DConfig;
    // The radio text field is read up to its first zero byte.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(copy.RadioTexts(dcgDefaults).value(0).RT.data())),
              QByteArray("a\tb\nc\rd\r\ne"));
    EXPECT_EQ(copy.PropIG(dciDPS, dcgDefaults)->AsAnsiString(), QByteArray("x\ry\r\nz"));

    // 0x1F is a C0 control that XML 1.0 cannot carry. The export is refused, the still-set export
    // path is reused, and the error names the device and its RadioText.
    d->DConfig->SetRadioTexts(dcgDefaults, {Rt(0, "soft\x1Fhyphen")});
    EXPECT_EQ(ExportGroup(*Db, g, Dialog, Log.Views()), TExchangeResult::Failed);
    ASSERT_EQ(Log.Errors.size(), 1);
    EXPECT_TRUE(Log.Errors[0].contains(u"Device %1, RadioText"_s.arg(d->ID))) << Log.Errors[0].toStdString();
}
