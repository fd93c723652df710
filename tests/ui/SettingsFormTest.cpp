// The settings dialog: the password rules on OK, "Default" per page, the live examples, and the
// command that opens it.

#include "CommandTestUtil.h"

#include "common/Common.h"
#include "data/PassFinger.h"
#include "station/DateTimeFormat.h"
#include "ui/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QScopeGuard>
#include <QTabWidget>

namespace {

// OLD is the user password that rows with PasswordSet start with. MAINT is the maintenance
// password, which the OK rules also accept as the current password.
const QString OLD = QStringLiteral("old-pass");
const QString MAINT = QStringLiteral("service");
// A fixed moment is handed to the dialog as its clock, so the live examples render the same text
// on every run.
const QDateTime NOW(QDate(2026, 3, 2), QTime(14, 5, 9));

// A record where every field the dialog shows differs from the built-in default.
TConfigData Changed()
{
    // Starts from a default-constructed record, so any field not set below keeps its default.
    TConfigData c;
    c.APP_AutoStart = false;
    c.APP_StartMinimized = true;
    c.APP_MinimizeToTray = false;
    c.MAINT_DoBackup = false;
    c.MAINT_DoClean = false;
    c.MAINT_CleanDays = 7;
    c.MAINT_ArchLogs = false;
    c.MAINT_ArchDays = 90;
    c.SCH_AutoStart = false;
    c.SCH_Max_Retries = 9;
    c.SCH_SpreadGap = 15;
    c.DT_USEDEF = 1;
    c.DT_FMT.TH = 4;
    c.DT_FMT.DM = 4;
    c.DT_FMT.DT_ORDER = 0;
    c.DT_FMT.DT_ORDER_SEP = QStringLiteral(" @ ");
    c.INNER_CFG.SEC_ENABLE = true;
    // APP_lang is moved off the default too, yet every collect in these tests yields "en", because
    // the language box is disabled and shows only English.
    c.APP_lang = QStringLiteral("de");
    return c;
}

} // namespace

// Adds nothing to CommandTest, which supplies FCtx (record and call log), FDb, Actions() and the
// captured balloons and messages the cases read.
class SettingsFormTest : public CommandTest
{
};

// One row of the OK-button table: the state before the click, the three password fields, and
// either the error balloon expected or the password the dialog should hand over.
struct TOkCase
{
    const char *Name;
    bool PasswordSet;
    const char *Current;
    const char *New;
    const char *New1;
    const char *Balloon; // null: the dialog closes
    // Object name of the edit the balloon points at; it is read only when Balloon is non-null.
    const char *Target;
    const char *Stored; // the new password taken over after OK
};

TEST_F(SettingsFormTest, OkRules)
{
    // Both mismatch rows share this text, and in both the balloon points at the re-enter field
    // edNewPass1.
    const char *differs = "Password Differs! Please re-enter same password!";
    // With no password set, only the two new fields must agree. With one set, all-empty fields
    // close the dialog and keep nothing new. Any filled new field needs a current password
    // matching the user or the maintenance one, then a non-empty new field, then matching fields.
    // "only re-enter filled, no current" reports the missing current password rather than the
    // empty new one, so that check comes first.
    const std::vector<TOkCase> cases = {
        {"no password, fields differ", false, "", "a", "b", differs, "edNewPass1", nullptr},
        {"no password, fields agree", false, "", "a", "a", nullptr, nullptr, "a"},
        {"no password, fields empty", false, "", "", "", nullptr, nullptr, ""},
        {"password set, no new one", true, "", "", "", nullptr, nullptr, ""},
        {"current password missing", true, "", "x", "x", "Plase enter Current Password!", "edCurPass", nullptr},
        {"current password wrong", true, "bad", "x", "x", "Wrong Current Password!", "edCurPass", nullptr},
        {"only re-enter filled", true, "old-pass", "", "x", "Please Enter non-empty password!", "edNewPass", nullptr},
        {"only re-enter filled, no current", true, "", "", "x", "Plase enter Current Password!", "edCurPass",
         nullptr},
        {"new passwords differ", true, "old-pass", "x", "y", differs, "edNewPass1", nullptr},
        {"replaced", true, "old-pass", "x", "x", nullptr, nullptr, "x"},
        {"maintenance password as current", true, "service", "x", "x", nullptr, nullptr, "x"},
        {"maintenance password is not a user password", true, "service!", "x", "x", "Wrong Current Password!",
         "edCurPass", nullptr},
    };
    for (const TOkCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Captured balloons persist between rows, so each row clears them before expecting exactly
        // one.
        ClearShownBalloons();
        // A fresh dialog per row keeps earlier input out; the lambda pins its clock.
        TSettingsForm f([] { return NOW; });
        if (c.PasswordSet)
            f.passFinger = PassFinger::User(OLD);
        // The maintenance fingerprint is set for every row, so the "service" row passes even with
        // a user password set, while "service!" is refused.
        f.mpassFinger = PassFinger::Maintenance(MAINT);
        // Populated after the fingerprints are assigned; the hint test shows PopulateSettings
        // reads passFinger.
        f.PopulateSettings(FCtx->Config);
        f.edCurPass->setText(QString::fromLatin1(c.Current));
        f.edNewPass->setText(QString::fromLatin1(c.New));
        f.edNewPass1->setText(QString::fromLatin1(c.New1));
        f.btnO->click();
        const QList<TShownBalloon> shown = ShownBalloons();
        if (c.Balloon) {
            // A refused OK leaves the dialog open, so its result is anything but Accepted.
            EXPECT_NE(f.result(), QDialog::Accepted);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.at(0).Title, QStringLiteral("Error"));
            EXPECT_EQ(shown.at(0).Text, QString::fromLatin1(c.Balloon));
            EXPECT_EQ(shown.at(0).Target, QString::fromLatin1(c.Target));
        } else {
            EXPECT_EQ(f.result(), QDialog::Accepted);
            EXPECT_TRUE(shown.isEmpty());
            // NewPassword is "" both when nothing was typed and when a set password is kept
            // unchanged.
            EXPECT_EQ(f.NewPassword(), QString::fromLatin1(c.Stored));
        }
    }
}

TEST_F(SettingsFormTest, CurrentPasswordHintAndTabOrder)
{
    // No fingerprint is assigned yet, so the first populate shows the not-set hint.
    TSettingsForm f;
    f.PopulateSettings(FCtx->Config);
    EXPECT_EQ(f.edCurPass->placeholderText(), QStringLiteral("(not set)"));
    // Populating again after assigning a fingerprint switches the hint, so PopulateSettings must
    // follow the assignment.
    f.passFinger = PassFinger::User(OLD);
    f.PopulateSettings(FCtx->Config);
    EXPECT_EQ(f.edCurPass->placeholderText(), QStringLiteral("(type current password)"));
    // Tab skips the current-password field.
    EXPECT_FALSE(f.edCurPass->focusPolicy() & Qt::TabFocus);
}

TEST_F(SettingsFormTest, PopulateAndCollectRoundTrip)
{
    // Changed() differs from the defaults in every shown field, so a field the dialog drops shows
    // up as a difference.
    const TConfigData in = Changed();
    TSettingsForm f;
    f.PopulateSettings(in);
    TConfigData out;
    f.CollectSettings(out);
    TConfigData expected = in;
    // Only the language is not carried through: "de" goes in and "en" comes back.
    expected.APP_lang = QStringLiteral("en");
    EXPECT_EQ(out, expected);
}

// Page index, and the fields expected back at their defaults after Default is pressed on that
// page.
struct TDefaultCase
{
    int Page;
    std::function<void(TConfigData &)> Reset; // the fields "Default" puts back on that page
};

TEST_F(SettingsFormTest, DefaultResetsOnlyTheActivePage)
{
    // A default-constructed record serves as the reference for what Default restores. Page 3
    // (Security) restores nothing, so its expected record is the input with only the language
    // rewritten.
    const TConfigData d;
    const std::vector<TDefaultCase> cases = {
        {0,
         [&](TConfigData &c) {
             c.MAINT_DoBackup = d.MAINT_DoBackup;
             c.MAINT_DoClean = d.MAINT_DoClean;
             c.MAINT_CleanDays = d.MAINT_CleanDays;
             c.MAINT_ArchLogs = d.MAINT_ArchLogs;
             c.MAINT_ArchDays = d.MAINT_ArchDays;
             c.APP_AutoStart = d.APP_AutoStart;
             c.APP_StartMinimized = d.APP_StartMinimized;
             c.APP_MinimizeToTray = d.APP_MinimizeToTray;
         }},
        {1,
         [&](TConfigData &c) {
             // The Schedule page resets to fixed values rather than to d's fields. Against
             // Changed() (9 retries, gap 15, autostart off), each of the three visibly moves.
             c.SCH_Max_Retries = 5;
             c.SCH_SpreadGap = 30;
             c.SCH_AutoStart = true;
         }},
        {2,
         [&](TConfigData &c) {
             c.DT_USEDEF = d.DT_USEDEF;
             c.DT_FMT = d.DT_FMT;
         }},
        {3, [](TConfigData &) {}},
    };
    for (const TDefaultCase &c : cases) {
        SCOPED_TRACE(c.Page);
        const TConfigData in = Changed();
        TSettingsForm f;
        f.PopulateSettings(in);
        // SetPage selects the page, and the next check confirms that the list row follows.
        f.SetPage(c.Page);
        EXPECT_EQ(f.PageList()->currentRow(), c.Page);
        f.btnD->click();
        // out starts as a copy of in, so only what CollectSettings writes can differ from the
        // input.
        TConfigData out = in;
        f.CollectSettings(out);
        TConfigData expected = in;
        c.Reset(expected);
        expected.APP_lang = QStringLiteral("en");
        EXPECT_EQ(out, expected);
    }
}

TEST_F(SettingsFormTest, PagesButtonsAndList)
{
    TSettingsForm f;
    // Four pages in this order; rows 0-3 are the indices SetPage and the Default cases use.
    ASSERT_EQ(f.PageList()->count(), 4);
    EXPECT_EQ(f.PageList()->item(0)->text(), QStringLiteral("General"));
    EXPECT_EQ(f.PageList()->item(1)->text(), QStringLiteral("Schedule"));
    EXPECT_EQ(f.PageList()->item(2)->text(), QStringLiteral("Date / Time"));
    EXPECT_EQ(f.PageList()->item(3)->text(), QStringLiteral("Security"));
    // Selecting a list row switches the page control to the same index.
    f.PageList()->setCurrentRow(2);
    EXPECT_EQ(f.PageControl()->currentIndex(), 2);
    EXPECT_EQ(f.btnO->text(), QStringLiteral("OK"));
    EXPECT_EQ(f.btnD->text(), QStringLiteral("Default"));
    EXPECT_EQ(f.btnC->text(), QStringLiteral("Cancel"));
    // Buttons get real positions only once laid out and shown, so the x comparisons come after
    // show().
    f.resize(800, 600);
    f.show();
    EXPECT_LT(f.btnO->x(), f.btnD->x());
    EXPECT_LT(f.btnD->x(), f.btnC->x());
    EXPECT_FALSE(f.cbLanguage->isEnabled());
    EXPECT_EQ(f.cbLanguage->currentText(), QStringLiteral("English (default)"));
    // HidePage removes the page's list entry, leaving three rows.
    f.HidePage(1);
    EXPECT_EQ(f.PageList()->count(), 3);
}

TEST_F(SettingsFormTest, ExamplesFollowTheChoices)
{
    TSettingsForm f([] { return NOW; });
    TConfigData c;
    // DT_USEDEF 0 selects the custom format, so the examples are expected with ASystem false.
    c.DT_USEDEF = 0;
    f.PopulateSettings(c);
    // The expected strings come from the same BuildDateTimeFormat applied to NOW in day units.
    // This checks the flags and format the dialog passes, not the formatting itself.
    const double now = DateTimeToDays(NOW);
    auto expectExamples = [&](bool ASystem, const TCustomDateTimeFormat &AFmt) {
        // Flags per label: time only, date only, date and time; the third flag is false for all
        // three.
        EXPECT_EQ(f.lbExTime->text(), BuildDateTimeFormat(ASystem, AFmt, false, true, false, now));
        EXPECT_EQ(f.lbExDate->text(), BuildDateTimeFormat(ASystem, AFmt, true, false, false, now));
        EXPECT_EQ(f.lbExDateTime->text(), BuildDateTimeFormat(ASystem, AFmt, true, true, false, now));
    };
    expectExamples(false, c.DT_FMT);
    // One literal check ties the default custom time pattern to the pinned clock.
    EXPECT_EQ(f.lbExTime->text(), QStringLiteral("14:05:09"));

    // Each control maps to one format field: cbTH to TH, cbTAMPM to TAMPM, cbDM to DM, rbDateTime
    // to DT_ORDER 0, and edOrderSep to DT_ORDER_SEP.
    f.cbTH->setCurrentIndex(1);
    f.cbTAMPM->setCurrentIndex(1);
    f.cbDM->setCurrentIndex(4);
    f.rbDateTime->setChecked(true);
    f.edOrderSep->setText(QStringLiteral(" | "));
    TCustomDateTimeFormat fmt = c.DT_FMT;
    fmt.TH = 1;
    fmt.TAMPM = 1;
    fmt.DM = 4;
    fmt.DT_ORDER = 0;
    fmt.DT_ORDER_SEP = QStringLiteral(" | ");
    expectExamples(false, fmt);
    // The new hour choice must visibly change the time example.
    EXPECT_NE(f.lbExTime->text(), QStringLiteral("14:05:09"));
    EXPECT_TRUE(f.gbTime->isEnabled());

    // Choosing the default format disables both custom groups and renders the examples in the
    // system format, with fmt unchanged.
    f.rbUseDefault->setChecked(true);
    EXPECT_FALSE(f.gbTime->isEnabled());
    EXPECT_FALSE(f.gbDate->isEnabled());
    expectExamples(true, fmt);
}

TEST_F(SettingsFormTest, CommandOkTakesOverAndStoresTheNewPassword)
{
    // Changed() puts SCH_Max_Retries at 9, so the scripted change to 3 is visible.
    FCtx->Config = Changed();
    FCtx->Config.INNER_CFG.SEC_ENABLE = false;
    // The script's lambda acts on the dialog the command opens and returns that dialog's result.
    TDialogScript script;
    script.Then([](QDialog *ADialog) {
        auto *f = qobject_cast<TSettingsForm *>(ADialog);
        // The command opens the dialog on its first page.
        EXPECT_EQ(f->PageControl()->currentIndex(), 0);
        f->seMaxRetries->setValue(3);
        f->edNewPass->setText(QStringLiteral("fresh"));
        f->edNewPass1->setText(QStringLiteral("fresh"));
        f->btnO->click();
        return f->result();
    });
    Actions().Settings();
    EXPECT_EQ(FCtx->Config.SCH_Max_Retries, 3);
    EXPECT_EQ(FCtx->Config.APP_lang, QStringLiteral("en"));
    // The new password is stored as the user fingerprint in slot 0.
    EXPECT_EQ(FDb->GetPassFinger(0), PassFinger::User(QStringLiteral("fresh")));
    // ApplySettings runs exactly once after OK.
    EXPECT_EQ(FCtx->Calls.count(QStringLiteral("ApplySettings")), 1);
}

TEST_F(SettingsFormTest, CommandCancelKeepsTheRecordButStillApplies)
{
    FCtx->Config = Changed();
    FCtx->Config.INNER_CFG.SEC_ENABLE = false;
    // Snapshot taken to show that Cancel leaves the record equal.
    const TConfigData before = FCtx->Config;
    TDialogScript script;
    script.Then([](QDialog *ADialog) {
        auto *f = qobject_cast<TSettingsForm *>(ADialog);
        f->seMaxRetries->setValue(3);
        f->edNewPass->setText(QStringLiteral("fresh"));
        f->edNewPass1->setText(QStringLiteral("fresh"));
        f->btnC->click();
        return f->result();
    });
    Actions().Settings();
    EXPECT_EQ(FCtx->Config, before);
    // No fingerprint is stored, so the typed password is dropped with Cancel.
    EXPECT_TRUE(FDb->GetPassFinger(0).IsZero());
    // Even after Cancel the command calls ApplySettings once.
    EXPECT_EQ(FCtx->Calls.count(QStringLiteral("ApplySettings")), 1);
}

// The security switch and a new password are stored together, before the record takes anything: a
// refused step leaves the file and memory as they were and is said once; then the command goes
// through with both.
TEST_F(SettingsFormTest, CommandStoresTheSwitchAndThePasswordInOneTransactionBeforeTakingThem)
{
    FCtx->Config = Changed();
    FCtx->Config.INNER_CFG.SEC_ENABLE = false;
    const TConfigData before = FCtx->Config;
    // Answers the error box a refused step raises; the guard clears the answer on every exit,
    // including a failed ASSERT.
    SetNextMessageAnswer(QMessageBox::Ok);
    const auto noAnswer = qScopeGuard([] { SetNextMessageAnswer(std::nullopt); });
    // COMMON as stored before any attempt, to prove a refused step leaves it unchanged.
    const QByteArray storedItem = OpenDb()->LoadConfigItem(QStringLiteral("COMMON"));
    int refused = 0;
    // Each pass makes the database refuse a later step, walking the failure through the command's
    // statements. The first pass that gets through ends the test, and ten refusals fail it.
    for (int step = 1; step <= 10; ++step) {
        SCOPED_TRACE(step);
        ClearShownMessages();
        // Cleared so that a non-empty log means this attempt was refused.
        FCtx->Log.clear();
        TDialogScript script;
        script.Then([](QDialog *ADialog) {
            auto *f = qobject_cast<TSettingsForm *>(ADialog);
            f->seMaxRetries->setValue(3);
            f->cbSecEnable->setChecked(true);
            f->edNewPass->setText(QStringLiteral("fresh"));
            f->edNewPass1->setText(QStringLiteral("fresh"));
            f->btnO->click();
            return f->result();
        });
        FDb->Database().FailStep(step);
        Actions()._ac_Settings->trigger();
        // Failure injection is switched off before the checks read the database.
        FDb->Database().FailStep(0);
        // A second connection sees only what was committed.
        const std::unique_ptr<TDBMFB> other = OpenDb();
        if (!FCtx->Log.isEmpty()) {
            ++refused;
            ASSERT_EQ(FCtx->Log.size(), 1);
            EXPECT_TRUE(FCtx->Log[0].startsWith(QStringLiteral("Settings: the database refused the change")))
                << FCtx->Log[0].toStdString();
            ASSERT_EQ(ShownMessages().size(), 1);
            EXPECT_EQ(ShownMessages()[0].Icon, QMessageBox::Critical);
            // A refused attempt leaves the record, the fingerprint and COMMON as they were.
            EXPECT_EQ(FCtx->Config, before);
            EXPECT_TRUE(other->GetPassFinger(0).IsZero());
            EXPECT_EQ(other->LoadConfigItem(QStringLiteral("COMMON")), storedItem);
            continue;
        }
        // At least two refusals before success show the switch and the password are separate
        // statements inside one transaction.
        EXPECT_GE(refused, 2) << "the switch and the password are two statements before the commit";
        EXPECT_EQ(FCtx->Config.SCH_Max_Retries, 3);
        EXPECT_TRUE(FCtx->Config.INNER_CFG.SEC_ENABLE);
        EXPECT_EQ(other->GetPassFinger(0), PassFinger::User(QStringLiteral("fresh")));
        // The stored COMMON item carries the switch turned on.
        EXPECT_EQ(ConfigFile::InnerFromItem(other->LoadConfigItem(QStringLiteral("COMMON"))).SEC_ENABLE, true);
        return;
    }
    FAIL() << "still refused after 10 steps";
}

// A settings file that cannot be written: the database's part is kept and the operator is told
// which part was not.
TEST_F(SettingsFormTest, CommandSaysWhenTheSettingsFileIsNotWritten)
{
    FCtx->Config = Changed();
    FCtx->Config.INNER_CFG.SEC_ENABLE = false;
    SetNextMessageAnswer(QMessageBox::Ok);
    const auto noAnswer = qScopeGuard([] { SetNextMessageAnswer(std::nullopt); });
    // Only the settings file fails; the database still accepts its part.
    FCtx->SettingsFileWritable = false;
    TDialogScript script;
    script.Then([](QDialog *ADialog) {
        auto *f = qobject_cast<TSettingsForm *>(ADialog);
        f->seMaxRetries->setValue(3);
        f->cbSecEnable->setChecked(true);
        f->btnO->click();
        return f->result();
    });
    ClearShownMessages();
    Actions()._ac_Settings->trigger();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(ShownMessages()[0].Text.startsWith(QStringLiteral("Settings: the settings file could not be written.")))
        << ShownMessages()[0].Text.toStdString();
    // The shown message and the single log line are the same text.
    EXPECT_EQ(FCtx->Log, QStringList{ShownMessages()[0].Text});
    // The security switch stored through the database is taken over, while the retry count, kept
    // in the file, stays at Changed()'s 9 instead of 3.
    EXPECT_TRUE(FCtx->Config.INNER_CFG.SEC_ENABLE);
    EXPECT_EQ(FCtx->Config.SCH_Max_Retries, 9) << "the file's part stays as it was";
}
