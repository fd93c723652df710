// The master password gate: when it asks, what it accepts, and how long a login lasts.

#include "CommandTestUtil.h"

#include "data/PassFinger.h"
#include "ui/PasswordForm.h"
#include "ui/PasswordForm1.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QPushButton>

namespace {

// Two different passwords, so each case can tell which one the gate accepted. SetUp stores
// MAINT_PASS as the maintenance digest, and SetUserPassword stores USER_PASS as the user
// fingerprint.
const QString USER_PASS = QStringLiteral("north-7");
const QString MAINT_PASS = QStringLiteral("service");

// Steps for the two password dialogs.
TDialogScript::TStep SetPassword(const QString &A, const QString &B)
{
    // Fills both fields of the set-password form. When Ok stays disabled (the fields disagree or
    // are empty), the step rejects instead of clicking, so the script sees the set as cancelled.
    return [A, B](QDialog *ADialog) {
        auto *f = qobject_cast<TPassForm *>(ADialog);
        // EXPECT_NE only marks the failure. The null check below then returns Rejected, so the
        // script goes on instead of dereferencing a wrong dialog type.
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        f->edPass->setText(A);
        f->edPass1->setText(B);
        if (!f->btnOk->isEnabled())
            return int(QDialog::Rejected);
        f->btnOk->click();
        return f->result();
    };
}

// Answers the login form. AFor5Minutes presses btnOk5 instead of btnOk, which the grace tests
// below show yields a login that lasts 300 seconds.
TDialogScript::TStep Enter(const QString &AText, bool AFor5Minutes = false)
{
    return [AText, AFor5Minutes](QDialog *ADialog) {
        auto *f = qobject_cast<TPassForm1 *>(ADialog);
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        EXPECT_TRUE(f->edPass->text().isEmpty()); // every attempt starts empty
        // An earlier attempt must not leave its text in the field; the check above proves each
        // retry opens a clean form.
        f->edPass->setText(AText);
        (AFor5Minutes ? f->btnOk5 : f->btnOk)->click();
        return f->result();
    };
}

// Rejects whichever dialog is showing, whether it sets a password or asks for one.
TDialogScript::TStep Cancel()
{
    return [](QDialog *ADialog) {
        ADialog->reject();
        return ADialog->result();
    };
}

} // namespace

class LoginTest : public CommandTest
{
protected:
    // Each test starts with security on, a known maintenance password and no user password. The
    // 128-bit maintenance digest is split into its high and low halves for the two config columns.
    void SetUp() override
    {
        CommandTest::SetUp();
        FCtx->Config.INNER_CFG.SEC_ENABLE = true;
        const T128BitDigest m = PassFinger::Maintenance(MAINT_PASS);
        fb::ExecSql(FDb->Database(), "update config set MPASSMD5H=:H, MPASSMD5L=:L",
                    {{"H", m.High()}, {"L", m.Low()}});
    }
    // Slot 0 of the pass fingerprints is the user level; GetPassFinger(0) reads it back.
    void SetUserPassword() { FDb->StorePassFinger(0, PassFinger::User(USER_PASS)); }
};

// One row of the table. Security drives SEC_ENABLE, and PasswordSet decides whether a user
// fingerprint is stored first. ForceSet and AllowMaster are Login's two arguments. Steps answers
// the dialogs in order, and Result is what Login must return.
struct TLoginCase
{
    const char *Name;
    bool Security;
    bool PasswordSet;
    bool ForceSet;
    bool AllowMaster;
    std::vector<TDialogScript::TStep> Steps;
    QStringList Dialogs; // what the gate showed, in order
    bool Result;
};

TEST_F(LoginTest, Table)
{
    // The names the script records for the set form and the login form.
    const QString set = QStringLiteral("PassForm");
    const QString login = QStringLiteral("PassForm1");
    // The cases show that ForceSet is what makes a missing password matter. With ForceSet false
    // (settings), the gate passes silently. With ForceSet true, it first asks to set a password
    // and then to log in, so two dialogs appear.
    const std::vector<TLoginCase> cases = {
        {"security off, password set: no dialog", false, true, true, false, {}, {}, true},
        {"security on, no password, settings: no dialog", true, false, false, true, {}, {}, true},
        {"no password, command: set it, then log in with it",
         true,
         false,
         true,
         false,
         {SetPassword(USER_PASS, USER_PASS), Enter(USER_PASS)},
         {set, login},
         true},
        {"no password, command, set cancelled", true, false, true, false, {Cancel()}, {set}, false},
        {"password set: right password", true, true, true, false, {Enter(USER_PASS)}, {login}, true},
        {"password set: wrong, then right", true, true, true, false, {Enter(QStringLiteral("x")), Enter(USER_PASS)},
         {login, login}, true},
        {"password set: cancel refuses", true, true, true, false, {Cancel()}, {login}, false},
        {"maintenance password where allowed", true, true, true, true, {Enter(MAINT_PASS)}, {login}, true},
        {"maintenance password where not allowed asks again", true, true, true, false,
         {Enter(MAINT_PASS), Cancel()}, {login, login}, false},
        {"the user password also where the maintenance one is allowed", true, true, true, true, {Enter(USER_PASS)},
         {login}, true},
    };
    // Each case rebuilds its own state: the fingerprint is cleared and stored again if needed, and
    // security is set from the row.
    for (const TLoginCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FDb->StorePassFinger(0, T128BitDigest());
        if (c.PasswordSet)
            SetUserPassword();
        FCtx->Config.INNER_CFG.SEC_ENABLE = c.Security;
        // A fresh actions object per case, so anything it kept from the previous case's login,
        // such as a grace period, cannot let this case pass without a dialog.
        FActions.reset();
        TDialogScript script;
        for (const auto &s : c.Steps)
            script.Then(s);
        // Login returns whether the operation may go ahead.
        EXPECT_EQ(Actions().Login(c.ForceSet, c.AllowMaster), c.Result);
        EXPECT_EQ(script.Shown, c.Dialogs);
        // Done fails the case when a queued step was never used, i.e. fewer dialogs appeared than
        // expected.
        EXPECT_TRUE(script.Done());
    }
}

// A password set on the way into a command must be stored as the user fingerprint, not only used
// for this one login.
TEST_F(LoginTest, PasswordSetBeforeACommandIsStored)
{
    TDialogScript script;
    script.Then(SetPassword(USER_PASS, USER_PASS)).Then(Enter(USER_PASS));
    ASSERT_TRUE(Actions().Login(true, false));
    EXPECT_EQ(FDb->GetPassFinger(0), PassFinger::User(USER_PASS));
}

// Plain Ok grants just the one call: one second later the gate asks again, so two dialogs appear
// in total.
TEST_F(LoginTest, PlainOkGrantsOneOperation)
{
    SetUserPassword();
    TDialogScript script;
    script.Then(Enter(USER_PASS)).Then(Enter(USER_PASS));
    EXPECT_TRUE(Actions().Login(true, false));
    FNow = FNow.addSecs(1);
    EXPECT_TRUE(Actions().Login(true, false));
    EXPECT_EQ(script.Shown.size(), 2);
}

// btnOk5 sets LoginExpire to start + 300 s. At 299 s, both a command and a settings login pass
// with no dialog. At 301 s, the dialog returns, and Cancel refuses.
TEST_F(LoginTest, FiveMinutesGraceEndsAfter300Seconds)
{
    SetUserPassword();
    const QDateTime start = FNow;
    {
        TDialogScript script;
        script.Then(Enter(USER_PASS, true));
        ASSERT_TRUE(Actions().Login(true, false));
        EXPECT_EQ(Actions().LoginExpire(), start.addSecs(300));
    }
    {
        // A script with no steps; any dialog that opened would show up in Shown.
        TDialogScript none; // no dialog may open
        FNow = start.addSecs(299);
        EXPECT_TRUE(Actions().Login(true, false));
        EXPECT_TRUE(Actions().Login(false, true));
        EXPECT_TRUE(none.Shown.isEmpty());
    }
    {
        TDialogScript script;
        script.Then(Cancel());
        FNow = start.addSecs(301);
        EXPECT_FALSE(Actions().Login(true, false));
        EXPECT_EQ(script.Shown, QStringList{QStringLiteral("PassForm1")});
    }
}

// A clock moved back 10 s before the login's start ends the grace, although the time is still
// before LoginExpire.
TEST_F(LoginTest, ClockSetBackEndsTheGrace)
{
    SetUserPassword();
    const QDateTime start = FNow;
    {
        TDialogScript script;
        script.Then(Enter(USER_PASS, true));
        ASSERT_TRUE(Actions().Login(true, false));
    }
    TDialogScript script;
    script.Then(Cancel());
    FNow = start.addSecs(-10);
    EXPECT_FALSE(Actions().Login(true, false));
    EXPECT_EQ(script.Shown.size(), 1);
}

// The maintenance password passes even through the five-minute button, but it grants no grace: 10
// s later the gate asks again.
TEST_F(LoginTest, MaintenanceLoginNeverExtends)
{
    SetUserPassword();
    {
        TDialogScript script;
        script.Then(Enter(MAINT_PASS, true));
        ASSERT_TRUE(Actions().Login(false, true));
    }
    TDialogScript script;
    script.Then(Cancel());
    FNow = FNow.addSecs(10);
    EXPECT_FALSE(Actions().Login(false, true));
    EXPECT_EQ(script.Shown.size(), 1);
}

// The first-use question is due while security is on and no user password exists. Skip stores
// nothing and keeps it due; setting a password stores it and ends the question.
TEST_F(LoginTest, FirstUseQuestionStoresOrSkips)
{
    ASSERT_TRUE(Actions().FirstPasswordDue());
    {
        TDialogScript script;
        script.Then([](QDialog *ADialog) {
            auto *f = qobject_cast<TPassForm *>(ADialog);
            // On first use the cancel button reads Skip, not Cancel.
            EXPECT_EQ(f->btnCancel->text(), QStringLiteral("Skip"));
            ADialog->reject();
            return ADialog->result();
        });
        Actions().AskFirstPassword();
    }
    EXPECT_TRUE(FDb->GetPassFinger(0).IsZero());
    EXPECT_TRUE(Actions().FirstPasswordDue()); // asked again at the next start
    {
        TDialogScript script;
        script.Then(SetPassword(USER_PASS, USER_PASS));
        Actions().AskFirstPassword();
    }
    EXPECT_EQ(FDb->GetPassFinger(0), PassFinger::User(USER_PASS));
    EXPECT_FALSE(Actions().FirstPasswordDue());

    // The password is cleared again, so the next checks show that PASS_SKIP and SEC_ENABLE alone
    // each stop the question.
    FDb->StorePassFinger(0, T128BitDigest());
    FCtx->Config.PASS_SKIP = true;
    EXPECT_FALSE(Actions().FirstPasswordDue());
    FCtx->Config.PASS_SKIP = false;
    FCtx->Config.INNER_CFG.SEC_ENABLE = false;
    EXPECT_FALSE(Actions().FirstPasswordDue());
}

// A first password that the database refuses: the box and line of a refused command, the program
// goes on, and the question comes again at the next start.
TEST_F(LoginTest, FirstPasswordRefusedByTheDatabaseIsSaidAndAskedAgain)
{
    ASSERT_TRUE(Actions().FirstPasswordDue());
    SetNextMessageAnswer(QMessageBox::Ok);
    // The queued message answer is removed even when an ASSERT leaves the test early, so it cannot
    // answer a box in a later test.
    const auto noAnswer = qScopeGuard([] { SetNextMessageAnswer(std::nullopt); });
    TDialogScript script;
    script.Then(SetPassword(USER_PASS, USER_PASS));
    ClearShownMessages();
    FCtx->Log.clear();
    // FailStep(1) makes the database refuse the next statement, the password store. FailStep(0)
    // after the call lets the reads below work.
    FDb->Database().FailStep(1);
    EXPECT_NO_THROW(Actions().AskFirstPassword());
    FDb->Database().FailStep(0);
    ASSERT_EQ(FCtx->Log.size(), 1);
    EXPECT_TRUE(FCtx->Log[0].startsWith(QStringLiteral("Set Password: the database refused the change")))
        << FCtx->Log[0].toStdString();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(FDb->GetPassFinger(0).IsZero());
    EXPECT_TRUE(Actions().FirstPasswordDue());
}

// Ok is enabled only when both fields are non-empty and equal: "ab"/"ab" passes, ""/"" does not.
TEST_F(LoginTest, PassFormOkOnlyWhileBothFieldsAgree)
{
    TPassForm f;
    const struct
    {
        const char *A;
        const char *B;
        bool Ok;
    } rows[] = {{"", "", false}, {"a", "", false}, {"a", "b", false}, {"ab", "ab", true}, {"", "x", false}};
    for (const auto &r : rows) {
        f.edPass->setText(QString::fromLatin1(r.A));
        f.edPass1->setText(QString::fromLatin1(r.B));
        EXPECT_EQ(f.btnOk->isEnabled(), r.Ok) << r.A << "/" << r.B;
    }
}

// Closing asks nothing while no schedule runs. With the schedule in essCheckInTime, it asks for
// the user password. The maintenance password is refused and the dialog returns, then Cancel keeps
// the window open.
TEST_F(LoginTest, CloseGuardAsksOnlyWhileTheScheduleRuns)
{
    SetUserPassword();
    {
        TDialogScript none;
        EXPECT_TRUE(Actions().CanClose());
        EXPECT_TRUE(none.Shown.isEmpty());
    }
    FCtx->State = essCheckInTime;
    TDialogScript script;
    script.Then(Enter(MAINT_PASS)).Then(Cancel()); // the maintenance password does not close
    EXPECT_FALSE(Actions().CanClose());
    EXPECT_EQ(script.Shown.size(), 2);
    // The password is the question: no further box after a good login.
    TDialogScript good;
    good.Then(Enter(USER_PASS));
    ClearShownMessages();
    EXPECT_TRUE(Actions().CanClose());
    EXPECT_TRUE(ShownMessages().isEmpty());
}

// With no user password, a running schedule gets one Yes/No box and no dialog; CanClose returns
// whether the answer was Yes.
TEST_F(LoginTest, CloseGuardWithoutPasswordAsksOnceYesOrNo)
{
    FCtx->State = essCheckInTime;
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ClearShownMessages();
        TDialogScript none;
        QueueMessageAnswers({answer});
        EXPECT_EQ(Actions().CanClose(), answer == QMessageBox::Yes);
        EXPECT_TRUE(none.Shown.isEmpty());
        ASSERT_EQ(ShownMessages().size(), 1);
        EXPECT_EQ(ShownMessages().first().Text,
                  QStringLiteral("The schedule is running. Exit and send the encoders their defaults?"));
    }
}
