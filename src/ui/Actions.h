#pragma once

#include "data/GroupExchange.h"
#include "data/RepositoryNotifier.h"
#include "ui/CommandContext.h"
#include "ui/CustomEditForm.h"
#include "ui/ProgressForm.h"
#include "ui/ViewCommands.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class TEditEventForm;

// The command module: every command that changes groups, devices and events, starts or stops the
// schedule or opens the settings, with its menus, tool bar and pop-up menus, and the master
// password gate. Availability is worked out again whenever something it depends on changes (page,
// selection, schedule state, an enabled flag), never from an idle loop.
class TActionsForm : public QWidget, public IViewCommands
{
    Q_OBJECT

public:
    using TClock = std::function<QDateTime()>;

    // AClock: now (null: the system clock). The menus go into AMenuBar when given.
    TActionsForm(ICommandContext &AContext, QWidget *AParent = nullptr, TClock AClock = {});
    ~TActionsForm() override;

    // Fills a menu bar with the module's menus, in their order.
    void BuildMenuBar(QMenuBar *AMenuBar);
    QToolBar *ToolBar() const { return FToolBar; }
    QAction *Action(const QString &AName) const;
    QList<QAction *> Actions() const { return FAll; }

    // IViewCommands
    void RunViewCommand(TViewCommand ACommand) override;
    QMenu *ViewMenu(TViewMenu AMenu) override;
    void ViewStateChanged() override;

    // The scheduler reported; availability follows its state, and a stop in progress ends here.
    void SchedulerStateChanged();
    // Works out every action's availability and toggling caption.
    void UpdateActions();
    // Availability follows every stored change the repository announces.
    void FollowRepository(TRepositoryNotifier *ANotifier);

    // The box and MAIN.log line of a command the database refused; AUnknown: it may be stored, the
    // database could not be read back to tell.
    static QString FailureText(const QString &AOperation, const QString &AReason, bool AUnknown = false);
    // Every change outside the menu's commands (the first password, a device window's button) goes
    // through the commands' boundary: a refusal is that box and line, and the program goes on.
    // False: refused.
    bool Guarded(const QString &AOperation, const std::function<void()> &AChange);

    // The gate. ForceSet: ask for a first password when none is set. AllowMaster: accept the
    // maintenance password too.
    bool Login(bool AForceSet, bool AAllowMaster);
    QDateTime LastLogin() const { return FLastLogin; }
    QDateTime LoginExpire() const { return FLoginExpire; }

    // Starts the schedule without questions, disabling duplicate devices (start-up).
    void SchAutoStart();
    // The first-use password question of the start-up: due while security is on, no password is set
    // and the operator has not chosen to skip it for good.
    bool FirstPasswordDue() const;
    void AskFirstPassword();
    // The close guard: true when the window may close.
    bool CanClose();

    // Commands.
    void GroupNew();
    void GroupEdit();
    void GroupEnableDisable();
    void GroupDel();
    void GroupExport();
    void GroupImport();
    void MoveUp() { Move(true); }
    void MoveDown() { Move(false); }
    void DeviceEnableDisable();
    void DeviceNew();
    void DeviceEdit();
    void DeviceDel();
    void DeviceInspect();
    void DeviceInspectLogin();
    void DeviceSetup();
    void DeviceClone();
    void EventEnableDisable();
    void EventNew();
    void EventEdit();
    void EventClone();
    void EventDel();
    void SchStartStop();
    void Settings();

    // The stop's progress window while it is open (tests).
    TProgressForm *StopProgress() const { return FStopProgress; }

private:
    QAction *NewAction(const QString &AName, const QString &ACaption, void (TActionsForm::*ASlot)());
    // Every command runs here: a database error ends it with one message instead of ending the
    // program, and availability is worked out again afterwards.
    void RunCommand(QAction *AAction, void (TActionsForm::*ASlot)());
    void ReportFailure(const QString &AOperation, const QString &AReason, bool AUnknown = false);
    void SetCaption(QAction *AAction, const QString &ACaption);
    void BuildMenus();
    void UpdateGroupActions(bool AStopped);
    void UpdateMoveActions(bool AStopped);
    void UpdateDeviceActions(bool AStopped);
    void UpdateEventActions(bool AStopped);
    void UpdateStartStop();
    void ExplainDisabled(bool AStopped);
    void Move(bool AUp);
    // What the group file exchange asks of the main window.
    GroupExchange::TGroupExchangeViews ExchangeViews();
    // The group or device next to the selected node in the repository's order (null: none).
    TGroupDescriptor *SiblingGroup(bool AUp) const;
    TDevicePhysicalDescriptor *SiblingDevice(bool AUp) const;
    bool Confirm(const QString &ATitle, const QString &AQuestion);
    std::unique_ptr<TEditEventForm> NewEventForm(TFormEditMode AMode, TEventEntry *AEvent);
    void InsertEvent(TEditEventForm &AForm);
    void EventShown(const TEventEntry *AEvent, TGroupDescriptor *AGroup);
    // The group a device dialog names: the picked one, or (ANew) a new one made from the typed
    // text, which the repository stores in the device's own transaction.
    static TGroupDescriptor *DialogGroup(const class TEditDeviceForm &ADialog,
                                         std::unique_ptr<TGroupDescriptor> &ANew);
    // New and Clone: a device record from the dialog, its device, stored, then inspected. ASource:
    // the device a clone copies its defaults and window placement from.
    void AddDeviceFromDialog(const class TEditDeviceForm &ADialog, const TDevicePhysicalDescriptor *ASource);
    // Asks before events lose their only target (true: go on).
    bool ConfirmLoneEvents(const QList<TEventEntry *> &ALone);
    void DisableDuplicates();
    void StopSchedule();
    // Yes/No while the schedule runs, unless the password gate just asked (it is the question then).
    bool ConfirmRunning(int ALoginsBefore, const QString &AQuestion);
    bool SecurityOn() const;
    QDateTime Now() const;

    ICommandContext &FCtx;
    TClock FClock;
    QDateTime FLastLogin;
    QDateTime FLoginExpire;
    QList<QAction *> FAll;
    QPointer<TRepositoryNotifier> FNotifier;
    QToolBar *FToolBar = nullptr;
    QMenu *FMenuGroup = nullptr;
    QMenu *FMenuDevice = nullptr;
    QMenu *FMenuSchedule = nullptr;
    QMenu *FPopGroup = nullptr;
    QMenu *FPopDevice = nullptr;
    QMenu *FPopEvent = nullptr;
    QPointer<TProgressForm> FStopProgress;
    bool FLastIdle = true;
    int FLoginsAsked = 0; // password dialogs shown by Login

public:
    QAction *_ac_GroupNew = nullptr;
    QAction *_ac_GroupEdit = nullptr;
    QAction *_ac_GroupEnableDisable = nullptr;
    QAction *_ac_GroupDel = nullptr;
    QAction *_ac_GroupExport = nullptr;
    QAction *_ac_GroupImport = nullptr;
    QAction *_ac_MoveUp = nullptr;
    QAction *_ac_MoveDown = nullptr;
    QAction *_ac_DeviceNew = nullptr;
    QAction *_ac_DeviceEdit = nullptr;
    QAction *_ac_DeviceEnableDisable = nullptr;
    QAction *_ac_DeviceDel = nullptr;
    QAction *_ac_DeviceInspect = nullptr;
    QAction *_ac_DeviceInspectLogin = nullptr;
    QAction *_ac_DeviceSetup = nullptr;
    QAction *_ac_DeviceClone = nullptr;
    QAction *_ac_EventNew = nullptr;
    QAction *_ac_EventEdit = nullptr;
    QAction *_ac_EventEnableDisable = nullptr;
    QAction *_ac_EventDel = nullptr;
    QAction *_ac_EventClone = nullptr;
    QAction *_ac_SchStartStop = nullptr;
    QAction *_ac_Settings = nullptr;
    QAction *_ac_About = nullptr;
    QAction *_ac_Help = nullptr;
    QAction *_ac_Exit = nullptr;
    QAction *_ac_Restore = nullptr;
};
