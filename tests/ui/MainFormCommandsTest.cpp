#include "MainFormFixture.h"

#include "_conn/DevManager.h"
#include "_conn/dev.h"
#include "config/DeviceConfig.h"
#include "data/FbApi.h"
#include "data/PassFinger.h"
#include "ui/Actions.h"
#include "ui/PasswordForm1.h"
#include "ui/DayViewModel.h"
#include "ui/DeviceTreeModel.h"
#include "ui/Device_Form.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"
#include "ui/EditDevice.h"
#include "ui/EditGroup.h"
#include "ui/SchedulePage.h"
#include "ui/StatusModel.h"
#include "ui/TimelinePage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// The commands run through the real window: its actions, its views and its repository.
class MainFormCommandsTest : public MainFormFixture
{
protected:
    void TearDown() override
    {
        SetDialogHook({});
        SetNextFileName(std::nullopt);
        ClearFileDialogRequests();
        MainFormFixture::TearDown();
    }

    TActionsForm *Actions() const { return FForm->Actions(); }
    TDeviceTreeModel *Tree() const { return FForm->DevicesPage()->Model(); }
    QModelIndex GroupNode(const QString &AName) const
    {
        for (int g = 0; g < Tree()->rowCount(); ++g)
            if (Tree()->index(g, 0).data().toString() == AName)
                return Tree()->index(g, 0);
        return {};
    }
    void Select(const QModelIndex &AIndex) { FForm->DevicesPage()->SelectNode(AIndex); }
    // Answers the group dialogs with a name and an enabled flag, and counts them.
    void AnswerGroupDialog(const QString &AName, bool AEnabled = true)
    {
        SetDialogHook([this, AName, AEnabled](QDialog *ADialog) {
            auto *dlg = qobject_cast<TEditGroupForm *>(ADialog);
            if (!dlg)
                return int(QDialog::Rejected);
            FDialogTitles << dlg->windowTitle();
            FDialogNames << dlg->edName->text();
            dlg->edName->setText(AName);
            dlg->cbEnabled->setChecked(AEnabled);
            // Pressed as the operator does, so the dialog's own checks run.
            dlg->accept();
            return dlg->result();
        });
    }
    QStringList RepositoryGroups() const
    {
        QStringList names;
        TDBM *db = FForm->DataModule();
        for (int i = 0; i < db->GetGroupCount(); ++i)
            names << db->GetGroup(i)->Name;
        return names;
    }
    QStringList SelectorItems() const
    {
        QStringList items;
        const QComboBox *box = FForm->TimelinePage()->GroupSelector();
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    // The groups and devices as a second connection reads them from the file while the window still
    // runs, in TreeText's form: only what was committed is there, nothing that a close would save.
    QString StoredTree() const
    {
        TDBMFB other(FRoot.path());
        other.OpenDB();
        TEventScheduler adopted;
        for (int i = 0; i < other.GetEventCount(); ++i)
            adopted.AddEvent(other.GetEvent(i));
        QStringList groups;
        for (int g = 0; g < other.GetGroupCount(); ++g) {
            QStringList devices;
            for (const TDevicePhysicalDescriptor *d : other.FindDevices(other.GetGroup(g)->ID))
                devices << u"[ %1 : %2 ]"_s.arg(d->IP).arg(d->Port);
            groups << other.GetGroup(g)->Name + u"("_s + devices.join(u',') + u")"_s;
        }
        return groups.join(u' ');
    }
    // Closes the window as the program exits and starts it again on the same data folder.
    void Restart()
    {
        FForm.reset();
        Start();
    }

    QStringList FDialogTitles;
    QStringList FDialogNames;
};

} // namespace

TEST_F(MainFormCommandsTest, SelectingAGroupNodeEnablesTheGroupCommands)
{
    Start();
    // The start selects the last device appended: no group node.
    ASSERT_EQ(FForm->SelectedNodeLevel(), 1);
    EXPECT_FALSE(Actions()->_ac_GroupEdit->isEnabled());
    EXPECT_FALSE(Actions()->_ac_GroupDel->isEnabled());
    EXPECT_TRUE(Actions()->_ac_GroupExport->isEnabled()); // any node
    EXPECT_TRUE(Actions()->_ac_GroupImport->isEnabled());
    EXPECT_TRUE(Actions()->_ac_DeviceEnableDisable->isEnabled());

    Select(GroupNode(u"North"_s));
    EXPECT_TRUE(Actions()->_ac_GroupEdit->isEnabled());
    EXPECT_TRUE(Actions()->_ac_GroupEnableDisable->isEnabled());
    EXPECT_EQ(Actions()->_ac_GroupEnableDisable->text(), u"Disable Group"_s);
    EXPECT_TRUE(Actions()->_ac_MoveDown->isEnabled());
    EXPECT_FALSE(Actions()->_ac_MoveUp->isEnabled()); // the first group
    EXPECT_FALSE(Actions()->_ac_DeviceEnableDisable->isEnabled());

    // Another page: no group command.
    FForm->Pages()->setCurrentIndex(1);
    EXPECT_FALSE(Actions()->_ac_GroupEdit->isEnabled());
    EXPECT_FALSE(Actions()->_ac_GroupImport->isEnabled());
    FForm->Pages()->setCurrentIndex(0);
    EXPECT_TRUE(Actions()->_ac_GroupEdit->isEnabled());

    // A row of the day view enables the event command on the Timeline page.
    FForm->Pages()->setCurrentIndex(1);
    EXPECT_FALSE(Actions()->_ac_EventEnableDisable->isEnabled());
    QTreeView *day = FForm->TimelinePage()->DayView();
    day->selectionModel()->setCurrentIndex(day->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(Actions()->_ac_EventEnableDisable->isEnabled());
    EXPECT_EQ(Actions()->_ac_EventEnableDisable->text(), u"Disable Event"_s);
    EXPECT_EQ(FForm->SelectedStart(), QTime(8, 0));
    EXPECT_EQ(FForm->SelectedStop(), QTime(8, 29, 30));
}

TEST_F(MainFormCommandsTest, GroupCommandsChangeTheTreeAndTheRepository)
{
    Start();
    // Enter on a group node edits it.
    Select(GroupNode(u"North"_s));
    AnswerGroupDialog(u"Nord"_s, false);
    QTest::keyClick(FForm->DevicesPage()->Tree(), Qt::Key_Return);
    EXPECT_EQ(FDialogTitles, QStringList{u"Edit Group"_s});
    EXPECT_EQ(FDialogNames, QStringList{u"North"_s});
    EXPECT_EQ(TreeText(), u"Nord([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ])"_s);
    EXPECT_EQ(GroupNode(u"Nord"_s).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    EXPECT_EQ(SelectorItems(), (QStringList{u"Nord"_s, u"South"_s}));
    EXPECT_EQ(Actions()->_ac_GroupEnableDisable->text(), u"Enable Group"_s);

    // A new group from the menu action: its node is added and selected.
    AnswerGroupDialog(u"East"_s);
    ASSERT_TRUE(Actions()->_ac_GroupNew->isEnabled());
    Actions()->_ac_GroupNew->trigger();
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"Nord"_s, u"South"_s, u"East"_s}));
    EXPECT_EQ(FForm->SelectedNodeGroup()->Name, u"East"_s);
    EXPECT_EQ(SelectorItems(), (QStringList{u"Nord"_s, u"South"_s, u"East"_s}));

    // Move Up twice: the node and the record go first.
    ASSERT_TRUE(Actions()->_ac_MoveUp->isEnabled());
    Actions()->_ac_MoveUp->trigger();
    Actions()->_ac_MoveUp->trigger();
    EXPECT_FALSE(Actions()->_ac_MoveUp->isEnabled());
    EXPECT_EQ(TreeText(), u"East() Nord([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ])"_s);
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"East"_s, u"Nord"_s, u"South"_s}));
    EXPECT_EQ(FForm->SelectedNodeGroup()->Name, u"East"_s);
    EXPECT_EQ(SelectorItems(), (QStringList{u"East"_s, u"Nord"_s, u"South"_s}));

    // Move Down on the second device of Nord: past nothing, so only Up can run.
    const QModelIndex nord = GroupNode(u"Nord"_s);
    Select(Tree()->index(1, 0, nord));
    EXPECT_FALSE(Actions()->_ac_MoveDown->isEnabled());
    ASSERT_TRUE(Actions()->_ac_MoveUp->isEnabled());
    Actions()->_ac_MoveUp->trigger();
    EXPECT_EQ(TreeText(), u"East() Nord([ 127.0.0.2 : 4001 ],[ 127.0.0.1 : 4001 ]) South([ 127.0.0.3 : 4001 ])"_s);
    EXPECT_EQ(FForm->SelectedDevice()->IP, u"127.0.0.2"_s);

    // Delete on South's node removes it after the confirmation, and its device object with it.
    Select(GroupNode(u"South"_s));
    ClearShownMessages();
    ASSERT_EQ(FForm->DMgr()->Count(), 3);
    QTest::keyClick(FForm->DevicesPage()->Tree(), Qt::Key_Delete);
    EXPECT_EQ(FForm->DMgr()->Count(), 2);
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages()[0].Text,
              u"Remove Group?\r\nAre You Sure?\r\n\r\n\"South\" goes with its 1 device(s) and 0 event(s)."_s);
    EXPECT_EQ(TreeText(), u"East() Nord([ 127.0.0.2 : 4001 ],[ 127.0.0.1 : 4001 ])"_s);
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"East"_s, u"Nord"_s}));

    // All of it is in the file at once, before any close.
    EXPECT_EQ(StoredTree(), u"East() Nord([ 127.0.0.2 : 4001 ],[ 127.0.0.1 : 4001 ])"_s);
    Restart();
    EXPECT_EQ(TreeText(), u"East() Nord([ 127.0.0.2 : 4001 ],[ 127.0.0.1 : 4001 ])"_s);
    EXPECT_FALSE(FForm->DataModule()->GetGroup(1)->Enabled);
}

TEST_F(MainFormCommandsTest, ExportThenImportGivesASecondGroupWithItsDevices)
{
    Start();
    const QString file = FRoot.filePath(u"north.xml"_s);
    // Exported through one of North's device nodes.
    Select(Tree()->index(0, 0, GroupNode(u"North"_s)));
    SetNextFileName(file);
    ASSERT_TRUE(Actions()->_ac_GroupExport->isEnabled());
    Actions()->_ac_GroupExport->trigger();
    ASSERT_EQ(FileDialogRequests().size(), 1);
    EXPECT_TRUE(FileDialogRequests()[0].Save);
    EXPECT_EQ(FileDialogRequests()[0].Caption, u"Export Group"_s);
    EXPECT_TRUE(FileDialogRequests()[0].Proposed.startsWith(u"North_"_s));
    ASSERT_TRUE(QFile::exists(file));

    // The same name exists: the group dialog asks for another one.
    AnswerGroupDialog(u"North 2"_s);
    ClearFileDialogRequests();
    ClearShownMessages();
    ASSERT_TRUE(Actions()->_ac_GroupImport->isEnabled());
    Actions()->_ac_GroupImport->trigger();
    EXPECT_TRUE(ShownMessages().isEmpty());
    ASSERT_EQ(FileDialogRequests().size(), 1);
    EXPECT_FALSE(FileDialogRequests()[0].Save);
    EXPECT_EQ(FDialogTitles, QStringList{u"New Group"_s});
    EXPECT_EQ(FDialogNames, QStringList{QString()});

    const QString twoNorths = u"North([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ]) "
                              u"North 2([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ])"_s;
    EXPECT_EQ(TreeText(), twoNorths);
    EXPECT_EQ(SelectorItems(), (QStringList{u"North"_s, u"South"_s, u"North 2"_s}));
    EXPECT_EQ(FForm->DataModule()->GetDeviceCount(), 5);
    EXPECT_EQ(FForm->DMgr()->Count(), 5);
    // The new devices have their own objects, linked to their records.
    TGroupDescriptor *imported = FForm->DataModule()->GetGroup(2);
    for (TDevicePhysicalDescriptor *rec : FForm->DataModule()->FindDevices(imported->ID)) {
        ASSERT_NE(rec->DevRef, nullptr);
        EXPECT_EQ(rec->DevRef->Config(), rec);
        EXPECT_TRUE(Tree()->DeviceIndex(rec->DevRef).isValid());
    }
    // North's three events came along into the schedule's list.
    EXPECT_EQ(FForm->Events()->getEvents(255, qint32(imported->ID)).size(), 3);
    FForm->TimelinePage()->GroupSelector()->setCurrentIndex(2);
    FForm->SetSelectedDay(2);
    EXPECT_EQ(FForm->TimelinePage()->Model()->rowCount(), 2);

    EXPECT_EQ(StoredTree(), twoNorths);
    Restart();
    EXPECT_EQ(TreeText(), twoNorths);
    EXPECT_EQ(FForm->Events()->getEvents(255, qint32(FForm->DataModule()->GetGroup(2)->ID)).size(), 3);
}

TEST_F(MainFormCommandsTest, ExchangeWaitsForAStoppedScheduleAndTheGroupsPage)
{
    Start();
    Select(GroupNode(u"South"_s));
    FForm->Pages()->setCurrentIndex(2);
    EXPECT_FALSE(Actions()->_ac_GroupExport->isEnabled());
    EXPECT_FALSE(Actions()->_ac_GroupImport->isEnabled());
    FForm->Pages()->setCurrentIndex(0);
    EXPECT_TRUE(Actions()->_ac_GroupExport->isEnabled());

    // Cancel in the file dialog: nothing written, nothing asked.
    SetNextFileName(QString());
    Actions()->_ac_GroupImport->trigger();
    Actions()->_ac_GroupExport->trigger();
    EXPECT_EQ(FileDialogRequests().size(), 2);
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"North"_s, u"South"_s}));
}

TEST_F(MainFormCommandsTest, AGroupCommandEmptiesTheStatusTree)
{
    Start();
    ASSERT_NE(FForm->SchedulePage(), nullptr);
    // One step of a running schedule builds the status tree from the records.
    FForm->SchedulePage()->SchedulerStatus(int(essCheckInTime));
    ASSERT_GT(FForm->SchedulePage()->Model()->rowCount(), 0);

    AnswerGroupDialog(u"East"_s);
    Actions()->_ac_GroupNew->trigger();
    ASSERT_EQ(RepositoryGroups().size(), 3);
    EXPECT_EQ(FForm->SchedulePage()->Model()->rowCount(), 0);
}

TEST_F(MainFormCommandsTest, DeviceEnableDisableRepaintsItsNodeAndTurnsItsCaption)
{
    Start();
    // The last device appended (South's, disabled in the seed) is selected.
    ASSERT_EQ(FForm->SelectedNodeLevel(), 1);
    TCustomDevice *dev = FForm->SelectedNodeDevice();
    const QModelIndex node = Tree()->DeviceIndex(dev);
    EXPECT_EQ(node.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    EXPECT_EQ(Actions()->_ac_DeviceEnableDisable->text(), u"Enable Device"_s);

    Actions()->_ac_DeviceEnableDisable->trigger();
    EXPECT_TRUE(dev->Config()->Enabled);
    EXPECT_FALSE(node.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(Actions()->_ac_DeviceEnableDisable->text(), u"Disable Device"_s);

    Actions()->_ac_DeviceEnableDisable->trigger();
    EXPECT_FALSE(dev->Config()->Enabled);
    EXPECT_EQ(node.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
}

TEST_F(MainFormCommandsTest, EditDeviceIntoAnotherGroupMovesItsNodeAndKeepsTheOrder)
{
    Start();
    Select(Tree()->index(0, 0, GroupNode(u"North"_s)));
    ASSERT_EQ(FForm->SelectedNodeLevel(), 1);
    SetDialogHook([](QDialog *ADialog) {
        auto *dlg = qobject_cast<TEditDeviceForm *>(ADialog);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->cbGroup->setCurrentIndex(dlg->cbGroup->findText(u"South"_s));
        dlg->accept();
        return dlg->result();
    });
    SetNextMessageAnswer(QMessageBox::Ok); // events that would lose their only target
    Actions()->_ac_DeviceEdit->trigger();
    SetNextMessageAnswer(std::nullopt);
    const QString moved = u"North([ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ],[ 127.0.0.1 : 4001 ])"_s;
    EXPECT_EQ(TreeText(), moved);
    EXPECT_EQ(FForm->SelectedNodeDevice()->Config()->IP, u"127.0.0.1"_s);

    // In the file at once, and started again the program finds the device in its new group and in
    // the same order.
    EXPECT_EQ(StoredTree(), moved);
    Restart();
    EXPECT_EQ(TreeText(), moved);
}

// A disk that fails in the middle of a command: one box, the same line in MAIN.log, the tree, the
// selector and the repository as they were, and the program goes on with the next command.
TEST_F(MainFormCommandsTest, ADatabaseFailureIsAMessageAndTheProgramGoesOn)
{
    Start();
    const QString tree = TreeText();
    Select(GroupNode(u"North"_s));
    // Remove Group: devices, events and the group row are all refused with the third statement.
    FForm->DataModule()->Module()->Database().FailStep(3);
    ClearShownMessages();
    Actions()->_ac_GroupDel->trigger();
    FForm->DataModule()->Module()->Database().FailStep(0);
    ASSERT_EQ(ShownMessages().size(), 2); // the confirmation, then the failure
    const QString shown = ShownMessages()[1].Text;
    EXPECT_EQ(ShownMessages()[1].Icon, QMessageBox::Critical);
    EXPECT_TRUE(shown.startsWith(u"Remove Group: "_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"injected fault"_s));
    EXPECT_EQ(TreeText(), tree);
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"North"_s, u"South"_s}));
    EXPECT_EQ(SelectorItems(), (QStringList{u"North"_s, u"South"_s}));
    EXPECT_EQ(FForm->DMgr()->Count(), 3);
    EXPECT_EQ(FForm->Events()->Count(), 3);
    // The same line in MAIN.log.
    QStringList logged;
    const QDir logs(FRoot.filePath(u"logs"_s));
    for (const QString &day : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(logs.filePath(day + u"/MAIN.log"_s));
        if (f.open(QIODevice::ReadOnly))
            logged << QString::fromLocal8Bit(f.readAll());
    }
    EXPECT_TRUE(logged.join(u'\n').contains(shown)) << logged.join(u'\n').toStdString();
    // The scheduler thread is still there, idle, and the window takes the next command.
    EXPECT_EQ(FForm->ESCHED()->State(), essIdle);
    EXPECT_TRUE(Actions()->_ac_GroupDel->isEnabled());
    Actions()->_ac_GroupDel->trigger();
    EXPECT_EQ(TreeText(), u"South([ 127.0.0.3 : 4001 ])"_s);
    EXPECT_EQ(FForm->Events()->Count(), 0);
    EXPECT_EQ(FForm->DMgr()->Count(), 1);
}

// What the commands offer follows the state it depends on, without anybody selecting again.
TEST_F(MainFormCommandsTest, CommandsFollowTheStateTheyDependOn)
{
    Start();
    // A new group's node is selected and its commands are offered at once.
    AnswerGroupDialog(u"East"_s);
    Actions()->_ac_GroupNew->trigger();
    ASSERT_EQ(FForm->SelectedNodeLevel(), 0);
    EXPECT_TRUE(Actions()->_ac_GroupEdit->isEnabled());
    EXPECT_TRUE(Actions()->_ac_GroupDel->isEnabled());
    EXPECT_EQ(Actions()->_ac_GroupEnableDisable->text(), u"Disable Group"_s);

    // Removing the last device of a group selects the group, with the group commands.
    const QModelIndex south = GroupNode(u"South"_s);
    Select(Tree()->index(0, 0, south));
    Actions()->_ac_DeviceDel->trigger();
    ASSERT_EQ(FForm->SelectedNodeLevel(), 0);
    EXPECT_EQ(FForm->SelectedNodeGroup()->Name, u"South"_s);
    EXPECT_TRUE(Actions()->_ac_GroupEdit->isEnabled());
    EXPECT_FALSE(Actions()->_ac_DeviceEdit->isEnabled());

    // A device disabled by a change the command did not select it for: the caption follows.
    Select(Tree()->index(1, 0, GroupNode(u"North"_s)));
    TDevicePhysicalDescriptor *rec = FForm->SelectedDevice();
    ASSERT_NE(rec, nullptr);
    FForm->DataModule()->SetDevicesEnabled({rec}, true);
    EXPECT_EQ(Actions()->_ac_DeviceEnableDisable->text(), u"Disable Device"_s);
    FForm->DataModule()->SetDevicesEnabled({rec}, false);
    EXPECT_EQ(Actions()->_ac_DeviceEnableDisable->text(), u"Enable Device"_s);

    // The Timeline's "New Event" button is offered only while the command is.
    FForm->Pages()->setCurrentIndex(1);
    QPushButton *newEvent = FForm->TimelinePage()->NewEventButton();
    EXPECT_TRUE(newEvent->isEnabled());
    FForm->SchedulerStart();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !newEvent->isEnabled(); }, 10000));
    EXPECT_FALSE(Actions()->_ac_EventNew->isEnabled());
    FForm->SchedulerStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->ESCHED()->State() == essIdle; }, 30000))
        << EventSchedulerStateName(FForm->ESCHED()->State());
    EXPECT_TRUE(QTest::qWaitFor([&] { return newEvent->isEnabled(); }, 5000));
}

// A settings item that cannot be read might have said "security on": the program keeps security
// on, asks for the password before a change, and never writes the item over.
TEST_F(MainFormCommandsTest, ADamagedSettingsItemKeepsSecurityOnAndIsNotWrittenOver)
{
    const QByteArray damaged("\x78\x9c garbage, not a deflated item");
    TEventScheduler seeded; // frees the events the set-up below loads, after it closed
    {
        TDBM db(FRoot.path());
        for (int i = 0; i < db.GetEventCount(); ++i)
            seeded.AddEvent(db.GetEvent(i));
        db.StorePassFinger(PassFinger::UserLevel, PassFinger::User(u"secret"_s));
        fb::ExecSql(db.Module()->Database(), "update config set COMMON = :X", {{"X", damaged}});
    }
    Start();
    EXPECT_TRUE(FForm->AppConfig.INNER_CFG.SEC_ENABLE);

    // A change asks for the password; a wrong one, then Cancel, changes nothing.
    int asked = 0;
    SetDialogHook([&](QDialog *ADialog) {
        auto *login = qobject_cast<TPassForm1 *>(ADialog);
        if (!login || asked++ > 0)
            return int(QDialog::Rejected);
        login->edPass->setText(u"wrong"_s);
        login->accept();
        return login->result();
    });
    Select(GroupNode(u"North"_s));
    Actions()->_ac_GroupDel->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(RepositoryGroups(), (QStringList{u"North"_s, u"South"_s}));

    // Closed and read again: the item is exactly as it was stored.
    FForm.reset();
    TDBMFB db(FRoot.path());
    db.OpenDB();
    TEventScheduler adopted;
    for (int i = 0; i < db.GetEventCount(); ++i)
        adopted.AddEvent(db.GetEvent(i));
    EXPECT_EQ(fb::ExecSql(db.Database(), "select COMMON from CONFIG").Bytes(0, "COMMON"), damaged);
}

// A device whose stored defaults cannot be read keeps its row untouched until the operator saves
// new defaults in its window; those are in the file at once, readable by another connection.
TEST_F(MainFormCommandsTest, NewDefaultsReplaceAnUnreadableConfigurationAtOnce)
{
    {
        TDBMFB raw(FRoot.path());
        raw.OpenDB();
        TEventScheduler adopted;
        for (int i = 0; i < raw.GetEventCount(); ++i)
            adopted.AddEvent(raw.GetEvent(i));
        fb::ExecSql(raw.Database(), "update DEVC set CFG = :C where DPDID = 1", {{"C", QByteArray("damaged")}});
    }
    Start();
    TDevicePhysicalDescriptor *rec = FForm->DataModule()->FindDevice(1u);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(FForm->DataModule()->Module()->ConfigUnreadable(1));

    auto *form = dynamic_cast<TDeviceForm *>(rec->DevRef->Form());
    ASSERT_NE(form, nullptr);
    form->show();
    // The operator fills in a complete set of defaults.
    const TRdsValueControls &d = form->Defaults();
    form->Tabs()->setCurrentIndex(dftDefaults);
    d.CCT->setCurrentIndex(0);
    d.PS->clear();
    QTest::keyClicks(d.PS, u"CITY FM"_s);
    d.PTYN->clear();
    QTest::keyClicks(d.PTYN, u"NEWS"_s);
    for (QComboBox *c : {d.PTY, d.TA, d.TP, d.MS, d.DIMS, d.DIAH, d.DICO, d.DIDS, d.DPSOn})
        c->setCurrentIndex(0);
    d.PTY->setCurrentIndex(3);
    d.PI->setText(u"D3C1"_s);
    d.Grid->ClearRows();
    auto *save = form->findChild<QPushButton *>(u"btnSave"_s);
    ASSERT_TRUE(save->isEnabled());
    // A disk that refuses the store: a message, and the program goes on.
    ClearShownMessages();
    FForm->DataModule()->Module()->Database().FailStep(1);
    save->click();
    FForm->DataModule()->Module()->Database().FailStep(0);
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_TRUE(ShownMessages()[0].Text.startsWith(u"Save Changes: "_s)) << ShownMessages()[0].Text.toStdString();
    // Saved again, with one more change.
    form->Defaults().PI->setText(u"D3C2"_s);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    form->hide();
    EXPECT_FALSE(FForm->DataModule()->Module()->ConfigUnreadable(1));

    TDBMFB other(FRoot.path());
    other.OpenDB();
    TEventScheduler adopted;
    for (int i = 0; i < other.GetEventCount(); ++i)
        adopted.AddEvent(other.GetEvent(i));
    EXPECT_TRUE(other.LoadFindings().isEmpty()) << other.LoadFindings().join(u'\n').toStdString();
    ASSERT_NE(other.FindDevice(1u), nullptr);
    EXPECT_EQ(other.FindDevice(1u)->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("CITY FM"));
}
