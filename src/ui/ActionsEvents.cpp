// The event commands of the command module: New, Edit, Clone and Remove. Each
// change is one repository operation; the day view and the status view follow
// its announcement.

#include "ui/Actions.h"

#include "app/GuiDialogs.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "station/DateTimeFormat.h"
#include "ui/EditEvent.h"

#include <QLocale>

#include <memory>

namespace {
constexpr int NoRowStopMinute = 15;

int MinuteOfDay(const QTime &ATime)
{
    return ATime.isValid() ? ATime.hour() * 60 + ATime.minute() : 0;
}
} // namespace

std::unique_ptr<TEditEventForm> TActionsForm::NewEventForm(TFormEditMode AMode, TEventEntry *AEvent)
{
    ICustomDataBaseModule *repo = FCtx.Repository();
    auto form = std::make_unique<TEditEventForm>(*repo, FCtx.CommandParent());
    QList<TGroupDescriptor *> groups;
    for (int i = 0; i < repo->GetGroupCount(); ++i)
        groups.append(repo->GetGroup(i));
    form->SetEditMode(AMode);
    form->SetEditContext(TEditEventForm::ctxGroups, &groups);
    form->SetEditContext(TEditEventForm::ctxScheduler, FCtx.EventList());
    if (AEvent)
        form->SetEditContext(TEditEventForm::ctxEvent, AEvent);
    return form;
}

void TActionsForm::EventShown(const TEventEntry *AEvent, TGroupDescriptor *AGroup)
{
    FCtx.SetSelectorGroup(AGroup);
    FCtx.SetSelectedDay(AEvent->Day());
}

namespace {

// The devices the dialog lists as targets.
QList<qint32> DialogTargets(const TEditEventForm &AForm)
{
    return AForm.TargetIDs();
}

} // namespace

// The dialog's event is stored with its targets in one transaction; the
// scheduler's list takes it from the repository's announcement.
void TActionsForm::InsertEvent(TEditEventForm &AForm)
{
    // The dialog accepts only an event of a listed group.
    TGroupDescriptor *group = AForm.SelectedGroup();
    if (!group)
        return;
    auto ev = std::make_unique<TEventEntry>(nullptr, -1);
    AForm.CollectEvent(ev.get(), group);
    FCtx.Repository()->InsertEvent(ev.get(), DialogTargets(AForm));
    TEventEntry *added = ev.release();
    EventShown(added, group);
}

void TActionsForm::EventNew()
{
    if (!Login(true, false))
        return;
    TGroupDescriptor *group = FCtx.SelectorGroup();
    if (!group) {
        ShowMessage(FCtx.CommandParent(), QMessageBox::Warning, QStringLiteral("Please Select Group!"),
                    QMessageBox::Ok);
        return;
    }
    int start = 0;
    int stop = NoRowStopMinute;
    if (FCtx.DayRowSelected()) {
        start = MinuteOfDay(FCtx.SelectedStart());
        stop = MinuteOfDay(FCtx.SelectedStop());
    }
    std::unique_ptr<TEditEventForm> form = NewEventForm(demNew, nullptr);
    form->SelectGroup(group);
    form->SetDay(FCtx.SelectedDay());
    form->SetTimes(start, stop);
    form->OfferGroupDefaults();
    if (ExecDialog(form.get()) != QDialog::Accepted)
        return;
    InsertEvent(*form);
}

void TActionsForm::EventEdit()
{
    TEventEntry *ev = FCtx.SelectedEvent();
    if (!FCtx.DayRowSelected() || !ev) {
        EventNew();
        return;
    }
    if (!Login(true, false))
        return;
    std::unique_ptr<TEditEventForm> form = NewEventForm(demEdit, ev);
    if (ExecDialog(form.get()) != QDialog::Accepted)
        return;
    TGroupDescriptor *group = form->SelectedGroup(); // the dialog accepts only a listed one
    if (!group)
        return;
    // The new values beside the stored ones: the event changes only once they are stored. The
    // targets are those the dialog lists; devices of another group never are.
    TEventEntry values(nullptr, ev->ID());
    values.LoadFromBytes(ev->SaveToBytes());
    form->CollectEvent(&values, group);
    FCtx.Repository()->ChangeEvent(ev, values, DialogTargets(*form));
    EventShown(ev, group);
}

void TActionsForm::EventClone()
{
    TEventEntry *source = FCtx.SelectedEvent();
    if (!source || !Login(true, false))
        return;
    // Filled from the source, then validated as a new event: unchanged, it
    // collides with it.
    std::unique_ptr<TEditEventForm> form = NewEventForm(demEdit, source);
    form->SetEditMode(demNew);
    if (ExecDialog(form.get()) != QDialog::Accepted)
        return;
    InsertEvent(*form);
}

void TActionsForm::EventDel()
{
    TEventEntry *ev = FCtx.SelectedEvent();
    if (!ev || !Login(true, false))
        return;
    // Like every other removal, and Delete on the day view is one key away. The times read as the
    // day view lists them.
    const QString pattern = BuildDateTimeFormat(FCtx.ConfigRecord(), false, true, true);
    if (!Confirm(QStringLiteral("Remove Event"), QStringLiteral("Are You Sure?\r\n\r\n") +
                                                     QLocale().dayName(ev->Day() + 1, QLocale::LongFormat) +
                                                     QStringLiteral(" ") +
                                                     FormatDateTimePattern(pattern, ev->StartTime()) +
                                                     QStringLiteral("-") + FormatDateTimePattern(pattern, ev->StopTime())))
        return;
    FCtx.Repository()->RemoveEvent(ev);
    // Stored: the announcement has taken it out of the scheduler's reach, and its owner's list goes
    // with it.
    delete ev;
}
