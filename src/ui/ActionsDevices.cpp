// The device commands of the command module.

#include "ui/Actions.h"

#include "_conn/dev.h"
#include "app/GuiDialogs.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "station/DeviceCommandSupport.h"
#include "ui/Device_Form.h"
#include "ui/EditDevice.h"

namespace {

QList<TGroupDescriptor *> GroupList(const ICustomDataBaseModule &ARepository)
{
    QList<TGroupDescriptor *> list;
    for (int i = 0; i < ARepository.GetGroupCount(); ++i)
        list.append(ARepository.GetGroup(i));
    return list;
}

// Fills the dialog the way every device command does: all groups first, then the device (if any).
void PrepareDialog(TEditDeviceForm &ADialog, QList<TGroupDescriptor *> &AGroups, TDevicePhysicalDescriptor *ADevice)
{
    ADialog.SetEditMode(demNew);
    ADialog.SetEditContext(1, &AGroups);
    if (ADevice) {
        ADialog.SetEditMode(demEdit);
        ADialog.SetEditContext(-1, ADevice);
    }
}

} // namespace

TGroupDescriptor *TActionsForm::DialogGroup(const TEditDeviceForm &ADialog, std::unique_ptr<TGroupDescriptor> &ANew)
{
    if (TGroupDescriptor *g = ADialog.SelectedGroup())
        return g;
    ANew = std::make_unique<TGroupDescriptor>();
    ANew->Name = ADialog.GroupText().left(64);
    ANew->Enabled = true;
    return ANew.get();
}

void TActionsForm::AddDeviceFromDialog(const TEditDeviceForm &ADialog, const TDevicePhysicalDescriptor *ASource)
{
    ICustomDataBaseModule *repo = FCtx.Repository();
    std::unique_ptr<TGroupDescriptor> newGroup;
    TGroupDescriptor *g = DialogGroup(ADialog, newGroup);
    auto d = std::make_unique<TDevicePhysicalDescriptor>();
    d->GROUPID = g->ID;
    d->IP = ADialog.Address();
    d->Port = ADialog.Port();
    d->Enabled = ADialog.DeviceEnabled();
    d->DConfig = std::make_unique<TDevConfig>();
    if (ASource && ASource->DConfig)
        CopyCloneConfig(*ASource->DConfig, *d->DConfig);
    // Stored with its configuration (and a typed group with it); the announcement gives it its
    // device object and tree node.
    repo->AddDeviceRecord(d.get(), newGroup.get());
    newGroup.release();
    TDevicePhysicalDescriptor *added = d.release();
    FCtx.TestDevice(added);
}

void TActionsForm::DeviceNew()
{
    if (!Login(true, false))
        return;
    QList<TGroupDescriptor *> groups = GroupList(*FCtx.Repository());
    TEditDeviceForm dlg(FCtx.CommandParent());
    PrepareDialog(dlg, groups, nullptr);
    dlg.SelectGroup(FCtx.SelectedNodeLevel() == nlGroup || FCtx.SelectedNodeLevel() == nlDevice ? FCtx.SelectedGroup()
                                                                                                : nullptr);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    AddDeviceFromDialog(dlg, nullptr);
}

void TActionsForm::DeviceClone()
{
    TDevicePhysicalDescriptor *src = FCtx.SelectedDevice();
    if (!src || !Login(true, false))
        return;
    QList<TGroupDescriptor *> groups = GroupList(*FCtx.Repository());
    TEditDeviceForm dlg(FCtx.CommandParent());
    PrepareDialog(dlg, groups, src);
    dlg.SetEditMode(demNew);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    AddDeviceFromDialog(dlg, src);
}

bool TActionsForm::ConfirmLoneEvents(const QList<TEventEntry *> &ALone)
{
    return ALone.isEmpty() ||
           Confirm(QStringLiteral("Some Events has this Device as Target. They will be disabled, because will remain "
                                  "with NO Targets."),
                   QStringLiteral("Proceed?"));
}

void TActionsForm::DeviceEdit()
{
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!d || !Login(true, false))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    QList<TGroupDescriptor *> groups = GroupList(*repo);
    TEditDeviceForm dlg(FCtx.CommandParent());
    PrepareDialog(dlg, groups, d);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    const bool addressChanged = DeviceAddressChanged(*d, dlg.Address(), dlg.Port());
    std::unique_ptr<TGroupDescriptor> newGroup;
    TGroupDescriptor *g = DialogGroup(dlg, newGroup);
    TDeviceChange change;
    change.GroupID = g->ID;
    change.IP = dlg.Address();
    change.Port = dlg.Port();
    change.Enabled = dlg.DeviceEnabled();
    // Another address may be another encoder: nothing known about the old one still holds.
    change.ResetConfig = addressChanged;
    if (newGroup || g->ID != d->GROUPID) {
        const QList<TEventEntry *> lone = EventsTargetingOnly(*repo, qint32(d->ID));
        if (!ConfirmLoneEvents(lone))
            return; // nothing stored, a typed group included
        change.DetachTargets = true;
        change.DisableEvents = EventIDs(lone);
    }
    repo->ChangeDevice(d, change, newGroup.get());
    newGroup.release();
    if (addressChanged)
        FCtx.TestDevice(d);
}

void TActionsForm::DeviceDel()
{
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!d || !Login(true, false))
        return;
    if (!Confirm(QStringLiteral("Remove Device"), QStringLiteral("Are You Sure?")))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    const QList<TEventEntry *> lone = EventsTargetingOnly(*repo, qint32(d->ID));
    if (!ConfirmLoneEvents(lone))
        return;
    // Stored first: the announcement then takes the device object out of the manager, which ends its
    // link, and its node out of the tree. A refused removal leaves the link to the schedule.
    repo->RemoveDeviceRecord(d, EventIDs(lone));
}

void TActionsForm::DeviceInspect()
{
    if (TDevicePhysicalDescriptor *d = FCtx.SelectedDevice())
        FCtx.TestDevice(d);
}

void TActionsForm::DeviceInspectLogin()
{
    if (FCtx.SelectedDevice() && Login(true, false))
        DeviceInspect();
}

void TActionsForm::DeviceSetup()
{
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!d || !d->DevRef || !Login(true, false))
        return;
    // The window stores what it changes; the tree follows the repository's announcement.
    if (auto *form = dynamic_cast<TDeviceForm *>(d->DevRef->Form()))
        form->ShowModal();
}
