/*
 * TActionsForm creates the group, device, event, schedule and settings commands as QActions,
 * shares the same action objects among the menus, the tool bar and three context menus, and runs
 * every command made by NewAction through one path: RunCommand, then Guarded, then UpdateActions.
 * Guarded checks whether the repository can recover before a change, turns an EDbError into a
 * logged and shown report, and passes on any commit note the repository leaves. Which commands are
 * offered is worked out again from the scheduler state, the current page and the selection
 * whenever a command ends, the view or scheduler reports a change, or the followed repository
 * notifier fires. While security is on, Login puts a password dialog with a grace period in front
 * of the changing commands. The form itself stays hidden and only hosts the actions.
 */
#include "ui/Actions.h"

#include "app/GuiDialogs.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DataBaseModule.h"
#include "data/DbError.h"
#include "data/PassFinger.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/EventEntry.h"
#include "station/DeviceCommandSupport.h"
#include "station/DuplicateDevices.h"
#include "ui/EditGroup.h"
#include "ui/PasswordForm.h"
#include "ui/PasswordForm1.h"
#include "ui/ProgressForm.h"
#include "ui/Settings.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QToolBar>

namespace {

// The toggling actions switch between these captions in SetCaption, and because RunCommand takes
// the caption as the operation's name, a failure report says for example "Disable Group" rather
// than a fixed name.
const QString CAP_DISABLE_GROUP = QStringLiteral("Disable Group");
const QString CAP_ENABLE_GROUP = QStringLiteral("Enable Group");
const QString CAP_DISABLE_DEVICE = QStringLiteral("Disable Device");
const QString CAP_ENABLE_DEVICE = QStringLiteral("Enable Device");
const QString CAP_DISABLE_EVENT = QStringLiteral("Disable Event");
const QString CAP_ENABLE_EVENT = QStringLiteral("Enable Event");
const QString CAP_START = QStringLiteral("Start Schedule");
const QString CAP_STOP = QStringLiteral("Stop Schedule");
const QString ARE_YOU_SURE = QStringLiteral("Are You Sure?");
// Used by ConfirmRunning when the schedule is stopped on exit (CanClose) or from the start/stop
// command.
const QString EXIT_RUNNING = QStringLiteral("The schedule is running. Exit and send the encoders their defaults?");
const QString STOP_RUNNING = QStringLiteral("The schedule is running. Stop it and send the encoders their defaults?");
const QString STOP_TO_EDIT = QStringLiteral("Stop the schedule to edit");
const QString DUPS_FOUND =
    QStringLiteral("Possible duplicated Devices are found! This may produce unexpected Event output.");

} // namespace

// AClock may be empty; every time read goes through FClock, so the login grace period follows
// whatever clock is given.
TActionsForm::TActionsForm(ICommandContext &AContext, QWidget *AParent, TClock AClock)
    : QWidget(AParent), FCtx(AContext), FClock(std::move(AClock))
{
    setObjectName(QStringLiteral("ActionsForm"));
    if (!FClock)
        FClock = [] { return QDateTime::currentDateTime(); };
    // The gate starts expired: the first guarded command asks.
    FLastLogin = Now();
    // With the expiry equal to the last login, Login's test "now < FLoginExpire && now >
    // FLastLogin" can never hold, which is what makes the gate start expired.
    FLoginExpire = FLastLogin;

    using T = TActionsForm;
    // Each NewAction call connects triggered to RunCommand with the member to run, so the password
    // gate and the database error handling sit inside the member itself or inside Guarded.
    _ac_GroupNew = NewAction(QStringLiteral("_ac_GroupNew"), QStringLiteral("New Group"), &T::GroupNew);
    _ac_GroupEdit = NewAction(QStringLiteral("_ac_GroupEdit"), QStringLiteral("Edit Group"), &T::GroupEdit);
    _ac_GroupEnableDisable =
        NewAction(QStringLiteral("_ac_GroupEnableDisable"), CAP_ENABLE_GROUP, &T::GroupEnableDisable);
    _ac_GroupDel = NewAction(QStringLiteral("_ac_GroupDel"), QStringLiteral("Remove Group"), &T::GroupDel);
    _ac_GroupExport = NewAction(QStringLiteral("_ac_GroupExport"), QStringLiteral("Export Group"), &T::GroupExport);
    _ac_GroupImport = NewAction(QStringLiteral("_ac_GroupImport"), QStringLiteral("Import Group"), &T::GroupImport);
    _ac_MoveUp = NewAction(QStringLiteral("_ac_MoveUp"), QStringLiteral("Move Up"), &T::MoveUp);
    _ac_MoveDown = NewAction(QStringLiteral("_ac_MoveDown"), QStringLiteral("Move Down"), &T::MoveDown);
    _ac_DeviceNew = NewAction(QStringLiteral("_ac_DeviceNew"), QStringLiteral("New Device"), &T::DeviceNew);
    _ac_DeviceEdit = NewAction(QStringLiteral("_ac_DeviceEdit"), QStringLiteral("Edit Device"), &T::DeviceEdit);
    _ac_DeviceEnableDisable =
        NewAction(QStringLiteral("_ac_DeviceEnableDisable"), CAP_ENABLE_DEVICE, &T::DeviceEnableDisable);
    _ac_DeviceDel = NewAction(QStringLiteral("_ac_DeviceDel"), QStringLiteral("Remove Device"), &T::DeviceDel);
    _ac_DeviceInspect = NewAction(QStringLiteral("_ac_DeviceInspect"), QStringLiteral("Inspect Device"), &T::DeviceInspect);
    // Shares its caption with _ac_DeviceInspect; BuildMenus puts only this one in the menus and
    // the tool bar, while UpdateDeviceActions enables both together.
    _ac_DeviceInspectLogin =
        NewAction(QStringLiteral("_ac_DeviceInspectLogin"), QStringLiteral("Inspect Device"), &T::DeviceInspectLogin);
    _ac_DeviceSetup = NewAction(QStringLiteral("_ac_DeviceSetup"), QStringLiteral("Setup Device"), &T::DeviceSetup);
    _ac_DeviceClone = NewAction(QStringLiteral("_ac_DeviceClone"), QStringLiteral("Clone Device"), &T::DeviceClone);
    _ac_EventNew = NewAction(QStringLiteral("_ac_EventNew"), QStringLiteral("New Event"), &T::EventNew);
    _ac_EventEdit = NewAction(QStringLiteral("_ac_EventEdit"), QStringLiteral("Edit Event"), &T::EventEdit);
    _ac_EventEnableDisable =
        NewAction(QStringLiteral("_ac_EventEnableDisable"), CAP_ENABLE_EVENT, &T::EventEnableDisable);
    _ac_EventDel = NewAction(QStringLiteral("_ac_EventDel"), QStringLiteral("Remove Event"), &T::EventDel);
    _ac_EventClone = NewAction(QStringLiteral("_ac_EventClone"), QStringLiteral("Clone Event"), &T::EventClone);
    _ac_SchStartStop = NewAction(QStringLiteral("_ac_SchStartStop"), CAP_START, &T::SchStartStop);
    _ac_Settings = NewAction(QStringLiteral("_ac_Settings"), QStringLiteral("Settings"), &T::Settings);
    // These four skip NewAction: they call the context directly, so they run outside Guarded and
    // are not followed by UpdateActions.
    _ac_About = new QAction(QStringLiteral("&About"), this);
    _ac_Help = new QAction(QStringLiteral("&Help Contents"), this);
    _ac_Exit = new QAction(QStringLiteral("Exit"), this);
    _ac_Restore = new QAction(QStringLiteral("Restore"), this);
    const QList<std::pair<QAction *, QString>> plain = {{_ac_About, QStringLiteral("_ac_About")},
                                                         {_ac_Help, QStringLiteral("_ac_Help")},
                                                         {_ac_Exit, QStringLiteral("_ac_Exit")},
                                                         {_ac_Restore, QStringLiteral("_ac_Restore")}};
    // Gives the plain actions what NewAction gives the others: an object name that Action() can
    // find, a status tip without the mnemonic ("&About" becomes "About") and a place in FAll, so
    // the parent window also gets their shortcuts.
    for (const auto &[action, name] : plain) {
        action->setObjectName(name);
        action->setStatusTip(action->text().remove(u'&'));
        FAll.append(action);
    }
    connect(_ac_About, &QAction::triggered, this, [this] { FCtx.About(); });
    connect(_ac_Help, &QAction::triggered, this, [this] { FCtx.HelpContents(); });
    connect(_ac_Exit, &QAction::triggered, this, [this] { FCtx.CloseMain(); });
    connect(_ac_Restore, &QAction::triggered, this, [this] { FCtx.ForceForeground(); });

    // Keyboard paths beside the menus' mnemonics and the views' Enter and Delete.
    _ac_GroupNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    _ac_DeviceNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    _ac_EventNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    _ac_MoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    _ac_MoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    _ac_SchStartStop->setShortcut(QKeySequence(Qt::Key_F9));
    _ac_Settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    _ac_Help->setShortcut(QKeySequence::HelpContents);
    _ac_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // WindowShortcut lets a shortcut fire whenever any widget of the window the actions are added
    // to has focus, although this form is never shown.
    for (QAction *a : std::as_const(FAll))
        a->setShortcutContext(Qt::WindowShortcut);

    // Must come after every action exists, since the menus and the tool bar take the action
    // pointers as they are now.
    BuildMenus();
    // Shortcuts work through the window the module lives in.
    if (AParent)
        AParent->addActions(FAll);
    // The form only owns actions and menus; nothing of it is shown.
    setVisible(false);
    // Sets the first enabled states, toggle captions and hints before any menu is displayed.
    UpdateActions();
}

TActionsForm::~TActionsForm() = default;

QDateTime TActionsForm::Now() const
{
    return FClock();
}

// The caption is also the first tooltip and status tip; ExplainDisabled overwrites both for the
// actions it covers as soon as UpdateActions runs.
QAction *TActionsForm::NewAction(const QString &AName, const QString &ACaption, void (TActionsForm::*ASlot)())
{
    auto *action = new QAction(ACaption, this);
    action->setObjectName(AName);
    action->setStatusTip(ACaption);
    action->setToolTip(ACaption);
    connect(action, &QAction::triggered, this, [this, action, ASlot] { RunCommand(action, ASlot); });
    FAll.append(action);
    return action;
}

// UpdateActions runs whatever Guarded returns, so after a refused change the commands again match
// the records the repository kept.
void TActionsForm::RunCommand(QAction *AAction, void (TActionsForm::*ASlot)())
{
    // The caption names the operation as the operator chose it (a toggling one included).
    const QString operation = AAction->text().remove(u'&');
    // Guarded returns false only for an EDbError; any other exception thrown by the command is not
    // caught here.
    Guarded(operation, [this, ASlot] { (this->*ASlot)(); });
    UpdateActions();
}

// Used by RunCommand for each menu command and by AskFirstPassword; true means the change ran
// without an EDbError.
bool TActionsForm::Guarded(const QString &AOperation, const std::function<void()> &AChange)
{
    ICustomDataBaseModule *repo = FCtx.Repository();
    // After a commit whose outcome could not be read back, nothing more is stored until the
    // database can be read again and holds what memory holds; until then a change is refused
    // with the reason, and a command that changes nothing runs as usual.
    if (QString reason; repo && repo->NeedsAttention() && repo->Recover(reason)) {
        const QString text = QStringLiteral("The database can be read again and holds what this program shows: the "
                                            "change whose outcome was not known is not stored.");
        FCtx.LogMain(text);
        ShowMessage(FCtx.CommandParent(), QMessageBox::Information, text, QMessageBox::Ok);
    }
    try {
        // Commands read the repository and the selection themselves while they run, and any dialog
        // they open runs inside this call.
        AChange();
    } catch (const EDbError &e) {
        // The repository changed nothing in memory, so the views, which follow its announcements,
        // still show what is stored; the schedule goes on.
        ReportFailure(AOperation, QString::fromLocal8Bit(e.what()), e.OutcomeUnknown);
        return false;
    }
    // The disk reported an error, but the database holds the change: memory took it, and the
    // operator hears so.
    if (const QString note = repo ? repo->TakeCommitNote() : QString(); !note.isEmpty()) {
        const QString text = AOperation + QStringLiteral(": ") + note;
        FCtx.LogMain(text);
        ShowMessage(FCtx.CommandParent(), QMessageBox::Warning, text, QMessageBox::Ok);
    }
    return true;
}

// Example: "Remove Group" with the reason "disk  full\n" gives "Remove Group: the database refused
// the change, nothing was changed. disk full"; with AUnknown the text says the outcome is unknown
// and that no change is accepted until the database can be read.
QString TActionsForm::FailureText(const QString &AOperation, const QString &AReason, bool AUnknown)
{
    QString reason = AReason.simplified();
    if (AUnknown)
        return QStringLiteral("%1: it is not known whether the change was stored: %2 The data folder needs "
                              "attention; no change is accepted until the database can be read again.")
            .arg(AOperation, reason);
    return QStringLiteral("%1: the database refused the change, nothing was changed. %2").arg(AOperation, reason);
}

void TActionsForm::ReportFailure(const QString &AOperation, const QString &AReason, bool AUnknown)
{
    // Written to the main log as well as shown, so the text survives after the operator closes the
    // dialog.
    const QString text = FailureText(AOperation, AReason, AUnknown);
    FCtx.LogMain(text);
    ShowError(FCtx.CommandParent(), text);
}

// Every connection from the old notifier to this form is cut before the new one is taken, so
// switching notifiers never doubles the updates; a null argument only stops the following.
void TActionsForm::FollowRepository(TRepositoryNotifier *ANotifier)
{
    if (FNotifier)
        disconnect(FNotifier.data(), nullptr, this, nullptr);
    FNotifier = ANotifier;
    // What the commands offer depends on the records (an enabled flag, a sibling to move past).
    if (FNotifier)
        connect(FNotifier, &TRepositoryNotifier::Changed, this, [this] { UpdateActions(); });
}

// A linear search of FAll by object name; it finds the plain actions too but not the menu bar's
// own Settings item, and returns null for an unknown name.
QAction *TActionsForm::Action(const QString &AName) const
{
    for (QAction *a : FAll)
        if (a->objectName() == AName)
            return a;
    return nullptr;
}

// Skipping an unchanged caption leaves hints alone; inside UpdateActions, ExplainDisabled runs
// afterwards and sets the hints of the actions it lists again.
void TActionsForm::SetCaption(QAction *AAction, const QString &ACaption)
{
    if (AAction->text() == ACaption)
        return;
    // The menus show the action itself, so their items follow; the hint follows the caption.
    AAction->setText(ACaption);
    AAction->setStatusTip(ACaption);
    AAction->setToolTip(ACaption);
}

namespace {

// Menus whose grey items can be pointed at, so that the status bar says why they are grey, as the
// tool bar's tooltips do. Choosing a grey item still does nothing.
class TMenuStyle : public QProxyStyle
{
public:
    // Returning 1 lets a disabled item be highlighted, so hovering over it shows its status tip;
    // every other hint goes to the wrapped style unchanged.
    int styleHint(StyleHint AHint, const QStyleOption *AOption, const QWidget *AWidget,
                  QStyleHintReturn *AReturn) const override
    {
        if (AHint == QStyle::SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
    }
};

} // namespace

// Menus, tool bar and context menus hold the same QAction objects, so one setEnabled or setText in
// the update methods shows up in all of them at once.
void TActionsForm::BuildMenus()
{
    FMenuGroup = new QMenu(QStringLiteral("&Group"), this);
    FMenuGroup->setObjectName(QStringLiteral("mnGroup"));
    FMenuGroup->addActions({_ac_GroupNew, _ac_GroupEdit, _ac_GroupEnableDisable, _ac_GroupDel});
    FMenuGroup->addSeparator();
    FMenuGroup->addActions({_ac_GroupExport, _ac_GroupImport});

    FMenuDevice = new QMenu(QStringLiteral("&Device"), this);
    FMenuDevice->setObjectName(QStringLiteral("mnDevice"));
    FMenuDevice->addActions({_ac_DeviceNew, _ac_DeviceEdit, _ac_DeviceEnableDisable, _ac_DeviceDel,
                             _ac_DeviceInspectLogin, _ac_DeviceSetup, _ac_DeviceClone});

    FMenuSchedule = new QMenu(QStringLiteral("&Schedule"), this);
    FMenuSchedule->setObjectName(QStringLiteral("mnSchedule"));
    FMenuSchedule->addActions({_ac_EventNew, _ac_EventEdit, _ac_EventEnableDisable, _ac_EventDel, _ac_EventClone});
    FMenuSchedule->addSeparator();
    FMenuSchedule->addAction(_ac_SchStartStop);

    FToolBar = new QToolBar(QStringLiteral("Commands"), this);
    FToolBar->setObjectName(QStringLiteral("tbCommands"));
    FToolBar->addActions({_ac_MoveUp, _ac_MoveDown});
    FToolBar->addSeparator();
    FToolBar->addActions({_ac_GroupNew, _ac_GroupEdit, _ac_GroupEnableDisable, _ac_GroupDel, _ac_GroupExport,
                          _ac_GroupImport});
    FToolBar->addSeparator();
    FToolBar->addActions({_ac_DeviceNew, _ac_DeviceEdit, _ac_DeviceEnableDisable, _ac_DeviceDel,
                          _ac_DeviceInspectLogin, _ac_DeviceSetup, _ac_DeviceClone});
    FToolBar->addSeparator();
    FToolBar->addActions({_ac_EventNew, _ac_EventEdit, _ac_EventEnableDisable, _ac_EventDel, _ac_EventClone});
    FToolBar->addSeparator();
    FToolBar->addActions({_ac_SchStartStop, _ac_Settings});

    FPopGroup = new QMenu(this);
    FPopGroup->setObjectName(QStringLiteral("pmGroup"));
    FPopGroup->addActions({_ac_MoveUp, _ac_MoveDown, _ac_GroupNew, _ac_GroupEdit, _ac_GroupEnableDisable,
                           _ac_GroupDel, _ac_GroupImport, _ac_GroupExport, _ac_DeviceNew});
    FPopDevice = new QMenu(this);
    FPopDevice->setObjectName(QStringLiteral("pmDevice"));
    FPopDevice->addActions({_ac_MoveUp, _ac_MoveDown, _ac_DeviceNew, _ac_DeviceEdit, _ac_DeviceEnableDisable,
                            _ac_DeviceDel, _ac_DeviceSetup, _ac_DeviceInspectLogin, _ac_DeviceClone,
                            _ac_GroupExport, _ac_GroupImport});
    FPopEvent = new QMenu(this);
    FPopEvent->setObjectName(QStringLiteral("pmEvent"));
    FPopEvent->addActions({_ac_EventNew, _ac_EventEdit, _ac_EventEnableDisable, _ac_EventDel, _ac_EventClone});

    // One style object, owned by the form, is shared by the six menus; the tool bar keeps its
    // usual style because its tooltips already show on disabled buttons.
    auto *menuStyle = new TMenuStyle;
    menuStyle->setParent(this);
    for (QMenu *m : {FMenuGroup, FMenuDevice, FMenuSchedule, FPopGroup, FPopDevice, FPopEvent})
        m->setStyle(menuStyle);
}

void TActionsForm::BuildMenuBar(QMenuBar *AMenuBar)
{
    AMenuBar->addMenu(FMenuGroup);
    AMenuBar->addMenu(FMenuDevice);
    AMenuBar->addMenu(FMenuSchedule);
    // The top-level Settings entry is a separate action that copies the caption once and forwards
    // its trigger to _ac_Settings, so the command still goes through RunCommand and the password
    // gate.
    QAction *settings = AMenuBar->addAction(_ac_Settings->text());
    settings->setObjectName(QStringLiteral("mnSettings"));
    connect(settings, &QAction::triggered, _ac_Settings, &QAction::trigger);
    QMenu *help = AMenuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnHelp"));
    help->addActions({_ac_About, _ac_Help});
    AMenuBar->addAction(_ac_Exit);
}

// ---------------------------------------------------------------------------------------------
// Availability

void TActionsForm::ViewStateChanged()
{
    UpdateActions();
}

// When the scheduler turns idle, the progress dialog opened by StopSchedule is finished, even if
// the idle state itself has already been seen; a full update runs only when the idle flag actually
// changes.
void TActionsForm::SchedulerStateChanged()
{
    const bool idle = FCtx.SchedulerState() == essIdle;
    if (idle && FStopProgress)
        FStopProgress->Finish();
    if (idle == FLastIdle)
        return;
    FLastIdle = idle;
    UpdateActions();
}

// ExplainDisabled reads isEnabled of each action, so it has to stay after the four enable passes;
// FLastIdle is stored here too, so SchedulerStateChanged compares against the latest full update.
void TActionsForm::UpdateActions()
{
    const bool stopped = FCtx.SchedulerState() == essIdle;
    FLastIdle = stopped;
    UpdateGroupActions(stopped);
    UpdateMoveActions(stopped);
    UpdateDeviceActions(stopped);
    UpdateEventActions(stopped);
    UpdateStartStop();
    ExplainDisabled(stopped);
}

// Every group command needs a stopped scheduler and the devices page; export needs any selected
// node, and the caption reads "Disable Group" only for a selected group that is enabled, otherwise
// "Enable Group" even while the action is grey.
void TActionsForm::UpdateGroupActions(bool AStopped)
{
    const bool page = AStopped && FCtx.CurrentPage() == mpDevices;
    TGroupDescriptor *g = FCtx.SelectedGroup();
    const bool onGroup = page && FCtx.SelectedNodeLevel() == nlGroup && g;
    _ac_GroupNew->setEnabled(page);
    _ac_GroupEdit->setEnabled(onGroup);
    _ac_GroupEnableDisable->setEnabled(onGroup);
    _ac_GroupDel->setEnabled(onGroup);
    _ac_GroupExport->setEnabled(page && FCtx.SelectedNodeLevel() != nlNone);
    _ac_GroupImport->setEnabled(page);
    SetCaption(_ac_GroupEnableDisable, onGroup && g->Enabled ? CAP_DISABLE_GROUP : CAP_ENABLE_GROUP);
}

// A move is offered only when SiblingGroup or SiblingDevice finds a neighbour in that direction,
// the same lookup Move uses when it runs.
void TActionsForm::UpdateMoveActions(bool AStopped)
{
    const bool page = AStopped && FCtx.CurrentPage() == mpDevices;
    const int level = FCtx.SelectedNodeLevel();
    auto can = [&](bool AUp) {
        if (!page)
            return false;
        if (level == nlGroup)
            return SiblingGroup(AUp) != nullptr;
        if (level == nlDevice)
            return SiblingDevice(AUp) != nullptr;
        return false;
    };
    _ac_MoveUp->setEnabled(can(true));
    _ac_MoveDown->setEnabled(can(false));
}

// New Device is offered with nothing selected or with a group or device selected; every other
// device command needs a selected device, and the unlisted _ac_DeviceInspect follows them.
void TActionsForm::UpdateDeviceActions(bool AStopped)
{
    const bool page = AStopped && FCtx.CurrentPage() == mpDevices;
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    const bool onDevice = page && FCtx.SelectedNodeLevel() == nlDevice && d;
    _ac_DeviceEnableDisable->setEnabled(onDevice);
    const int level = FCtx.SelectedNodeLevel();
    _ac_DeviceNew->setEnabled(page && (level == nlNone || level == nlGroup || level == nlDevice));
    for (QAction *a : {_ac_DeviceEdit, _ac_DeviceDel, _ac_DeviceInspect, _ac_DeviceInspectLogin, _ac_DeviceSetup,
                       _ac_DeviceClone})
        a->setEnabled(onDevice);
    SetCaption(_ac_DeviceEnableDisable, onDevice && d->Enabled ? CAP_DISABLE_DEVICE : CAP_ENABLE_DEVICE);
}

// Edit and enable/disable need only a selected day row, while remove and clone also need an event
// under it; the caption becomes "Disable Event" only for an enabled selected event.
void TActionsForm::UpdateEventActions(bool AStopped)
{
    const bool page = AStopped && FCtx.CurrentPage() == mpTimeline;
    const bool onRow = page && FCtx.DayRowSelected();
    TEventEntry *ev = FCtx.SelectedEvent();
    _ac_EventNew->setEnabled(page);
    _ac_EventEdit->setEnabled(onRow);
    _ac_EventEnableDisable->setEnabled(onRow);
    _ac_EventDel->setEnabled(onRow && ev);
    _ac_EventClone->setEnabled(onRow && ev);
    SetCaption(_ac_EventEnableDisable, onRow && ev && ev->Enabled() ? CAP_DISABLE_EVENT : CAP_ENABLE_EVENT);
}

// The start/stop action is never disabled here; only its caption follows the scheduler, from
// "Start Schedule" when idle to "Stop Schedule" otherwise.
void TActionsForm::UpdateStartStop()
{
    SetCaption(_ac_SchStartStop, FCtx.SchedulerState() == essIdle ? CAP_START : CAP_STOP);
}

// The checks run in order: a running schedule explains everything first, then event commands ask
// for the timeline, then the rest ask for the devices page and a selection; start/stop, Settings
// and _ac_DeviceInspect are not covered and keep their caption hints.
void TActionsForm::ExplainDisabled(bool AStopped)
{
    // A grey command says what it waits for, in its tooltip and in the status bar; an available
    // one names itself.
    const int page = FCtx.CurrentPage();
    const QString onDevicesPage = QStringLiteral("Open the Groups / Devices page to use this command");
    const QString onTimeline = QStringLiteral("Open the Timeline page to use this command");
    const auto reason = [&](QAction *AAction) -> QString {
        if (!AStopped)
            return STOP_TO_EDIT;
        const bool events = AAction == _ac_EventNew || AAction == _ac_EventEdit ||
                            AAction == _ac_EventEnableDisable || AAction == _ac_EventDel || AAction == _ac_EventClone;
        if (events)
            return page != mpTimeline ? onTimeline : QStringLiteral("Select an Event in the list first");
        if (page != mpDevices)
            return onDevicesPage;
        if (AAction == _ac_MoveUp || AAction == _ac_MoveDown)
            return FCtx.SelectedNodeLevel() == nlGroup || FCtx.SelectedNodeLevel() == nlDevice
                       ? QStringLiteral("Nothing to move past in that direction")
                       : QStringLiteral("Select a Group or a Device first");
        if (AAction == _ac_DeviceNew || AAction == _ac_GroupExport)
            return QStringLiteral("Select a Group or a Device first");
        if (AAction == _ac_GroupEdit || AAction == _ac_GroupEnableDisable || AAction == _ac_GroupDel)
            return QStringLiteral("Select a Group first");
        return QStringLiteral("Select a Device first");
    };
    for (QAction *a : {_ac_GroupNew, _ac_GroupEdit, _ac_GroupEnableDisable, _ac_GroupDel, _ac_GroupExport,
                       _ac_GroupImport, _ac_MoveUp, _ac_MoveDown, _ac_DeviceNew, _ac_DeviceEdit,
                       _ac_DeviceEnableDisable, _ac_DeviceDel, _ac_DeviceInspectLogin, _ac_DeviceSetup,
                       _ac_DeviceClone, _ac_EventNew, _ac_EventEdit, _ac_EventEnableDisable, _ac_EventDel,
                       _ac_EventClone}) {
        // Example: with the schedule running, every listed action is grey and reads "Stop the
        // schedule to edit"; once it stops on the devices page with nothing selected, Edit Group
        // reads "Select a Group first".
        const QString hint = a->isEnabled() ? a->text() : reason(a);
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
}

// ---------------------------------------------------------------------------------------------
// Views

void TActionsForm::RunViewCommand(TViewCommand ACommand)
{
    // A value the switch does not map leaves this null, and then nothing runs.
    QAction *action = nullptr;
    switch (ACommand) {
    case TViewCommand::GroupEdit:
        action = _ac_GroupEdit;
        break;
    case TViewCommand::GroupRemove:
        action = _ac_GroupDel;
        break;
    case TViewCommand::DeviceEdit:
        action = _ac_DeviceEdit;
        break;
    case TViewCommand::DeviceRemove:
        action = _ac_DeviceDel;
        break;
    case TViewCommand::EventNew:
        action = _ac_EventNew;
        break;
    case TViewCommand::EventEdit:
        action = _ac_EventEdit;
        break;
    case TViewCommand::EventRemove:
        action = _ac_EventDel;
        break;
    }
    // The gesture came after the selection changed; look again before deciding.
    UpdateActions();
    // Triggering goes through RunCommand, so a double click or key in a view gets the same gate
    // and error handling as the menu item.
    if (action && action->isEnabled())
        action->trigger();
}

// The enabled states are brought up to date before the caller shows the menu; the menu stays owned
// by the form, and null is returned only for an unmapped value.
QMenu *TActionsForm::ViewMenu(TViewMenu AMenu)
{
    UpdateActions();
    switch (AMenu) {
    case TViewMenu::Group:
        return FPopGroup;
    case TViewMenu::Device:
        return FPopDevice;
    case TViewMenu::Event:
        return FPopEvent;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Master password

bool TActionsForm::SecurityOn() const
{
    return FCtx.ConfigRecord().INNER_CFG.SEC_ENABLE;
}

// AForceSet offers to create a user password when none is stored; AAllowMaster also accepts the
// maintenance password; false means the operator cancelled and the command must not run.
bool TActionsForm::Login(bool AForceSet, bool AAllowMaster)
{
    if (!SecurityOn())
        return true;
    ICustomDataBaseModule *repo = FCtx.Repository();
    T128BitDigest finger = repo->GetPassFinger(PassFinger::UserLevel);
    if (AForceSet && finger.IsZero()) {
        TPassForm set(FCtx.CommandParent());
        set.SetCancelCaption(QStringLiteral("Cancel"));
        // FLoginsAsked counts each password dialog shown, which lets ConfirmRunning tell whether
        // the operator has just been asked.
        ++FLoginsAsked;
        if (ExecDialog(&set) != QDialog::Accepted)
            return false;
        const QString pass = set.Password();
        // An empty new password stores nothing, so the digest stays zero and the check below lets
        // the command through.
        if (!pass.isEmpty()) {
            finger = PassFinger::User(pass);
            repo->StorePassFinger(PassFinger::UserLevel, finger);
        }
    }
    if (finger.IsZero())
        return true;
    // Example: last login at 10:00 with expiry at 10:15 lets a command at 10:05 through; a clock
    // moved back to 09:50 fails the second test and asks again.
    const QDateTime now = Now();
    // A clock set back before the last login ends the grace period.
    if (now < FLoginExpire && now > FLastLogin)
        return true;

    TPassForm1 login(FClock, FCtx.CommandParent());
    ++FLoginsAsked;
    // The dialog comes back after every wrong password and ends only on a match or a cancel.
    for (;;) {
        login.edPass->clear();
        if (ExecDialog(&login) != QDialog::Accepted)
            return false;
        // Both digests are read again on every attempt, so a wrong try is checked against what the
        // repository holds at that moment.
        const T128BitDigest user = repo->GetPassFinger(PassFinger::UserLevel);
        const T128BitDigest master = repo->GetPassFinger(PassFinger::MaintenanceLevel);
        const QString text = login.Password();
        bool matched = false;
        if (PassFinger::Matches(user, PassFinger::User(text))) {
            FLoginExpire = login.ExtendLogin();
            FLastLogin = Now();
            matched = true;
        }
        // A maintenance match sets the expiry to the login time itself, so it grants no grace
        // period; when both passwords match, this branch runs last and wins.
        if (AAllowMaster && PassFinger::Matches(master, PassFinger::Maintenance(text))) {
            FLoginExpire = Now();
            FLastLogin = FLoginExpire;
            matched = true;
        }
        if (matched)
            return true;
    }
}

// True only with a repository, security switched on, the skip flag not set and no user password
// stored.
bool TActionsForm::FirstPasswordDue() const
{
    const TConfigData &cfg = FCtx.ConfigRecord();
    ICustomDataBaseModule *repo = FCtx.Repository();
    return repo && cfg.INNER_CFG.SEC_ENABLE && !cfg.PASS_SKIP
           && repo->GetPassFinger(PassFinger::UserLevel).IsZero();
}

void TActionsForm::AskFirstPassword()
{
    // "Skip" stores nothing, so the question comes again at the next start.
    TPassForm set(FCtx.CommandParent());
    // Run through Guarded directly rather than RunCommand, so a database refusal is reported the
    // usual way but no UpdateActions follows.
    if (ExecDialog(&set) == QDialog::Accepted && !set.Password().isEmpty())
        Guarded(QStringLiteral("Set Password"), [&] {
            FCtx.Repository()->StorePassFinger(PassFinger::UserLevel, PassFinger::User(set.Password()));
        });
}

// An idle scheduler closes without questions; otherwise the password is asked without offering to
// set one and without the maintenance password, and then the stop is confirmed.
bool TActionsForm::CanClose()
{
    if (FCtx.SchedulerState() == essIdle)
        return true;
    const int asked = FLoginsAsked;
    return Login(false, false) && ConfirmRunning(asked, EXIT_RUNNING);
}

bool TActionsForm::ConfirmRunning(int ALoginsBefore, const QString &AQuestion)
{
    // The stop cuts the running events short; without a password nothing else would ask first.
    if (FLoginsAsked != ALoginsBefore)
        return true;
    // Reached only when Login showed no dialog (security off, no password, or grace period), so an
    // entered password counts as the confirmation; No is the default button.
    return ShowMessage(FCtx.CommandParent(), QMessageBox::Question, AQuestion, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) == QMessageBox::Yes;
}

// ---------------------------------------------------------------------------------------------
// Group commands

bool TActionsForm::Confirm(const QString &ATitle, const QString &AQuestion)
{
    // The title becomes the first line with a question mark, for example "Remove Group?", and Ok
    // is the default button.
    return ShowMessage(FCtx.CommandParent(), QMessageBox::Question, ATitle + QStringLiteral("?\r\n") + AQuestion,
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

namespace {

// The list holds the repository's own pointers, in the repository's order; nothing is copied.
QList<TGroupDescriptor *> AllGroups(const ICustomDataBaseModule &ARepository)
{
    QList<TGroupDescriptor *> list;
    for (int i = 0; i < ARepository.GetGroupCount(); ++i)
        list.append(ARepository.GetGroup(i));
    return list;
}

} // namespace

void TActionsForm::GroupNew()
{
    if (!Login(true, false))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    QList<TGroupDescriptor *> groups = AllGroups(*repo);
    TEditGroupForm dlg(FCtx.CommandParent());
    dlg.SetEditMode(demNew);
    dlg.SetEditContext(1, &groups);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    // The group stays owned here until AddGroup returns, so an EDbError thrown by AddGroup deletes
    // it on the way out of this method.
    auto g = std::make_unique<TGroupDescriptor>();
    g->Name = dlg.GroupName();
    g->Enabled = dlg.GroupEnabled();
    repo->AddGroup(g.get());
    g.release(); // the repository's now
}

void TActionsForm::GroupEdit()
{
    TGroupDescriptor *g = FCtx.SelectedGroup();
    if (!g || !Login(true, false))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    QList<TGroupDescriptor *> groups = AllGroups(*repo);
    TEditGroupForm dlg(FCtx.CommandParent());
    // The list of all groups is handed over in new mode first, then edit mode is set with the
    // group itself, so the dialog gets both before it runs.
    dlg.SetEditMode(demNew);
    dlg.SetEditContext(1, &groups);
    dlg.SetEditMode(demEdit);
    dlg.SetEditContext(-1, g);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    // The selected group pointer is kept across the modal dialog and passed to ChangeGroup
    // together with the dialog's name and flag.
    repo->ChangeGroup(g, dlg.GroupName(), dlg.GroupEnabled());
}

void TActionsForm::GroupEnableDisable()
{
    TGroupDescriptor *g = FCtx.SelectedGroup();
    if (!g || !Login(true, false))
        return;
    // Keeps the name and flips only the enabled flag.
    FCtx.Repository()->ChangeGroup(g, g->Name, !g->Enabled);
}

void TActionsForm::GroupDel()
{
    TGroupDescriptor *g = FCtx.SelectedGroup();
    if (!g || !Login(true, false))
        return;
    const ICustomDataBaseModule *repo = FCtx.Repository();
    int events = 0;
    // Counts the events whose GID equals the group's ID, so the question can say how many events
    // the removal takes along.
    for (int i = 0; i < repo->GetEventCount(); ++i)
        if (const TEventEntry *e = repo->GetEvent(i); e && e->GID() == qint32(g->ID))
            ++events;
    // A group without a name is shown by its ID, for example "Group7" for ID 7.
    const QString name = g->Name.isEmpty() ? QStringLiteral("Group") + QString::number(g->ID) : g->Name;
    if (!Confirm(QStringLiteral("Remove Group"),
                 ARE_YOU_SURE + QStringLiteral("\r\n\r\n\"%1\" goes with its %2 device(s) and %3 event(s).")
                                    .arg(name)
                                    .arg(repo->FindDevices(g->ID).size())
                                    .arg(events)))
        return;
    FCtx.Repository()->RemoveGroup(g);
}

TGroupDescriptor *TActionsForm::SiblingGroup(bool AUp) const
{
    const ICustomDataBaseModule *repo = FCtx.Repository();
    TGroupDescriptor *g = FCtx.SelectedGroup();
    // A linear search for the selected group; the neighbour at the index before or after comes
    // from GetGroup, and a missing repository, selection or match gives null.
    for (int i = 0; repo && g && i < repo->GetGroupCount(); ++i)
        if (repo->GetGroup(i) == g)
            return repo->GetGroup(AUp ? i - 1 : i + 1);
    return nullptr;
}

TDevicePhysicalDescriptor *TActionsForm::SiblingDevice(bool AUp) const
{
    const ICustomDataBaseModule *repo = FCtx.Repository();
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!repo || !d)
        return nullptr;
    // Siblings are the devices of the same group in the order FindDevices returns; example: the
    // first device moving up gives j = -1 and so null, and a device not in the list gives i = -1
    // and so null.
    const QList<TDevicePhysicalDescriptor *> siblings = repo->FindDevices(d->GROUPID);
    const qsizetype i = siblings.indexOf(d);
    const qsizetype j = AUp ? i - 1 : i + 1;
    return i >= 0 && j >= 0 && j < siblings.size() ? siblings.at(j) : nullptr;
}

void TActionsForm::Move(bool AUp)
{
    // The level is checked before Login, so no password is asked for a selection that cannot move.
    const int level = FCtx.SelectedNodeLevel();
    if (level != nlGroup && level != nlDevice)
        return;
    if (!Login(true, false))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    if (level == nlGroup) {
        TGroupDescriptor *g = FCtx.SelectedGroup();
        // The neighbour is looked up after the password dialog, against the selection and the
        // records as they are when the change runs.
        TGroupDescriptor *other = SiblingGroup(AUp);
        if (!g || !other)
            return;
        repo->ExchangeGroup(g, other);
    } else {
        TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
        TDevicePhysicalDescriptor *other = SiblingDevice(AUp);
        if (!d || !other)
            return;
        repo->ExchangeDeviceRecords(d, other);
    }
}

void TActionsForm::DeviceEnableDisable()
{
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!d || !Login(true, false))
        return;
    // Starts from the device's current values, so only the enabled flag differs in what
    // ChangeDevice receives.
    TDeviceChange change = TDeviceChange::Of(*d);
    change.Enabled = !d->Enabled;
    FCtx.Repository()->ChangeDevice(d, change);
}

void TActionsForm::EventEnableDisable()
{
    TEventEntry *ev = FCtx.SelectedEvent();
    if (!ev || !Login(true, false))
        return;
    // The new state is the opposite of the event's current one, read through the event itself.
    FCtx.Repository()->EnableEvent(ev, !ev->Enabled());
}

// ---------------------------------------------------------------------------------------------
// Schedule

void TActionsForm::DisableDuplicates()
{
    // DuplicatesToDisable picks which of the found devices to turn off, and they are disabled in
    // one call.
    ICustomDataBaseModule *repo = FCtx.Repository();
    QList<TDevicePhysicalDescriptor *> dups;
    FindDuplicateDevices(*repo, &dups, true);
    repo->SetDevicesEnabled(DuplicatesToDisable(*repo, dups), false);
}

void TActionsForm::SchStartStop()
{
    const int asked = FLoginsAsked;
    // The maintenance password is accepted here; asked is read before Login so ConfirmRunning can
    // tell whether Login showed a dialog.
    if (!Login(true, true))
        return;
    if (FCtx.SchedulerState() != essIdle) {
        if (ConfirmRunning(asked, STOP_RUNNING))
            StopSchedule();
        return;
    }
    QList<TDevicePhysicalDescriptor *> dups;
    // When duplicates are found and the operator cancels, the schedule does not start; the second
    // question only decides whether the duplicates are disabled first.
    if (FindDuplicateDevices(*FCtx.Repository(), &dups, true) > 0
        && ShowMessage(FCtx.CommandParent(), QMessageBox::Question,
                       DUPS_FOUND + QStringLiteral("\r\nContinue?\r\n\r\n") +
                           DuplicateDeviceLines(*FCtx.Repository(), dups).join(QStringLiteral("\r\n")),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
               != QMessageBox::Ok) {
        if (ShowMessage(FCtx.CommandParent(), QMessageBox::Question, QStringLiteral("Disable duplicated Devices?"),
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
            == QMessageBox::Ok)
            DisableDuplicates();
        return;
    }
    // The schedule page is shown before the start.
    FCtx.ShowPage(mpSchedule);
    FCtx.SchedulerStart();
}

void TActionsForm::StopSchedule()
{
    FCtx.ShowPage(mpSchedule);
    FCtx.SchedulerStop();
    // A scheduler that turns idle during SchedulerStop needs no dialog; otherwise exec blocks in a
    // modal loop until SchedulerStateChanged calls Finish through FStopProgress.
    if (FCtx.SchedulerState() != essIdle) {
        // Closed by SchedulerStateChanged when the scheduler reports idle, however long it takes.
        TProgressForm progress(QStringLiteral("Stopping Schedule..."), FCtx.CommandParent());
        progress.setWindowTitle(QStringLiteral("Stopping Schedule..."));
        FStopProgress = &progress;
        progress.exec();
        // FStopProgress points at this stack object only while exec runs, so it has to be cleared
        // before the object goes away.
        FStopProgress = nullptr;
    }
    UpdateActions();
}

void TActionsForm::SchAutoStart()
{
    // Runs only while idle, and with no password and no question: duplicates are disabled quietly
    // before the start.
    if (FCtx.SchedulerState() != essIdle)
        return;
    DisableDuplicates();
    FCtx.ShowPage(mpSchedule);
    FCtx.SchedulerStart();
    UpdateActions();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TActionsForm::Settings()
{
    // Never forces a new password, and the maintenance password is accepted.
    if (!Login(false, true))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    TSettingsForm dlg(FClock, FCtx.CommandParent());
    // The dialog gets both stored digests as they are now.
    dlg.passFinger = repo->GetPassFinger(PassFinger::UserLevel);
    dlg.mpassFinger = repo->GetPassFinger(PassFinger::MaintenanceLevel);
    dlg.PopulateSettings(FCtx.ConfigRecord());
    dlg.SetPage(0);
    if (ExecDialog(&dlg) == QDialog::Accepted) {
        TConfigData next = FCtx.ConfigRecord();
        dlg.CollectSettings(next);
        const QString pass = dlg.NewPassword();
        std::optional<T128BitDigest> finger;
        // An empty new-password field gives no digest, so StoreSettings gets an empty optional.
        if (!pass.isEmpty())
            finger = PassFinger::User(pass);
        // Stored first; a refusal leaves the record as it was and is reported like any command's.
        if (!FCtx.StoreSettings(next, finger)) {
            const QString text = QStringLiteral("Settings: the settings file could not be written. The password and "
                                                "the security switch are saved; every other setting stays as it was.");
            FCtx.LogMain(text);
            ShowError(FCtx.CommandParent(), text);
        }
    }
    // Runs whether the dialog was accepted or cancelled, so the program always goes on with the
    // settings record as it is after the store.
    FCtx.ApplySettings();
    UpdateActions();
}
