// The command module: availability and captions, the group commands through the real repository,
// duplicate devices at the schedule's start, and the stop's progress window.

#include "CommandTestUtil.h"

#include "data/FbApi.h"
#include "ui/EditDevice.h"
#include "ui/EditGroup.h"
#include "ui/ProgressForm.h"
#include "scheduler/EventEntry.h"

#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {

QStringList Names(const QList<QAction *> &AActions)
{
    QStringList out;
    for (QAction *a : AActions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// Fills the group dialog and presses OK; returns the dialog's result.
TDialogScript::TStep GroupDialog(const QString &AName, bool AEnabled, QString *ACaption = nullptr)
{
    return [=](QDialog *ADialog) {
        auto *f = qobject_cast<TEditGroupForm *>(ADialog);
        EXPECT_NE(f, nullptr);
        if (ACaption)
            *ACaption = f->windowTitle();
        f->edName->setText(AName);
        f->cbEnabled->setChecked(AEnabled);
        f->accept();
        const int result = f->result();
        return result == QDialog::Accepted ? result : int(QDialog::Rejected);
    };
}

} // namespace

class ActionsTest : public CommandTest
{
};

// --- availability -------------------------------------------------------------------------------

struct TAvailCase
{
    const char *Name;
    int Page;
    int Level; // selection in the tree
    bool GroupEnabled;
    bool DeviceEnabled;
    bool Row;          // a day-view row selected
    bool EventRow;     // the row carries an event
    bool EventEnabled; //
    bool Running;
    QStringList Enabled; // among the actions below
    QString GroupToggle;
    QString DeviceToggle;
    QString EventToggle;
    QString StartStop;
};

TEST_F(ActionsTest, AvailabilityTable)
{
    TGroupDescriptor *g1 = NewGroup(QStringLiteral("A"));
    TGroupDescriptor *g2 = NewGroup(QStringLiteral("B"));
    TDevicePhysicalDescriptor *d1 = NewDevice(g1);
    NewDevice(g1);
    auto *ev = new TEventEntry(nullptr, -1);

    const QStringList checked = {
        QStringLiteral("_ac_GroupNew"),           QStringLiteral("_ac_GroupEdit"),
        QStringLiteral("_ac_GroupEnableDisable"), QStringLiteral("_ac_GroupDel"),
        QStringLiteral("_ac_MoveUp"),             QStringLiteral("_ac_MoveDown"),
        QStringLiteral("_ac_DeviceEnableDisable"), QStringLiteral("_ac_EventEnableDisable"),
        QStringLiteral("_ac_DeviceNew"),          QStringLiteral("_ac_DeviceEdit"),
        QStringLiteral("_ac_DeviceDel"),          QStringLiteral("_ac_DeviceInspectLogin"),
        QStringLiteral("_ac_DeviceSetup"),        QStringLiteral("_ac_DeviceClone"),
        QStringLiteral("_ac_SchStartStop"),       QStringLiteral("_ac_Settings"),
        QStringLiteral("_ac_About"),              QStringLiteral("_ac_Help"),
        QStringLiteral("_ac_Exit"),               QStringLiteral("_ac_Restore"),
        QStringLiteral("_ac_GroupExport"),        QStringLiteral("_ac_GroupImport"),
        QStringLiteral("_ac_EventNew"),           QStringLiteral("_ac_EventEdit"),
        QStringLiteral("_ac_EventDel"),           QStringLiteral("_ac_EventClone"),
    };
    const QString evNew = QStringLiteral("_ac_EventNew"), evEdit = QStringLiteral("_ac_EventEdit");
    const QString evDel = QStringLiteral("_ac_EventDel"), evClone = QStringLiteral("_ac_EventClone");
    const QString evToggle = QStringLiteral("_ac_EventEnableDisable");
    const QStringList always = {QStringLiteral("_ac_SchStartStop"), QStringLiteral("_ac_Settings"),
                                QStringLiteral("_ac_About"),        QStringLiteral("_ac_Help"),
                                QStringLiteral("_ac_Exit"),         QStringLiteral("_ac_Restore")};
    const QString eg = QStringLiteral("Enable Group"), dg = QStringLiteral("Disable Group");
    const QString ed = QStringLiteral("Enable Device"), dd = QStringLiteral("Disable Device");
    const QString ee = QStringLiteral("Enable Event"), de = QStringLiteral("Disable Event");
    const QString start = QStringLiteral("Start Schedule"), stop = QStringLiteral("Stop Schedule");
    auto with = [&](QStringList AExtra) { return always + AExtra; };

    const std::vector<TAvailCase> cases = {
        {"page 0, nothing selected", 0, nlNone, true, true, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_DeviceNew"), QStringLiteral("_ac_GroupImport")}), eg, ed,
         ee, start},
        {"page 0, first group (enabled)", 0, nlGroup, true, true, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_GroupEdit"), QStringLiteral("_ac_GroupEnableDisable"),
               QStringLiteral("_ac_GroupDel"), QStringLiteral("_ac_MoveDown"), QStringLiteral("_ac_DeviceNew"),
               QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}),
         dg, ed, ee, start},
        {"page 0, disabled group", 0, nlGroup, false, true, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_GroupEdit"), QStringLiteral("_ac_GroupEnableDisable"),
               QStringLiteral("_ac_GroupDel"), QStringLiteral("_ac_MoveDown"), QStringLiteral("_ac_DeviceNew"),
               QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}),
         eg, ed, ee, start},
        {"page 0, first device (enabled)", 0, nlDevice, true, true, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_DeviceEnableDisable"), QStringLiteral("_ac_MoveDown"),
               QStringLiteral("_ac_DeviceNew"), QStringLiteral("_ac_DeviceEdit"), QStringLiteral("_ac_DeviceDel"),
               QStringLiteral("_ac_DeviceInspectLogin"), QStringLiteral("_ac_DeviceSetup"),
               QStringLiteral("_ac_DeviceClone"), QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}),
         eg, dd, ee, start},
        {"page 0, disabled device", 0, nlDevice, true, false, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_DeviceEnableDisable"), QStringLiteral("_ac_MoveDown"),
               QStringLiteral("_ac_DeviceNew"), QStringLiteral("_ac_DeviceEdit"), QStringLiteral("_ac_DeviceDel"),
               QStringLiteral("_ac_DeviceInspectLogin"), QStringLiteral("_ac_DeviceSetup"),
               QStringLiteral("_ac_DeviceClone"), QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}),
         eg, ed, ee, start},
        {"page 0, detail row", 0, nlDetail, true, true, false, false, false, false,
         with({QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}), eg,
         ed, ee, start},
        {"page 0, group, schedule running", 0, nlGroup, true, true, false, false, false, true, always, eg, ed, ee, stop},
        {"page 0, device, schedule running", 0, nlDevice, true, true, false, false, false, true, always, eg, ed, ee, stop},
        {"page 1, group selected in the tree", 1, nlGroup, true, true, false, false, false, false, with({evNew}), eg, ed,
         ee, start},
        {"page 1, enabled event row", 1, nlNone, true, true, true, true, true, false,
         with({evNew, evEdit, evToggle, evDel, evClone}), eg, ed, de, start},
        {"page 1, disabled event row", 1, nlNone, true, true, true, true, false, false,
         with({evNew, evEdit, evToggle, evDel, evClone}), eg, ed, ee, start},
        {"page 1, free-period row", 1, nlNone, true, true, true, false, false, false, with({evNew, evEdit, evToggle}), eg,
         ed, ee, start},
        {"page 1, event row, running", 1, nlNone, true, true, true, true, true, true, always, eg, ed, ee, stop},
        {"page 2", 2, nlGroup, true, true, true, true, true, false, always, eg, ed, ee, start},
        {"page 2, running", 2, nlGroup, true, true, true, true, true, true, always, eg, ed, ee, stop},
    };
    for (const TAvailCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FCtx->Page = c.Page;
        FCtx->Level = c.Level;
        FCtx->Group = c.Level == nlGroup ? g1 : (c.Level >= nlDevice ? g1 : nullptr);
        FCtx->Device = c.Level >= nlDevice ? d1 : nullptr;
        g1->Enabled = c.GroupEnabled;
        d1->Enabled = c.DeviceEnabled;
        FCtx->RowSelected = c.Row;
        FCtx->Event = c.EventRow ? ev : nullptr;
        ev->SetEnabled(c.EventEnabled);
        FCtx->State = c.Running ? essCheckInTime : essIdle;
        Actions().ViewStateChanged();
        for (const QString &name : checked) {
            QAction *a = Actions().Action(name);
            ASSERT_NE(a, nullptr) << name.toStdString();
            EXPECT_EQ(a->isEnabled(), c.Enabled.contains(name)) << name.toStdString();
        }
        EXPECT_EQ(Actions()._ac_GroupEnableDisable->text(), c.GroupToggle);
        EXPECT_EQ(Actions()._ac_DeviceEnableDisable->text(), c.DeviceToggle);
        EXPECT_EQ(Actions()._ac_EventEnableDisable->text(), c.EventToggle);
        EXPECT_EQ(Actions()._ac_SchStartStop->text(), c.StartStop);
        EXPECT_EQ(Actions()._ac_SchStartStop->statusTip(), c.StartStop);
    }
    // The last group has no next sibling; the first device of a group no previous one.
    FCtx->Page = mpDevices;
    FCtx->State = essIdle;
    SelectGroup(g2);
    Actions().ViewStateChanged();
    EXPECT_TRUE(Actions()._ac_MoveUp->isEnabled());
    EXPECT_FALSE(Actions()._ac_MoveDown->isEnabled());
    delete ev;
}

TEST_F(ActionsTest, SchedulerReportsChangeAvailabilityWithoutAnyViewChange)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("A"));
    SelectGroup(g);
    Actions().ViewStateChanged();
    ASSERT_TRUE(Actions()._ac_GroupEdit->isEnabled());
    FCtx->State = essCheckInTime;
    Actions().SchedulerStateChanged();
    EXPECT_FALSE(Actions()._ac_GroupEdit->isEnabled());
    EXPECT_EQ(Actions()._ac_SchStartStop->text(), QStringLiteral("Stop Schedule"));
    FCtx->State = essIdle;
    Actions().SchedulerStateChanged();
    EXPECT_TRUE(Actions()._ac_GroupEdit->isEnabled());
}

TEST_F(ActionsTest, MenusToolBarAndPopupsInOrder)
{
    QMenuBar bar;
    Actions().BuildMenuBar(&bar);
    QStringList top;
    for (QAction *a : bar.actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{QStringLiteral("&Group"), QStringLiteral("&Device"), QStringLiteral("&Schedule"),
                                QStringLiteral("Settings"), QStringLiteral("&Help"), QStringLiteral("Exit")}));
    auto menuOf = [&](int AIndex) { return bar.actions().at(AIndex)->menu(); };
    EXPECT_EQ(Names(menuOf(0)->actions()),
              (QStringList{QStringLiteral("_ac_GroupNew"), QStringLiteral("_ac_GroupEdit"),
                           QStringLiteral("_ac_GroupEnableDisable"), QStringLiteral("_ac_GroupDel"), QStringLiteral("-"),
                           QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}));
    EXPECT_EQ(Names(menuOf(1)->actions()),
              (QStringList{QStringLiteral("_ac_DeviceNew"), QStringLiteral("_ac_DeviceEdit"),
                           QStringLiteral("_ac_DeviceEnableDisable"), QStringLiteral("_ac_DeviceDel"),
                           QStringLiteral("_ac_DeviceInspectLogin"), QStringLiteral("_ac_DeviceSetup"),
                           QStringLiteral("_ac_DeviceClone")}));
    EXPECT_EQ(Names(menuOf(2)->actions()),
              (QStringList{QStringLiteral("_ac_EventNew"), QStringLiteral("_ac_EventEdit"),
                           QStringLiteral("_ac_EventEnableDisable"), QStringLiteral("_ac_EventDel"),
                           QStringLiteral("_ac_EventClone"), QStringLiteral("-"), QStringLiteral("_ac_SchStartStop")}));
    EXPECT_EQ(Names(menuOf(4)->actions()), (QStringList{QStringLiteral("_ac_About"), QStringLiteral("_ac_Help")}));
    EXPECT_EQ(Names(Actions().ViewMenu(TViewMenu::Group)->actions()),
              (QStringList{QStringLiteral("_ac_MoveUp"), QStringLiteral("_ac_MoveDown"), QStringLiteral("_ac_GroupNew"),
                           QStringLiteral("_ac_GroupEdit"), QStringLiteral("_ac_GroupEnableDisable"),
                           QStringLiteral("_ac_GroupDel"), QStringLiteral("_ac_GroupImport"),
                           QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_DeviceNew")}));
    EXPECT_EQ(Names(Actions().ViewMenu(TViewMenu::Device)->actions()),
              (QStringList{QStringLiteral("_ac_MoveUp"), QStringLiteral("_ac_MoveDown"), QStringLiteral("_ac_DeviceNew"),
                           QStringLiteral("_ac_DeviceEdit"), QStringLiteral("_ac_DeviceEnableDisable"),
                           QStringLiteral("_ac_DeviceDel"), QStringLiteral("_ac_DeviceSetup"),
                           QStringLiteral("_ac_DeviceInspectLogin"), QStringLiteral("_ac_DeviceClone"),
                           QStringLiteral("_ac_GroupExport"), QStringLiteral("_ac_GroupImport")}));
    EXPECT_EQ(Names(Actions().ViewMenu(TViewMenu::Event)->actions()),
              (QStringList{QStringLiteral("_ac_EventNew"), QStringLiteral("_ac_EventEdit"),
                           QStringLiteral("_ac_EventEnableDisable"), QStringLiteral("_ac_EventDel"),
                           QStringLiteral("_ac_EventClone")}));
    const QStringList tools = Names(Actions().ToolBar()->actions());
    ASSERT_GE(tools.size(), 2);
    EXPECT_EQ(tools.mid(0, 2), (QStringList{QStringLiteral("_ac_MoveUp"), QStringLiteral("_ac_MoveDown")}));
    // Every command has a keyboard path: a menu reached by its mnemonic, or a shortcut. "Inspect
    // Device" without the gate is run by other commands only; "Restore" lives in the tray menu.
    QList<QAction *> inMenus;
    for (QAction *top : bar.actions()) {
        inMenus << top;
        if (top->menu())
            inMenus << top->menu()->actions();
    }
    for (QAction *a : Actions().Actions()) {
        if (a == Actions()._ac_DeviceInspect || a == Actions()._ac_Restore)
            continue;
        EXPECT_TRUE(inMenus.contains(a) || !a->shortcut().isEmpty()) << a->objectName().toStdString();
    }
    EXPECT_TRUE(bar.actions().at(3)->text() == Actions()._ac_Settings->text());
    EXPECT_FALSE(Actions()._ac_Settings->shortcut().isEmpty());
}

TEST_F(ActionsTest, ToggledCaptionShowsInTheMenuBar)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("A"));
    QMenuBar bar;
    Actions().BuildMenuBar(&bar);
    SelectGroup(g);
    Actions().ViewStateChanged();
    QAction *item = bar.actions().at(0)->menu()->actions().at(2);
    EXPECT_EQ(item->text(), QStringLiteral("Disable Group"));
    Actions()._ac_GroupEnableDisable->trigger();
    EXPECT_EQ(item->text(), QStringLiteral("Enable Group"));
    EXPECT_EQ(item->statusTip(), QStringLiteral("Enable Group"));
}

// --- group commands -----------------------------------------------------------------------------

TEST_F(ActionsTest, NewGroupIsStoredAndShown)
{
    TDialogScript script;
    QString caption;
    script.Then(GroupDialog(QStringLiteral("North"), false, &caption));
    Actions()._ac_GroupNew->trigger();
    EXPECT_EQ(caption, QStringLiteral("New Group"));
    ASSERT_EQ(FDb->GetGroupCount(), 1);
    EXPECT_EQ(FDb->GetGroup(0)->Name, QStringLiteral("North"));
    EXPECT_FALSE(FDb->GetGroup(0)->Enabled);
    EXPECT_EQ(FCtx->Calls, QStringList{QStringLiteral("GroupAdded North")});
    // Stored before the announcement: a second connection sees it while this one stays open.
    EXPECT_EQ(OpenDb()->GetGroupCount(), 1);
    Reopen();
    ASSERT_EQ(FDb->GetGroupCount(), 1);
    EXPECT_EQ(FDb->GetGroup(0)->Name, QStringLiteral("North"));
}

TEST_F(ActionsTest, GroupDialogRefusesAUsedNameIgnoringCase)
{
    TGroupDescriptor *a = NewGroup(QStringLiteral("North"));
    NewGroup(QStringLiteral("South"));
    struct
    {
        const char *Name;
        TGroupDescriptor *Edited;
        const char *Typed;
        bool Accepted;
        const char *Stored;
    } rows[] = {
        {"new: same name other case", nullptr, "NORTH", false, ""},
        {"new: fresh name", nullptr, "East", true, "East"},
        {"new: empty name", nullptr, "", true, ""},
        {"new: only blanks is no name", nullptr, "   ", true, ""},
        {"new: blanks around a name stay", nullptr, " East ", true, " East "},
        {"edit: own name", a, "north", true, "north"},
        {"edit: another group's name", a, "south", false, ""},
    };
    QList<TGroupDescriptor *> groups = {FDb->GetGroup(0), FDb->GetGroup(1)};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        ClearShownBalloons();
        TEditGroupForm f;
        f.SetEditMode(demNew);
        f.SetEditContext(1, &groups);
        if (r.Edited) {
            f.SetEditMode(demEdit);
            f.SetEditContext(-1, r.Edited);
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Edit Group"));
        }
        f.edName->setText(QString::fromLatin1(r.Typed));
        f.accept();
        EXPECT_EQ(f.result() == QDialog::Accepted, r.Accepted);
        if (r.Accepted) {
            EXPECT_TRUE(ShownBalloons().isEmpty());
            EXPECT_EQ(f.GroupName(), QString::fromLatin1(r.Stored));
        } else {
            ASSERT_EQ(ShownBalloons().size(), 1);
            EXPECT_EQ(ShownBalloons().at(0).Title, QStringLiteral("Error"));
            EXPECT_EQ(ShownBalloons().at(0).Text, QStringLiteral("Group with same Name already exists!"));
            EXPECT_EQ(ShownBalloons().at(0).Target, QStringLiteral("edName"));
        }
    }
    EXPECT_EQ(TEditGroupForm().edName->maxLength(), 64);
}

TEST_F(ActionsTest, DeviceDialogRefusesWhatCannotBeStoredAsTyped)
{
    TGroupDescriptor *north = NewGroup(QStringLiteral("North"));
    QList<TGroupDescriptor *> groups = {north};
    struct
    {
        const char *Group;   // typed; "North" picks the listed group
        const char *Address;
        const char *Port;    // typed over the whole field
        const char *Balloon; // null: accepted
        const char *Target;
    } rows[] = {
        {"North", "10.0.0.1", "7000", nullptr, nullptr},
        {"North", "rds-1.site.example", "65535", nullptr, nullptr},
        {"North", "localhost", "1", nullptr, nullptr},
        {"North", "encoder_2.local.", "1024", nullptr, nullptr},
        {"Fresh group", "192.168.1.254", "4001", nullptr, nullptr},
        {"   ", "10.0.0.1", "7000", "Please, specify Group!", "cbGroup"},
        {"", "10.0.0.1", "7000", "Please, specify Group!", "cbGroup"},
        {"North", "999.1.1.1", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "10.1.1", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "10.0.0.010", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "10.0.0.1.", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "a..b", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "my host", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", " 10.0.0.1", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "-rds.example", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "host.10", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "::1", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "", "7000", "Please, enter a Host Name or an IPv4 Address!", "edIP"},
        {"North", "10.0.0.1", "70000", "Please, enter a Port from 1 to 65535!", "edPort"},
        {"North", "10.0.0.1", "0", "Please, enter a Port from 1 to 65535!", "edPort"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Group) + " | " + r.Address + " | " + r.Port);
        ClearShownBalloons();
        TEditDeviceForm f;
        f.SetEditMode(demNew);
        f.SetEditContext(1, &groups);
        f.show();
        f.cbGroup->setEditText(QString::fromLatin1(r.Group));
        f.edIP->setText(QString::fromLatin1(r.Address));
        // Typed as an operator types it: every digit reaches the field.
        f.edPort->setFocus();
        f.edPort->selectAll();
        QTest::keyClicks(f.edPort, QString::fromLatin1(r.Port));
        EXPECT_EQ(f.edPort->text(), QString::fromLatin1(r.Port));
        f.accept();
        if (!r.Balloon) {
            EXPECT_EQ(f.result(), QDialog::Accepted);
            EXPECT_TRUE(ShownBalloons().isEmpty());
            EXPECT_EQ(f.Port(), QString::fromLatin1(r.Port).toInt());
            EXPECT_EQ(f.Address(), QString::fromLatin1(r.Address));
            continue;
        }
        EXPECT_NE(f.result(), QDialog::Accepted);
        ASSERT_EQ(ShownBalloons().size(), 1);
        EXPECT_EQ(ShownBalloons().at(0).Title, QStringLiteral("Error"));
        EXPECT_EQ(ShownBalloons().at(0).Text, QString::fromLatin1(r.Balloon));
        EXPECT_EQ(ShownBalloons().at(0).Target, QString::fromLatin1(r.Target));
    }

    // The buttons and arrow keys stay within the ports.
    TEditDeviceForm f;
    f.show();
    f.edPort->setValue(65535);
    f.edPort->setFocus();
    QTest::keyClick(f.edPort, Qt::Key_Up);
    EXPECT_EQ(f.edPort->value(), 65535);
    f.edPort->setValue(1);
    QTest::keyClick(f.edPort, Qt::Key_Down);
    EXPECT_EQ(f.edPort->value(), 1);
    QTest::keyClick(f.edPort, Qt::Key_Up);
    EXPECT_EQ(f.edPort->value(), 2);
}

TEST_F(ActionsTest, EditGroupStoresAtOnce)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    SelectGroup(g);
    TDialogScript script;
    QString caption;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditGroupForm *>(ADialog);
        caption = f->windowTitle();
        EXPECT_EQ(f->edName->text(), QStringLiteral("North"));
        EXPECT_TRUE(f->cbEnabled->isChecked());
        return GroupDialog(QStringLiteral("Nord"), false)(ADialog);
    });
    Actions().ViewStateChanged();
    Actions()._ac_GroupEdit->trigger();
    EXPECT_EQ(caption, QStringLiteral("Edit Group"));
    EXPECT_EQ(FCtx->Calls, QStringList{QStringLiteral("GroupChanged Nord")});
    // Read back by a second connection while this one stays open: the row is already there.
    auto other = OpenDb();
    ASSERT_EQ(other->GetGroupCount(), 1);
    EXPECT_EQ(other->GetGroup(0)->Name, QStringLiteral("Nord"));
    EXPECT_FALSE(other->GetGroup(0)->Enabled);
}

TEST_F(ActionsTest, EnableDisableGroupAndDeviceStoreAtOnce)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = NewDevice(g);
    SelectGroup(g);
    Actions().ViewStateChanged();
    Actions()._ac_GroupEnableDisable->trigger();
    EXPECT_FALSE(g->Enabled);
    EXPECT_EQ(Actions()._ac_GroupEnableDisable->text(), QStringLiteral("Enable Group"));
    SelectDevice(d);
    Actions().ViewStateChanged();
    EXPECT_EQ(Actions()._ac_DeviceEnableDisable->text(), QStringLiteral("Disable Device"));
    Actions()._ac_DeviceEnableDisable->trigger();
    EXPECT_FALSE(d->Enabled);
    EXPECT_EQ(Actions()._ac_DeviceEnableDisable->text(), QStringLiteral("Enable Device"));
    auto other = OpenDb();
    EXPECT_FALSE(other->GetGroup(0)->Enabled);
    EXPECT_FALSE(other->GetDevice(0)->Enabled);
}

TEST_F(ActionsTest, RemoveGroupAsksFirst)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    const quint32 deviceId = NewDevice(g)->ID;
    const quint32 groupId = g->ID;
    SelectGroup(g);
    Actions().ViewStateChanged();
    QueueMessageAnswers({QMessageBox::Cancel});
    Actions()._ac_GroupDel->trigger();
    ASSERT_EQ(ShownMessages().size(), 1);
    // The question says which group goes, and what goes with it.
    EXPECT_EQ(ShownMessages().at(0).Text,
              QStringLiteral("Remove Group?\r\nAre You Sure?\r\n\r\n\"North\" goes with its 1 device(s) and 0 event(s)."));
    EXPECT_EQ(FDb->GetGroupCount(), 1);
    EXPECT_TRUE(FCtx->Calls.isEmpty());

    QueueMessageAnswers({QMessageBox::Ok});
    Actions()._ac_GroupDel->trigger();
    EXPECT_EQ(FDb->GetGroupCount(), 0);
    EXPECT_EQ(FDb->GetDeviceCount(), 0);
    EXPECT_EQ(FCtx->Calls, (QStringList{QStringLiteral("DeviceRemoved %1").arg(deviceId),
                                        QStringLiteral("GroupRemoved %1").arg(groupId)}));
    EXPECT_FALSE(Actions()._ac_GroupDel->isEnabled());
    auto other = OpenDb();
    EXPECT_EQ(other->GetGroupCount(), 0);
    EXPECT_EQ(other->GetDeviceCount(), 0);
}

TEST_F(ActionsTest, MoveGroupsAndDevicesStoresTheOrder)
{
    TGroupDescriptor *a = NewGroup(QStringLiteral("A"));
    NewGroup(QStringLiteral("B"));
    TGroupDescriptor *c = NewGroup(QStringLiteral("C"));
    TDevicePhysicalDescriptor *d1 = NewDevice(a);
    NewDevice(c); // another group's device between the two
    TDevicePhysicalDescriptor *d3 = NewDevice(a);
    const quint32 id1 = d1->ID, id3 = d3->ID;

    SelectGroup(c);
    Actions().ViewStateChanged();
    Actions()._ac_MoveUp->trigger(); // A C B
    SelectGroup(a);
    Actions().ViewStateChanged();
    Actions()._ac_MoveDown->trigger(); // C A B
    SelectDevice(d3);
    Actions().ViewStateChanged();
    EXPECT_FALSE(Actions()._ac_MoveDown->isEnabled());
    Actions()._ac_MoveUp->trigger(); // d3 before d1
    EXPECT_EQ(FCtx->Calls.filter(QStringLiteral("Moved")),
              (QStringList{QStringLiteral("GroupMoved C"), QStringLiteral("GroupMoved B"),
                           QStringLiteral("GroupMoved A"), QStringLiteral("GroupMoved C"),
                           QStringLiteral("DeviceMoved %1").arg(id3), QStringLiteral("DeviceMoved %1").arg(id1)}));

    // Stored at once: a second connection sees the new order before any close.
    auto other = OpenDb();
    QStringList order;
    for (int i = 0; i < other->GetGroupCount(); ++i)
        order << other->GetGroup(i)->Name;
    EXPECT_EQ(order, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    const QList<TDevicePhysicalDescriptor *> devs = other->FindDevices(a->ID);
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs.at(0)->ID, id3);
    EXPECT_EQ(devs.at(1)->ID, id1);
}

TEST_F(ActionsTest, RefusedLoginEndsTheCommandWithoutEffect)
{
    FCtx->Config.INNER_CFG.SEC_ENABLE = true;
    FDb->StorePassFinger(0, PassFinger::User(QStringLiteral("pw")));
    TGroupDescriptor *g = NewGroup(QStringLiteral("A"));
    SelectGroup(g);
    Actions().ViewStateChanged();
    TDialogScript script;
    script.Then([](QDialog *ADialog) {
        ADialog->reject();
        return ADialog->result();
    });
    Actions()._ac_GroupEnableDisable->trigger();
    EXPECT_TRUE(g->Enabled);
    EXPECT_EQ(script.Shown, QStringList{QStringLiteral("PassForm1")});
}

TEST_F(ActionsTest, ViewGesturesRunOnlyAvailableCommands)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("A"));
    SelectGroup(g);
    {
        TDialogScript script;
        script.Then(GroupDialog(QStringLiteral("B"), true));
        Actions().RunViewCommand(TViewCommand::GroupEdit);
        EXPECT_EQ(g->Name, QStringLiteral("B"));
    }
    FCtx->State = essCheckInTime;
    TDialogScript none;
    Actions().RunViewCommand(TViewCommand::GroupEdit);
    Actions().RunViewCommand(TViewCommand::GroupRemove);
    EXPECT_TRUE(none.Shown.isEmpty());
    EXPECT_TRUE(ShownMessages().isEmpty());
}

// --- duplicates and the schedule ------------------------------------------------------------------

struct TDupCase
{
    const char *Name;
    std::vector<std::pair<const char *, bool>> Devices; // serial, enabled
    bool SkipDisabled;
    int Count;
    std::vector<int> Dups;     // indexes listed
    std::vector<int> Disabled; // indexes the start's "disable duplicates" switches off
};

TEST_F(ActionsTest, DuplicateDevicesTable)
{
    const std::vector<TDupCase> cases = {
        {"A1, a1, A1 enabled", {{"A1", true}, {"a1", true}, {"A1", true}}, true, 3, {1, 2}, {1, 2}},
        {"disabled first, enabled second", {{"S", false}, {"S", true}}, true, 1, {1}, {}},
        {"enabled first, disabled second", {{"S", true}, {"S", false}}, true, 0, {}, {}},
        {"enabled first, disabled second, all counted", {{"S", true}, {"S", false}}, false, 1, {1}, {}},
        {"empty serial numbers", {{"", true}, {"", true}}, true, 0, {}, {}},
        {"different serials", {{"A", true}, {"B", true}}, true, 0, {}, {}},
        // One maker's numbers: a shared prefix, different last characters, odd and even lengths.
        {"a shared prefix, odd length",
         {{"SIM000001", true}, {"SIM000002", true}, {"SIM000003", true}},
         true,
         0,
         {},
         {}},
        {"a shared prefix, even length", {{"RDSX2024-0101", true}, {"RDSX2024-0102", true}}, true, 0, {}, {}},
        {"one character apart", {{"A", true}, {"AB", true}, {"ABC", true}}, true, 0, {}, {}},
        {"disabled, enabled, enabled", {{"S", false}, {"S", true}, {"S", true}}, true, 3, {1, 2}, {2}},
    };
    for (const TDupCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Reopen();
        while (FDb->GetGroupCount() > 0)
            FDb->RemoveGroup(FDb->GetGroup(0));
        TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
        QList<TDevicePhysicalDescriptor *> devs;
        for (const auto &[serial, enabled] : c.Devices)
            devs << NewDevice(g, QString::fromLatin1(serial), enabled);
        QList<TDevicePhysicalDescriptor *> dups;
        EXPECT_EQ(FindDuplicateDevices(*FDb, &dups, c.SkipDisabled), c.Count);
        QList<TDevicePhysicalDescriptor *> expected;
        for (int i : c.Dups)
            expected << devs.at(i);
        EXPECT_EQ(dups, expected);
        if (!c.SkipDisabled)
            continue;
        QList<TDevicePhysicalDescriptor *> off;
        for (int i : c.Disabled)
            off << devs.at(i);
        EXPECT_EQ(DuplicatesToDisable(*FDb, dups), off);
    }
}

TEST_F(ActionsTest, StartWithDuplicatesCancelThenDisable)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TDevicePhysicalDescriptor *a = NewDevice(g, QStringLiteral("SN1"));
    TDevicePhysicalDescriptor *b = NewDevice(g, QStringLiteral("sn1"));
    QueueMessageAnswers({QMessageBox::Cancel, QMessageBox::Ok});
    Actions()._ac_SchStartStop->trigger();
    ASSERT_EQ(ShownMessages().size(), 2);
    EXPECT_EQ(ShownMessages().at(0).Text,
              QStringLiteral("Possible duplicated Devices are found! This may produce unexpected Event output.\r\n"
                             "Continue?\r\n\r\n"
                             "Device%1 [ %2 : 4001 ] has the Serial Number sn1 of Device%3 [ %4 : 4001 ]")
                  .arg(b->ID)
                  .arg(b->IP)
                  .arg(a->ID)
                  .arg(a->IP));
    EXPECT_EQ(ShownMessages().at(1).Text, QStringLiteral("Disable duplicated Devices?"));
    EXPECT_TRUE(a->Enabled);
    EXPECT_FALSE(b->Enabled);
    EXPECT_EQ(FCtx->State, essIdle);
    EXPECT_FALSE(FCtx->Calls.contains(QStringLiteral("Start")));
    EXPECT_FALSE(OpenDb()->GetDevice(1)->Enabled); // stored at once

    ClearShownMessages();
    Actions()._ac_SchStartStop->trigger();
    EXPECT_TRUE(ShownMessages().isEmpty());
    EXPECT_EQ(FCtx->Calls.mid(FCtx->Calls.size() - 2), (QStringList{QStringLiteral("ShowPage 2"), QStringLiteral("Start")}));
    EXPECT_EQ(Actions()._ac_SchStartStop->text(), QStringLiteral("Stop Schedule"));
}

TEST_F(ActionsTest, StartWithDuplicatesContinueOrCancelTwice)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    NewDevice(g, QStringLiteral("SN1"));
    TDevicePhysicalDescriptor *b = NewDevice(g, QStringLiteral("SN1"));
    QueueMessageAnswers({QMessageBox::Cancel, QMessageBox::Cancel});
    Actions()._ac_SchStartStop->trigger();
    EXPECT_TRUE(b->Enabled);
    EXPECT_EQ(FCtx->State, essIdle);
    QueueMessageAnswers({QMessageBox::Ok});
    Actions()._ac_SchStartStop->trigger();
    EXPECT_TRUE(b->Enabled);
    EXPECT_NE(FCtx->State, essIdle);
}

TEST_F(ActionsTest, AutoStartDisablesDuplicatesWithoutAsking)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TDevicePhysicalDescriptor *off = NewDevice(g, QStringLiteral("SN1"), false);
    TDevicePhysicalDescriptor *on = NewDevice(g, QStringLiteral("SN1"));
    TDevicePhysicalDescriptor *twin = NewDevice(g, QStringLiteral("SN1"));
    Actions().SchAutoStart();
    EXPECT_TRUE(ShownMessages().isEmpty());
    EXPECT_FALSE(off->Enabled);
    EXPECT_TRUE(on->Enabled); // the encoder keeps its one enabled record
    EXPECT_FALSE(twin->Enabled);
    EXPECT_EQ(FCtx->Page, mpSchedule);
    EXPECT_NE(FCtx->State, essIdle);
    FCtx->Calls.clear();
    Actions().SchAutoStart(); // running: nothing
    EXPECT_TRUE(FCtx->Calls.isEmpty());
}

TEST_F(ActionsTest, StopShowsProgressUntilTheSchedulerReportsIdle)
{
    FCtx->State = essCheckInTime;
    Actions().UpdateActions();
    bool sawWindow = false;
    int reports = 0;
    // Inside the progress window's loop: a report while still stopping keeps it open, the idle
    // report closes it.
    std::function<void()> report = [&] {
        TProgressForm *p = Actions().StopProgress();
        sawWindow = p && p->isVisible();
        ++reports;
        if (reports == 1) {
            Actions().SchedulerStateChanged();
            EXPECT_NE(Actions().StopProgress(), nullptr);
            QTimer::singleShot(0, report);
            return;
        }
        FCtx->State = essIdle;
        Actions().SchedulerStateChanged();
    };
    QTimer::singleShot(0, report);
    QueueMessageAnswers({QMessageBox::Yes});
    Actions()._ac_SchStartStop->trigger();
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(Actions().StopProgress(), nullptr);
    EXPECT_EQ(FCtx->Calls, (QStringList{QStringLiteral("ShowPage 2"), QStringLiteral("Stop")}));
    EXPECT_EQ(Actions()._ac_SchStartStop->text(), QStringLiteral("Start Schedule"));
}

TEST_F(ActionsTest, StopWithoutPasswordAsksAndNoKeepsTheScheduleRunning)
{
    FCtx->State = essCheckInTime;
    Actions().UpdateActions();
    QueueMessageAnswers({QMessageBox::No});
    Actions()._ac_SchStartStop->trigger();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Text,
              QStringLiteral("The schedule is running. Stop it and send the encoders their defaults?"));
    EXPECT_FALSE(FCtx->Calls.contains(QStringLiteral("Stop")));
    EXPECT_NE(FCtx->State, essIdle);
    EXPECT_EQ(Actions()._ac_SchStartStop->text(), QStringLiteral("Stop Schedule"));
}

// A commit that fails with a disk error while the database cannot be read back: the operator hears
// that it is not known whether the change is stored; every later change is refused with the reason,
// and a command that changes nothing still runs; once the file reads again, changes go through.
TEST_F(ActionsTest, AnUnknownOutcomeStopsChangesUntilTheDatabaseReadsAgain)
{
    SetNextMessageAnswer(QMessageBox::Ok);
    const auto noAnswer = qScopeGuard([] { SetNextMessageAnswer(std::nullopt); });
    const QString file = FDb->DatabasePath();
    const QString aside = file + QStringLiteral(".aside");
    bool moved = false;
    FDb->Database().SetStepHook([&](int, fb::TFbDatabase::TStepKind AKind) {
        if (!moved && AKind == fb::TFbDatabase::skCommit)
            moved = QFile::rename(file, aside);
    });
    FDb->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoError);
    ClearShownMessages();
    FCtx->Log.clear();
    {
        TDialogScript script;
        script.Then(GroupDialog(QStringLiteral("Lost"), true));
        Actions()._ac_GroupNew->trigger();
    }
    FDb->Database().SetStepHook({});
    ASSERT_TRUE(moved);
    ASSERT_EQ(FCtx->Log.size(), 1);
    EXPECT_TRUE(FCtx->Log[0].startsWith(QStringLiteral("New Group: it is not known whether the change was stored")))
        << FCtx->Log[0].toStdString();
    EXPECT_TRUE(FCtx->Log[0].contains(QStringLiteral("The data folder needs attention"))) << FCtx->Log[0].toStdString();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages()[0].Icon, QMessageBox::Critical);

    FCtx->Log.clear();
    {
        TDialogScript script;
        script.Then(GroupDialog(QStringLiteral("Refused"), true));
        Actions()._ac_GroupNew->trigger();
    }
    ASSERT_EQ(FCtx->Log.size(), 1);
    EXPECT_TRUE(FCtx->Log[0].startsWith(QStringLiteral("New Group: the database refused the change, nothing was "
                                                       "changed. the data folder needs attention")))
        << FCtx->Log[0].toStdString();
    FCtx->Log.clear();
    Actions()._ac_About->trigger();
    EXPECT_TRUE(FCtx->Log.isEmpty()) << "a command that changes nothing runs";
    EXPECT_EQ(FDb->GetGroupCount(), 0);

    ASSERT_TRUE(QFile::rename(aside, file));
    {
        TDialogScript script;
        script.Then(GroupDialog(QStringLiteral("Back"), true));
        Actions()._ac_GroupNew->trigger();
    }
    EXPECT_EQ(FCtx->Log, QStringList{QStringLiteral("The database can be read again and holds what this program shows: "
                                                    "the change whose outcome was not known is not stored.")});
    ASSERT_EQ(FDb->GetGroupCount(), 1);
    EXPECT_EQ(OpenDb()->GetGroup(0)->Name, QStringLiteral("Back"));
}
