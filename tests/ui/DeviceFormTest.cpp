// The device window: judging and comparing default sets, the round trip between the defaults tab
// and a configuration, the radio-text grid's capacity, the close questions, the flashing frames,
// the code-table filters and the window placement.

#include "DeviceTestRig.h"
#include "TabOrder.h"

#include "app/GuiDialogs.h"
#include "common/CallSign.h"
#include "common/RdsText.h"
#include "ui/ComboAccessibility.h"
#include "ui/DeviceBalloon.h"
#include "ui/Device_Form.h"
#include "ui/Highlighter.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace uitest;
using namespace Qt::StringLiterals;

namespace {

TRadioText RT(const char *AText, int ATrans, bool AAB)
{
    TRadioText r;
    // Packs the transmission count above bit 0 and the A/B flag into bit 0. Three transmissions
    // with A/B set give (3 << 1) | 1 = 7, and none with A/B clear give 0. The quint8 cast keeps
    // only the low eight bits.
    r.BufferControl = quint8((ATrans << 1) | (AAB ? 1 : 0));
    // Copies strlen bytes with no terminator, so the bytes after the text keep whatever
    // TRadioText's construction put there. The comparison table sets one of those bytes to show
    // that it still counts.
    std::memcpy(r.RT.data(), AText, std::strlen(AText));
    return r;
}

// A complete, valid set of defaults in group AGroup.
void FillValid(TDevConfig &DC, qint32 AGroup = dcgDefaults)
{
    // Every integer field goes through this helper, so the whole set lands in the one group
    // AGroup. Passing dcgReadBack fills the read-back tab instead, which the Copy to Defaults
    // tests rely on.
    auto set = [&](qint32 AID, qint32 AValue) { DC.GetPropIG(AID, AGroup)->SetAsInteger(AValue); };
    set(dciCCT, 0);
    set(dciPTY, 10);
    set(dciTA, 0);
    set(dciTP, 1);
    set(dciMS, 1);
    set(dciDIMS, 1);
    set(dciDIAH, 0);
    set(dciDICO, 0);
    set(dciDIDS, 1);
    set(dciDPSOn, 1);
    set(dciDPSParse, 3);
    set(dciPI, 0xC201);
    // PS is exactly eight characters, so the "PS length only" case can drop the trailing space to
    // get a seven-character value that must count as different.
    DC.GetPropIG(dciPS, AGroup)->SetAsAnsiString("RADIO 1 ");
    DC.GetPropIG(dciPTYN, AGroup)->SetAsAnsiString("POP");
    // DPSOn is 1 above, so this text and the parse mode of 3 take part in the checks. The "DPS
    // off" cases set DPSOn to 0 to show that both then stop mattering.
    DC.GetPropIG(dciDPS, AGroup)->SetAsAnsiString("Now on air: the morning show");
    // Two records let the "radio text count" case drop one and the "radio text transmissions" case
    // change the first record's count from 3 to 4.
    DC.SetRadioTexts(AGroup, {RT("First text", 3, true), RT("Second", 0, false)});
}

// One row of the judging tables: a name for failure output, a change applied to a complete set (or
// to the second of two), and the verdict the row expects.
struct TDCCase
{
    const char *Name;
    std::function<void(TDevConfig &)> Change;
    // For isValidDC this is whether the changed set is still valid; for isDifferentDC it is
    // whether the two sets now differ.
    bool Expected;
};

// Both helpers write only the defaults group, which is the group every table checks; rows touching
// dcgReadBack call GetPropIG directly.
void SetInt(TDevConfig &DC, qint32 AID, qint32 AValue)
{
    DC.GetPropIG(AID, dcgDefaults)->SetAsInteger(AValue);
}
void SetText(TDevConfig &DC, qint32 AID, const QByteArray &AValue)
{
    DC.GetPropIG(AID, dcgDefaults)->SetAsAnsiString(AValue);
}

} // namespace

// Each row starts from a complete set, applies one change and judges the defaults group. Here -1
// marks an undefined selector, and text made only of spaces or tabs fails for PS and PTYN just as
// empty text does.
TEST(DeviceFormJudging, isValidDCTable)
{
    const std::vector<TDCCase> cases = {
        {"complete", [](TDevConfig &) {}, true},
        {"CCT undefined", [](TDevConfig &c) { SetInt(c, dciCCT, -1); }, false},
        {"PS blank", [](TDevConfig &c) { SetText(c, dciPS, "   \t  "); }, false},
        {"PS empty", [](TDevConfig &c) { SetText(c, dciPS, ""); }, false},
        {"PTYN blank", [](TDevConfig &c) { SetText(c, dciPTYN, " "); }, false},
        {"PTY undefined", [](TDevConfig &c) { SetInt(c, dciPTY, -1); }, false},
        {"TA undefined", [](TDevConfig &c) { SetInt(c, dciTA, -1); }, false},
        {"TP undefined", [](TDevConfig &c) { SetInt(c, dciTP, -1); }, false},
        {"DPS on undefined", [](TDevConfig &c) { SetInt(c, dciDPSOn, -1); }, false},
        {"DPS on, parse undefined", [](TDevConfig &c) { SetInt(c, dciDPSParse, -1); }, false},
        {"DPS on, text blank", [](TDevConfig &c) { SetText(c, dciDPS, "  "); }, false},
        {"DPS off, parse undefined",
         [](TDevConfig &c) {
             // Once DPS is switched off, an undefined parse mode no longer makes the set invalid.
             SetInt(c, dciDPSOn, 0);
             SetInt(c, dciDPSParse, -1);
         },
         true},
        {"DPS off, text blank",
         [](TDevConfig &c) {
             // In the same way, an empty DPS text is accepted once DPS is off.
             SetInt(c, dciDPSOn, 0);
             SetText(c, dciDPS, "");
         },
         true},
        {"MS undefined", [](TDevConfig &c) { SetInt(c, dciMS, -1); }, false},
        {"DI MS undefined", [](TDevConfig &c) { SetInt(c, dciDIMS, -1); }, false},
        {"DI AH undefined", [](TDevConfig &c) { SetInt(c, dciDIAH, -1); }, false},
        {"DI CO undefined", [](TDevConfig &c) { SetInt(c, dciDICO, -1); }, false},
        {"DI DS undefined", [](TDevConfig &c) { SetInt(c, dciDIDS, -1); }, false},
        {"PI 0", [](TDevConfig &c) { SetInt(c, dciPI, 0); }, false},
        {"PI negative", [](TDevConfig &c) { SetInt(c, dciPI, -1); }, false},
        {"PI 1", [](TDevConfig &c) { SetInt(c, dciPI, 1); }, true},
        {"no radio texts", [](TDevConfig &c) { c.SetRadioTexts(dcgDefaults, {}); }, true},
        {"read-back group incomplete does not matter",
         [](TDevConfig &c) { c.GetPropIG(dciCCT, dcgReadBack)->SetAsInteger(-1); }, true},
    };
    // A new TDevConfig for each row keeps one row's change from leaking into the next.
    for (const TDCCase &tc : cases) {
        TDevConfig dc;
        FillValid(dc);
        tc.Change(dc);
        EXPECT_EQ(TDeviceForm::isValidDC(dc, dcgDefaults), tc.Expected) << tc.Name;
    }
    // A configuration never filled must be judged invalid, so an untouched device starts with its
    // defaults missing.
    TDevConfig fresh;
    EXPECT_FALSE(TDeviceForm::isValidDC(fresh, dcgDefaults)) << "a new configuration has no defaults";
}

// Two identical complete sets are built and only the second is changed. Fields that are not
// compared (the DPS DSN, the read-back group and the window placement) must leave the verdict
// false.
TEST(DeviceFormJudging, isDifferentDCTable)
{
    const std::vector<TDCCase> cases = {
        {"same", [](TDevConfig &) {}, false},
        {"CCT", [](TDevConfig &c) { SetInt(c, dciCCT, 2); }, true},
        {"PS", [](TDevConfig &c) { SetText(c, dciPS, "RADIO 2 "); }, true},
        {"PS length only", [](TDevConfig &c) { SetText(c, dciPS, "RADIO 1"); }, true},
        {"PTYN", [](TDevConfig &c) { SetText(c, dciPTYN, "ROCK"); }, true},
        {"PTY", [](TDevConfig &c) { SetInt(c, dciPTY, 11); }, true},
        {"TA", [](TDevConfig &c) { SetInt(c, dciTA, 1); }, true},
        {"TP", [](TDevConfig &c) { SetInt(c, dciTP, 0); }, true},
        {"DPS on", [](TDevConfig &c) { SetInt(c, dciDPSOn, 0); }, true},
        {"DPS parse", [](TDevConfig &c) { SetInt(c, dciDPSParse, 4); }, true},
        {"DPS", [](TDevConfig &c) { SetText(c, dciDPS, "other"); }, true},
        {"radio text count",
         [](TDevConfig &c) { c.SetRadioTexts(dcgDefaults, {RT("First text", 3, true)}); }, true},
        {"radio text transmissions",
         [](TDevConfig &c) { c.SetRadioTexts(dcgDefaults, {RT("First text", 4, true), RT("Second", 0, false)}); },
         true},
        {"radio text bytes after the text's end",
         [](TDevConfig &c) {
             TRadioText a = RT("First text", 3, true);
             // Index 40 lies past the ten text bytes, so the comparison must span the whole RT
             // buffer and not stop at the text's end.
             a.RT[40] = 'x';
             c.SetRadioTexts(dcgDefaults, {a, RT("Second", 0, false)});
         },
         true},
        {"MS", [](TDevConfig &c) { SetInt(c, dciMS, 0); }, true},
        {"DI MS", [](TDevConfig &c) { SetInt(c, dciDIMS, 0); }, true},
        {"DI AH", [](TDevConfig &c) { SetInt(c, dciDIAH, 1); }, true},
        {"DI CO", [](TDevConfig &c) { SetInt(c, dciDICO, 1); }, true},
        {"DI DS", [](TDevConfig &c) { SetInt(c, dciDIDS, 0); }, true},
        {"PI", [](TDevConfig &c) { SetInt(c, dciPI, 0xC202); }, true},
        {"DPS DSN is not compared", [](TDevConfig &c) { SetInt(c, dciDPSDSN, 5); }, false},
        {"other group is not compared", [](TDevConfig &c) { c.GetPropIG(dciPS, dcgReadBack)->SetAsAnsiString("X"); },
         false},
        {"window placement is not compared",
         [](TDevConfig &c) { c.SetFormParameters(TFormParameters{1, 2, 800, 500, false}); }, false},
    };
    for (const TDCCase &tc : cases) {
        TDevConfig a, b;
        FillValid(a);
        FillValid(b);
        tc.Change(b);
        EXPECT_EQ(TDeviceForm::isDifferentDC(a, b, dcgDefaults), tc.Expected) << tc.Name;
        // Running each row in both orders shows the comparison gives the same answer whichever set
        // comes first.
        EXPECT_EQ(TDeviceForm::isDifferentDC(b, a, dcgDefaults), tc.Expected) << tc.Name << " (swapped)";
    }
}

// Fixture for the tests on one device's window. It gives every message box a default answer of
// Cancel and counts how often the factory's store callback fires.
class DeviceFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With Cancel as the default answer, a question raised by an unplanned close neither saves
        // nor discards anything.
        SetNextMessageAnswer(QMessageBox::Cancel);
        ClearShownMessages();
        // Each store the window triggers increments Stores, which the save and close tests read.
        InstallDeviceFormFactory(Rig.Dev, [this](TDevicePhysicalDescriptor *, bool) { ++Stores; });
    }
    // Clears the canned answer so the next test starts without one.
    void TearDown() override { SetNextMessageAnswer(std::nullopt); }

    // The window comes from the factory installed in SetUp; the dynamic_cast yields null if the
    // device's form is some other kind.
    TDeviceForm *Form() { return dynamic_cast<TDeviceForm *>(Rig.Dev->Form()); }
    // Records the encoder's radio-text capacity in the identity group as device caps. The capacity
    // test calls it before Form() makes the window.
    void SetCaps(int ART)
    {
        UECP_SUB_CAPS_INFO caps;
        caps.RT = quint8(ART);
        // The caps go into dciDeviceCaps as the bytes that SaveStored produces.
        const auto rec = caps.SaveStored();
        Rig.Cfg().GetPropIG(dciDeviceCaps, dcgIdentity)->Store(rec.data(), quint32(rec.size()));
    }

    TEncoderRig Rig;
    int Stores = 0;
};

// Checks the tabs, the Info captions, the title and the accessible name of a window whose device
// has nothing set.
TEST_F(DeviceFormTest, MadeThroughTheDeviceFactoryWithItsCaptions)
{
    TDeviceForm *form = Form();
    ASSERT_NE(form, nullptr);
    // Asking the device a second time returns the same window.
    EXPECT_EQ(Rig.Dev->Form(), form) << "one window per device";
    EXPECT_EQ(form->Device(), Rig.Dev);
    ASSERT_EQ(form->Tabs()->count(), 3);
    EXPECT_EQ(form->Tabs()->tabText(0), QStringLiteral("Default Values"));
    EXPECT_EQ(form->Tabs()->tabText(1), QStringLiteral("Last Read Values"));
    EXPECT_EQ(form->Tabs()->tabText(2), QStringLiteral("Device Info"));
    QStringList captions;
    for (QLabel *l : form->Tabs()->widget(2)->findChildren<QLabel *>())
        captions << l->text();
    for (const char *c : {"Serial Number:", "Ecncoder Type:", "Firmware Revision:", "Hardware Revision:",
                          "MAC Address:", "Site Name:", "PI / CALL:"})
        EXPECT_TRUE(captions.contains(QLatin1String(c))) << c;
    // With no site name, the title is "Device" followed by the record's ID; a later test gets
    // Device9 for ID 9.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Device7"));
    // Announced as a window named by its title, not as a filler.
    InstallWindowAccessibility();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Device7"));
    // An unset PI shows as 0000, with dashes in place of a call.
    EXPECT_EQ(form->InfoText(dciPI), QStringLiteral("0000 / ----"));
    EXPECT_NE(form->findChild<QPushButton *>(QStringLiteral("btnCopyToDefaults")), nullptr);
    EXPECT_EQ(form->findChild<QPushButton *>(QStringLiteral("btnCopyToDefaults"))->text(),
              QStringLiteral("Copy to Defaults"));
}

// Values stored in dcgIdentity appear on the Info tab, and a site name replaces the default title.
TEST_F(DeviceFormTest, InfoTabShowsTheIdentity)
{
    TDevConfig &c = Rig.Cfg();
    c.GetPropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Hilltop");
    c.GetPropIG(dciEncoderType, dcgIdentity)->SetAsAnsiString("QS-TEST");
    // The Info tab shows the six bytes as upper-case hex pairs joined by colons, so 0xFE becomes
    // FE. The char cast avoids narrowing a value above 127.
    const char mac[] = {0x00, 0x1A, 0x2b, 0x3C, 0x4d, char(0xFE)};
    c.GetPropIG(dciMAC, dcgIdentity)->Store(mac, 6);
    c.GetPropIG(dciPI, dcgIdentity)->SetAsInteger(0x54A8);
    TDeviceForm *form = Form();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Hilltop"));
    EXPECT_EQ(form->InfoText(dciEncoderType), QStringLiteral("QS-TEST"));
    EXPECT_EQ(form->InfoText(dciMAC), QStringLiteral("00:1A:2B:3C:4D:FE"));
    // The PI line is compared with PIWithCallText, so this test does not fix the call-sign format
    // itself.
    EXPECT_EQ(form->InfoText(dciPI), PIWithCallText(0x54A8));
}

// Round trip: collecting the tab gives back the stored set, and showing the collected set again
// collects to itself, leaving nothing to save.
TEST_F(DeviceFormTest, CollectThenPopulateGivesBackTheSameValues)
{
    FillValid(Rig.Cfg());
    Rig.Cfg().GetPropIG(dciCCT, dcgDefaults)->SetAsInteger(2);
    // The length is given explicitly because the bytes are not plain ASCII; the test checks that
    // they survive collection unchanged under table 2.
    const QByteArray ps("\x80\x91 AB  CD", 8); // codes of the G1 table
    Rig.Cfg().GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString(ps);
    TDeviceForm *form = Form();
    TDevConfig collected;
    // Collects into a separate configuration, so Rig.Cfg() stays as stored and serves as the
    // reference.
    form->CollectDC(collected, dcgDefaults, false);
    EXPECT_FALSE(TDeviceForm::isDifferentDC(collected, Rig.Cfg(), dcgDefaults));
    EXPECT_EQ(collected.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), ps);
    EXPECT_EQ(collected.RadioTexts(dcgDefaults).size(), 2);
    // The stored radio-text array must match byte for byte, not only as decoded records.
    EXPECT_EQ(collected.GetPropIG(dciRadioTexts, dcgDefaults)->AsArray(),
              Rig.Cfg().GetPropIG(dciRadioTexts, dcgDefaults)->AsArray());

    // And back: the collected set shown again collects to itself.
    form->PopulateDC(collected, dcgDefaults);
    TDevConfig again;
    form->CollectDC(again, dcgDefaults, false);
    EXPECT_FALSE(TDeviceForm::isDifferentDC(collected, again, dcgDefaults));
    // The tab now shows the stored defaults again, so Save has nothing to do.
    EXPECT_FALSE(form->CanSave());
}

// A fresh device shows its selectors unselected. Collecting gives -1 for each selector and 0 for a
// PI typed as "----".
TEST_F(DeviceFormTest, UndefinedSelectorsAndNoPICollectAsUndefined)
{
    TDeviceForm *form = Form();
    const TRdsValueControls &d = form->Defaults();
    EXPECT_EQ(d.CCT->currentIndex(), -1);
    d.PI->setText(QStringLiteral("----"));
    TDevConfig out;
    form->CollectDC(out, dcgDefaults, true);
    EXPECT_EQ(out.GetPropIG(dciCCT, dcgDefaults)->AsInteger(), -1);
    EXPECT_EQ(out.GetPropIG(dciMS, dcgDefaults)->AsInteger(), -1);
    EXPECT_EQ(out.GetPropIG(dciPI, dcgDefaults)->AsInteger(), 0);
    EXPECT_TRUE(form->Highlighter()->IsFramed(d.PI)) << "\"----\" is a missing PI";
    EXPECT_TRUE(form->Highlighter()->IsFramed(d.CCT));
    // DPSOn is unselected on a fresh device, so the parse selector is not marked as missing.
    EXPECT_FALSE(form->Highlighter()->IsFramed(d.DPSParse)) << "parse only counts while DPS is on";
}

// Save and Revert are enabled only while the defaults tab differs from the stored set. Revert
// restores the stored text, and Save writes the tab and stores it once.
TEST_F(DeviceFormTest, SaveAndRevertFollowTheEdits)
{
    FillValid(Rig.Cfg());
    TDeviceForm *form = Form();
    auto *save = form->findChild<QPushButton *>(QStringLiteral("btnSave"));
    auto *revert = form->findChild<QPushButton *>(QStringLiteral("btnRevert"));
    EXPECT_FALSE(save->isEnabled());
    form->Defaults().PS->setText(QStringLiteral("OTHER"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(revert->isEnabled());
    revert->click();
    EXPECT_EQ(form->Defaults().PS->text(), QStringLiteral("RADIO 1 "));
    EXPECT_FALSE(save->isEnabled());

    // Index 0 of the MS selector collects as 0, as the read-back below shows.
    form->Defaults().MS->setCurrentIndex(0);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    EXPECT_EQ(Rig.Cfg().GetPropIG(dciMS, dcgDefaults)->AsInteger(), 0);
    EXPECT_EQ(Stores, 1) << "saved defaults are stored at once";
    EXPECT_FALSE(save->isEnabled());
}

// Copy to Defaults loads the read-back values into the defaults tab and switches to it. The stored
// defaults stay empty until saved, so CanSave becomes true.
TEST_F(DeviceFormTest, CopyToDefaultsShowsTheReadValuesWithoutSaving)
{
    FillValid(Rig.Cfg(), dcgReadBack);
    TDeviceForm *form = Form();
    form->Tabs()->setCurrentIndex(dftReadValues);
    EXPECT_EQ(form->ReadValues().PS->text(), QStringLiteral("RADIO 1 "));
    // The read-values controls are disabled; they only display values.
    EXPECT_FALSE(form->ReadValues().PS->isEnabled());
    form->findChild<QPushButton *>(QStringLiteral("btnCopyToDefaults"))->click();
    EXPECT_EQ(form->Tabs()->currentIndex(), int(dftDefaults));
    EXPECT_EQ(form->Defaults().PS->text(), QStringLiteral("RADIO 1 "));
    EXPECT_EQ(Rig.Cfg().GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray());
    EXPECT_TRUE(form->CanSave());
}

// With caps allowing two radio texts, Add stays enabled until the grid holds two rows, and AddRow
// refuses after that.
TEST_F(DeviceFormTest, AddStopsAtTheEncodersCapacity)
{
    SetCaps(2);
    TDeviceForm *form = Form();
    QPushButton *add = form->AddButton();
    TRadioTextGrid *grid = form->Defaults().Grid;
    form->Defaults().CCT->setCurrentIndex(0);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    // A new row starts as "Radio Text #n" with one transmission and A/B checked. Its control byte
    // is (1 << 1) | 1 = 3, the leading 0x03 the end-to-end test expects.
    EXPECT_EQ(grid->item(0, rtcText)->text(), QStringLiteral("Radio Text #0"));
    EXPECT_EQ(grid->item(0, rtcTransmissions)->data(Qt::EditRole).toInt(), 1);
    EXPECT_EQ(grid->item(0, rtcAB)->checkState(), Qt::Checked);
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_TRUE(add->isEnabled());
    add->click();
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(grid->AddRow());
    EXPECT_EQ(grid->rowCount(), 2);

    // Moving: up on the first row and down on the last do nothing.
    EXPECT_FALSE(grid->MoveRow(0, -1));
    EXPECT_FALSE(grid->MoveRow(1, 1));
    // Moving row 1 up swaps the rows, and the number column moves with the row. Row 0 then shows
    // text #1 and number 1, and the current row follows it to 0.
    EXPECT_TRUE(grid->MoveRow(1, -1));
    EXPECT_EQ(grid->item(0, rtcText)->text(), QStringLiteral("Radio Text #1"));
    EXPECT_EQ(grid->item(0, rtcNo)->text(), QStringLiteral("1"));
    EXPECT_EQ(grid->currentRow(), 0);
    // Deleting a row brings the grid below capacity, so Add is enabled again.
    EXPECT_TRUE(grid->DeleteRow(0));
    EXPECT_TRUE(add->isEnabled());
    form->findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(add->isEnabled());
    // The grid edits leave the tab different from the stored set, so Save is offered.
    EXPECT_TRUE(form->CanSave()) << "the grid's edits count as changes";
}

// Without inspection the caps allow 0 radio texts, so Add is disabled and AddRow refuses.
TEST_F(DeviceFormTest, NeverInspectedDeviceCannotAdd)
{
    TDeviceForm *form = Form();
    EXPECT_EQ(form->DevCaps().RT, 0);
    EXPECT_FALSE(form->AddButton()->isEnabled());
    EXPECT_FALSE(form->Defaults().Grid->AddRow());
}

// Closing can ask up to two questions: "Save Changes?" for edits, then whether to exit with an
// incomplete set. In the Yes case, the one canned answer serves both questions.
TEST_F(DeviceFormTest, CloseQuestionsComeInOrder)
{
    FillValid(Rig.Cfg());
    TDeviceForm *form = Form();
    form->show();

    // Unchanged, complete: closes without a question.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(ShownTexts().isEmpty());

    // An emptied PS: save? then incomplete? Cancel on the first stops there.
    form->show();
    form->Defaults().PS->setText(QString());
    ClearShownMessages();
    SetNextMessageAnswer(QMessageBox::Cancel);
    // Cancel at the first question returns false and asks nothing more.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(ShownTexts(), QStringList{QStringLiteral("Save Changes?")});
    EXPECT_EQ(form->Defaults().PS->text(), QString()) << "Cancel keeps the edit";

    // No reverts and still asks about the incomplete set shown when closing was asked.
    ClearShownMessages();
    SetNextMessageAnswer(QMessageBox::No);
    // No reverts the tab to the stored "RADIO 1 " but still asks about the incomplete set that was
    // shown when closing began. No again to that question keeps the window open.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(ShownTexts(), (QStringList{QStringLiteral("Save Changes?"),
                                    QStringLiteral("Some fields are incomplete!\r\nExit Anyway?")}));
    EXPECT_EQ(form->Defaults().PS->text(), QStringLiteral("RADIO 1 ")) << "No reverted the tab";

    // Yes on both: saves the incomplete set and closes.
    form->Defaults().PS->setText(QString());
    ClearShownMessages();
    SetNextMessageAnswer(QMessageBox::Yes);
    const int storesBefore = Stores;
    // Yes saves the empty PS into the stored defaults, stores it, and closes the window.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ShownTexts().size(), 2);
    EXPECT_EQ(Rig.Cfg().GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray());
    EXPECT_GT(Stores, storesBefore);
    EXPECT_FALSE(form->isVisible());
}

// A form made without a device has nothing to judge and closes quietly.
TEST_F(DeviceFormTest, NoDeviceClosesWithoutQuestions)
{
    TDeviceForm form;
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(ShownTexts().isEmpty());
}

// The flash timer runs only while the window is visible and at least one field is framed. Hiding
// the window or completing the set stops it.
TEST_F(DeviceFormTest, FlashTimerRunsOnlyWhileVisibleWithAFrame)
{
    TDeviceForm *form = Form();
    EXPECT_TRUE(form->Highlighter()->AnyFramed()) << "a fresh device misses every default";
    EXPECT_FALSE(form->FlashRunning()) << "hidden";
    form->show();
    // The edit triggers a recheck, which starts the timer now that the window is shown.
    form->Defaults().PS->setText(QStringLiteral("X"));
    EXPECT_TRUE(form->FlashRunning());
    const bool red = form->Highlighter()->Red();
    // Red toggles on the timer's ticks, so waiting for it to change shows that the timer really
    // fires.
    EXPECT_TRUE(PumpUntil([&] { return form->Highlighter()->Red() != red; }, 5000)) << "the frames alternate";

    // Completing the set removes every frame and stops the timer.
    SetNextMessageAnswer(QMessageBox::No);
    FillValid(Rig.Cfg(), dcgReadBack);
    form->CopyToDefaults();
    // The complete set copied in clears every frame.
    EXPECT_FALSE(form->Highlighter()->AnyFramed());
    EXPECT_FALSE(form->FlashRunning());

    // Undefining TA frames it again and restarts the timer.
    form->Defaults().TA->setCurrentIndex(-1);
    EXPECT_TRUE(form->FlashRunning());
    form->hide();
    EXPECT_FALSE(form->FlashRunning());
}

// Typing and pasting into PS pass through the selected code table. With no table selected, input
// is refused and a balloon points at the table selector.
TEST_F(DeviceFormTest, KeyAndPasteFiltersOfTheCodeTable)
{
    TDeviceForm *form = Form();
    form->show();
    TRdsLineEdit *ps = form->Defaults().PS;
    ps->setFocus();

    // No table selected: every typed character is refused, pointing at the table selector.
    QTest::keyClick(ps, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(ps->text(), QString());
    EXPECT_EQ(form->Balloon()->Text(), QStringLiteral("Character Code Table not defined!"));
    EXPECT_EQ(form->Balloon()->Target(), form->Defaults().CCT);
    ASSERT_FALSE(ShownBalloons().isEmpty());
    // The balloon is also recorded under the selector's object name.
    EXPECT_EQ(ShownBalloons().last().Target, QStringLiteral("cb_D_CCT"));

    form->Defaults().CCT->setCurrentIndex(1); // G0
    QTest::keyClicks(ps, QStringLiteral("ab"));
    EXPECT_EQ(ps->text(), QStringLiteral("ab"));
    // A character G0 lacks.
    const QChar missing(0x4E2D);
    // Guards the premise that table 1 lacks this character.
    ASSERT_FALSE(RdsCharInTable(missing, 1));
    // A raw key event with key code 0 carries only the text, since QTest has no key for this
    // character.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(missing));
    QApplication::sendEvent(ps, &press);
    EXPECT_EQ(ps->text(), QStringLiteral("ab"));
    EXPECT_EQ(form->Balloon()->Text(), QStringLiteral("The pressed Key is not found in the current Character Table!"));
    EXPECT_EQ(form->Balloon()->Target(), ps);

    // Ctrl+V and Shift+Insert paste through the same filter; the clipboard stays untouched.
    const QString clip = QStringLiteral("x") + missing;
    QApplication::clipboard()->setText(clip);
    ps->clear();
    QTest::keyClick(ps, Qt::Key_V, Qt::ControlModifier);
    // Pasting turns each character the table lacks into '?', so "x" plus the missing character
    // gives "x?". A second paste appends at the cursor, giving "x?x?".
    EXPECT_EQ(ps->text(), QStringLiteral("x?"));
    QTest::keyClick(ps, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(ps->text(), QStringLiteral("x?x?"));
    EXPECT_EQ(QApplication::clipboard()->text(), clip);
    // With table -1, the device rule refuses the whole paste and returns an empty string.
    EXPECT_EQ(TRdsLineEdit::PasteText(clip, -1, DevicePasteRule), QString());
}

// The context menu's paste action, found by its object name, uses the same filter. Drops onto PS
// are disabled.
TEST_F(DeviceFormTest, ContextMenuPasteTakesTheSameFilterAndLeavesTheClipboard)
{
    TDeviceForm *form = Form();
    form->show();
    TRdsLineEdit *ps = form->Defaults().PS;
    EXPECT_FALSE(ps->acceptDrops());
    form->Defaults().CCT->setCurrentIndex(1); // G0
    const QString clip = QStringLiteral("x") + QChar(0x4E2D);
    QApplication::clipboard()->setText(clip);
    // The unique_ptr owns the menu and deletes it when the test ends.
    std::unique_ptr<QMenu> menu(ps->CreateContextMenu());
    QAction *paste = nullptr;
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste"))
            paste = a;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(ps->text(), QStringLiteral("x?"));
    EXPECT_EQ(QApplication::clipboard()->text(), clip);
}

// With no table selected, Ctrl+V inserts nothing and the balloon points at the selector, just as
// for typing.
TEST_F(DeviceFormTest, PasteWithoutATableIsRefusedAtTheSelector)
{
    TDeviceForm *form = Form();
    form->show();
    TRdsLineEdit *ps = form->Defaults().PS;
    ps->setFocus();
    ASSERT_EQ(form->Defaults().CCT->currentIndex(), -1);
    QApplication::clipboard()->setText(QStringLiteral("AB"));
    QTest::keyClick(ps, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ps->text(), QString());
    EXPECT_EQ(form->Balloon()->Text(), QStringLiteral("Character Code Table not defined!"));
    EXPECT_EQ(form->Balloon()->Target(), form->Defaults().CCT);
}

// The device rule turns the CR LF pair into one space and refuses everything when no table is
// selected. The default editor rule keeps line breaks and filters by the first table when none is
// given.
TEST(RdsPasteTextTest, EachWindowsRule)
{
    const TRdsLineEdit::TPasteRule editorRule;
    const QString lines = QStringLiteral("AB\r\nC") + QChar(0x4E2D);
    struct TCase
    {
        const char *Name;
        int Table;
        TRdsLineEdit::TPasteRule Rule;
        QString Expected;
    };
    const TCase cases[] = {
        {"device, G0", 1, DevicePasteRule, QStringLiteral("AB C?")},
        {"device, no table", -1, DevicePasteRule, QString()},
        {"editor, G0", 1, editorRule, QStringLiteral("AB\r\nC?")},
        {"editor, no table reads the first table", -1, editorRule, QStringLiteral("AB\r\nC?")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TRdsLineEdit::PasteText(lines, c.Table, c.Rule), c.Expected);
    }
}

// Changing the code table keeps PS's stored bytes and decodes them again. Collecting afterwards
// yields the same eight bytes, and the text equals their decoding under table 2.
TEST_F(DeviceFormTest, CodeTableChangeRereadsTheSameBytes)
{
    FillValid(Rig.Cfg());
    Rig.Cfg().GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("\xA4\xA5" "ABCDEF", 8));
    TDeviceForm *form = Form();
    form->Defaults().CCT->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is emitted by hand to run the form's handler.
    emit form->Defaults().CCT->activated(2);
    EXPECT_EQ(form->Defaults().PS->DecodedTable(), 2);
    TDevConfig out;
    form->CollectDC(out, dcgDefaults, false);
    EXPECT_EQ(out.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("\xA4\xA5" "ABCDEF", 8));
    EXPECT_EQ(form->Defaults().PS->text(), RdsCodesToText(QByteArray("\xA4\xA5" "ABCDEF", 8), 2));
}

// The PI and call edits update each other. PI keeps only hex digits, in upper case, so "5x4a8"
// becomes "54A8"; typing a call sets PI to that call's code.
TEST_F(DeviceFormTest, PIAndCallKeepInStep)
{
    TDeviceForm *form = Form();
    form->show();
    QLineEdit *pi = form->Defaults().PI;
    QLineEdit *call = form->Defaults().Call;
    pi->clear();
    pi->setFocus();
    QTest::keyClicks(pi, QStringLiteral("5x4a8"));
    EXPECT_EQ(pi->text(), QStringLiteral("54A8")) << "hex digits only, upper case";
    EXPECT_EQ(call->text(), PIToCall(0x54A8));
    call->clear();
    call->setFocus();
    QTest::keyClicks(call, QStringLiteral("kabc"));
    // The call is upper-cased as typed, so PI is compared with the code for "KABC".
    EXPECT_EQ(pi->text(), PIToText(CallToPI(QStringLiteral("KABC"))));
}

// Each order is sent with no payload: forbidding close, showing the read values, then allowing
// close again.
TEST_F(DeviceFormTest, OrderThreeShowsTheReadValues)
{
    TDeviceForm *form = Form();
    void *data = nullptr;
    int size = 0;
    // data and size are passed by reference for a reply, but no reply from these three orders is
    // checked.
    form->Order(dfoForbidClose, nullptr, 0, data, size);
    EXPECT_TRUE(form->CloseForbidden());
    form->Order(dfoShowReadValues, nullptr, 0, data, size);
    EXPECT_EQ(form->Tabs()->currentIndex(), int(dftReadValues));
    form->Order(dfoAllowClose, nullptr, 0, data, size);
    EXPECT_FALSE(form->CloseForbidden());
}

// The window's size comes from the stored form parameters when it is made, and goes back into them
// when it closes.
TEST_F(DeviceFormTest, PlacementKeptInFormParameters)
{
    FillValid(Rig.Cfg());
    Rig.Cfg().SetFormParameters(TFormParameters{40, 50, 800, 520, false});
    TDeviceForm *form = Form();
    EXPECT_EQ(form->geometry().size(), QSize(800, 520));
    form->show();
    form->resize(900, 600);
    // The set is complete and unchanged, so closing asks nothing and succeeds.
    EXPECT_TRUE(form->close());
    const TFormParameters fp = Rig.Cfg().FormParameters();
    EXPECT_EQ(fp.Width, 900);
    EXPECT_EQ(fp.Height, 600);
    EXPECT_FALSE(fp.Maximized);
    EXPECT_GE(form->minimumWidth(), TDeviceForm::MinClientWidth);
    EXPECT_GE(form->minimumHeight(), TDeviceForm::MinClientHeight);
}

// Pointing the device at another record reloads the window: the unsaved PS edit is dropped and the
// title uses the new ID.
TEST_F(DeviceFormTest, ReplacedConfigurationRefreshesTheWindow)
{
    TDeviceForm *form = Form();
    form->Defaults().PS->setText(QStringLiteral("EDIT"));
    TDevicePhysicalDescriptor other;
    other.ID = 9;
    other.DConfig = std::make_unique<TDevConfig>();
    FillValid(*other.DConfig);
    Rig.Dev->SetConfig(&other);
    EXPECT_EQ(form->Defaults().PS->text(), QStringLiteral("RADIO 1 ")) << "the edit is dropped";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Device9"));
    // Restores the rig's own record, since other is destroyed at the end of the scope while the
    // device would still point at it.
    Rig.Dev->SetConfig(&Rig.Rec);
}

// For the defaults (D) and read (R) tabs, checks that every control exists under its name, that
// Tab visits them in the listed order, and that only the defaults tab is enabled. It then checks
// item texts and accessible names.
TEST_F(DeviceFormTest, BothValueTabsKeepTheirNamesCaptionsAndTabOrder)
{
    TDeviceForm *form = Form();
    const QStringList fields{u"CCT"_s, u"PS"_s,   u"PTYN"_s, u"DPS"_s,  u"PTY"_s,  u"PTYRBDS"_s, u"TA"_s,
                             u"TP"_s,  u"DPSON"_s, u"DPSParse"_s, u"DIMS"_s, u"DIAH"_s, u"DICO"_s,    u"DIDS"_s,
                             u"MS"_s,  u"PI"_s,   u"Call"_s};
    const QStringList textFields{u"PS"_s, u"PTYN"_s, u"DPS"_s, u"PI"_s, u"Call"_s};
    for (const QString &prefix : {u"D"_s, u"R"_s}) {
        QStringList names;
        for (const QString &f : fields)
            names << (textFields.contains(f) ? u"ed_"_s : u"cb_"_s) + prefix + u'_' + f;
        // The radio-text grid comes last, as sgD_RT or sgR_RT.
        names << u"sg"_s + prefix + u"_RT"_s;
        const bool editable = prefix == u"D"_s;
        QWidget *tab = form->Tabs()->widget(editable ? dftDefaults : dftReadValues);
        // The order Tab takes through the tab's controls is the order they are named in.
        QWidget *first = tab->findChild<QWidget *>(names.first());
        ASSERT_NE(first, nullptr) << prefix.toStdString();
        // TabOrder walks from the first control, and the path it takes must equal the name list
        // exactly.
        EXPECT_EQ(TabOrder(first, names), names) << prefix.toStdString();
        for (const QString &name : std::as_const(names))
            EXPECT_EQ(tab->findChild<QWidget *>(name)->isEnabled(), editable) << name.toStdString();
    }
    const TRdsValueControls &d = form->Defaults();
    QStringList diah, dico;
    for (int i = 0; i < 2; ++i) {
        diah << d.DIAH->itemText(i);
        dico << d.DICO->itemText(i);
    }
    EXPECT_EQ(diah, (QStringList{u"No AH"_s, u"AH"_s}));
    EXPECT_EQ(dico, (QStringList{u"Not Compr."_s, u"Compressed"_s}));
    // The parse selector offers ten modes, numbered 0 to 9.
    EXPECT_EQ(d.DPSParse->count(), 10);
    EXPECT_EQ(d.DPSParse->itemText(9), u"9 - words left justified"_s);
    const std::pair<QWidget *, const char *> named[] = {
        {d.PI, "PI / CALL:"}, {d.Call, "CALL"}, {d.CCT, "CCT:"}, {d.DPSOn, "DPS:"}, {d.DPS, "DPS Text:"},
        {d.DIAH, "DI AH:"},   {d.Grid, "Radio Texts"}};
    for (const auto &[control, name] : named)
        EXPECT_EQ(control->accessibleName(), QLatin1String(name)) << name;
}

// A paste into Call is upper-cased and updates PI. A clipboard holding a character no call sign
// has is refused whole, leaving Call empty.
TEST_F(DeviceFormTest, CallSignPastedWithTheMouseSetsThePI)
{
    TDeviceForm *form = Form();
    form->show();
    QLineEdit *pi = form->Defaults().PI;
    QLineEdit *call = form->Defaults().Call;
    call->clear();
    QApplication::clipboard()->setText(u"kabc"_s);
    call->paste();
    EXPECT_EQ(call->text(), u"KABC"_s);
    EXPECT_EQ(pi->text(), PIToText(CallToPI(u"KABC"_s)));
    QApplication::clipboard()->setText(u"K#1"_s);
    call->clear();
    call->paste();
    EXPECT_EQ(call->text(), QString()) << "a paste with a character no call sign has is refused whole";
}
