// The event commands of the command module: New, Edit, Clone and Remove. Each
// change is stored at once, then the day view is rebuilt and the status view
// cleared.

#include "ui/Actions.h"

#include "app/GuiDialogs.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "ui/EditEvent.h"

#include <QLocale>

#include <memory>

namespace {
constexpr int NoRowStopMinute = 15;
constexpr int GroupNameMax = 64;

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

TGroupDescriptor *TActionsForm::EventGroup(const TEditEventForm &AForm)
{
    if (TGroupDescriptor *g = AForm.SelectedGroup())
        return g;
    auto *g = new TGroupDescriptor;
    g->Name = AForm.GroupText().left(GroupNameMax);
    g->Enabled = true;
    FCtx.Repository()->AddGroup(g);
    FCtx.AddGroup(g);
    FCtx.FillGroups();
    return g;
}

void TActionsForm::EventShown(const TEventEntry *AEvent, TGroupDescriptor *AGroup)
{
    FCtx.SetSelectorGroup(AGroup);
    FCtx.SetSelectedDay(AEvent->Day());
    FCtx.FixTimes();
    FCtx.FixScheduler();
    UpdateActions();
}

// The dialog's event goes into the list and the repository, then gets its
// targets.
void TActionsForm::InsertEvent(TEditEventForm &AForm)
{
    TGroupDescriptor *group = EventGroup(AForm);
    TEventEntry *ev = FCtx.EventList()->AddEvent();
    AForm.CollectEvent(ev, group);
    ICustomDataBaseModule *repo = FCtx.Repository();
    repo->AddEvent(ev);
    // Targets name the event by its ID, which the insert has just given it.
    AForm.FixEventTargets(ev);
    repo->StoreEvent(ev);
    EventShown(ev, group);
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
    ICustomDataBaseModule *repo = FCtx.Repository();
    TGroupDescriptor *group = EventGroup(*form);
    if (ev->GID() < 0 || ev->GID() != qint32(group->ID)) {
        // Devices of the old group cannot be targets in the new one.
        const QList<TEventTarget *> old = ev->Targets();
        for (TEventTarget *t : old)
            repo->RemoveTarget(t);
    }
    form->CollectEvent(ev, group);
    form->FixEventTargets(ev);
    repo->StoreEvent(ev);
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
    // Like every other removal, and Delete on the day view is one key away.
    const auto hhmm = [](double ATime) { return QTime(0, 0).addSecs(EventTime::SecondOfDay(ATime)).toString(u"HH:mm"); };
    if (!Confirm(QStringLiteral("Remove Event"), QStringLiteral("Are You Sure?\r\n\r\n") +
                                                     QLocale().dayName(ev->Day() + 1, QLocale::LongFormat) +
                                                     QStringLiteral(" ") + hhmm(ev->StartTime()) +
                                                     QStringLiteral("-") + hhmm(ev->StopTime())))
        return;
    FCtx.FixScheduler();
    FCtx.Repository()->RemoveEvent(ev);
    // Destroying the event takes it out of the list.
    FCtx.FreeEvent(ev);
    // The rebuilt day view reports its new selection; the old row's event is gone.
    FCtx.FixTimes();
}
