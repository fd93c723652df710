// The device commands of the command module.

#include "ui/Actions.h"

#include "_conn/dev.h"
#include "app/GuiDialogs.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "ui/DeviceCommandSupport.h"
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

TGroupDescriptor *TActionsForm::DialogGroup(const TEditDeviceForm &ADialog)
{
    if (TGroupDescriptor *g = ADialog.SelectedGroup())
        return g;
    auto *g = new TGroupDescriptor;
    g->Name = ADialog.GroupText();
    g->Enabled = true;
    FCtx.Repository()->AddGroup(g);
    FCtx.AddGroup(g);
    FCtx.FillGroups();
    return g;
}

void TActionsForm::AddDeviceFromDialog(const TEditDeviceForm &ADialog, const TDevicePhysicalDescriptor *ASource)
{
    ICustomDataBaseModule *repo = FCtx.Repository();
    TGroupDescriptor *g = DialogGroup(ADialog);
    auto *d = new TDevicePhysicalDescriptor;
    d->GROUPID = g->ID;
    d->IP = ADialog.Address();
    d->Port = ADialog.Port();
    d->Enabled = ADialog.DeviceEnabled();
    d->DConfig = std::make_unique<TDevConfig>();
    if (ASource && ASource->DConfig)
        CopyCloneConfig(*ASource->DConfig, *d->DConfig);
    TCustomDevice *dev = FCtx.AddDevice(d);
    if (!dev) {
        delete d; // no device object: nothing refers to the record
        return;
    }
    repo->AddDevice(dev); // assigns the ID
    d->DConfig->SetID(qint32(d->ID));
    repo->StoreDevice(d);
    FCtx.TestDevice(d);
    FCtx.UpdateDeviceNode(d);
    FCtx.FixScheduler();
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
    UpdateActions();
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
    UpdateActions();
}

bool TActionsForm::DetachFromEvents(TDevicePhysicalDescriptor *ADevice)
{
    ICustomDataBaseModule *repo = FCtx.Repository();
    const QList<TEventEntry *> lone = EventsTargetingOnly(*repo, qint32(ADevice->ID));
    if (!lone.isEmpty() &&
        !Confirm(QStringLiteral("Some Events has this Device as Target. They will be disabled, because will remain "
                                "with NO Targets."),
                 QStringLiteral("Proceed?")))
        return false;
    DetachDeviceFromEvents(*repo, qint32(ADevice->ID), lone);
    return true;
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
    TGroupDescriptor *g = DialogGroup(dlg);
    if (g->ID != d->GROUPID && !DetachFromEvents(d))
        return; // a group made from the typed text stays
    d->GROUPID = g->ID;
    d->IP = dlg.Address();
    d->Port = dlg.Port();
    d->Enabled = dlg.DeviceEnabled();
    if (addressChanged && d->DConfig) {
        // Another address may be another encoder: nothing known about the old one still holds.
        d->DConfig->Defaults(-1);
        if (auto *form = d->DevRef ? dynamic_cast<TDeviceForm *>(d->DevRef->Form()) : nullptr)
            form->Refresh();
    }
    repo->StoreDevice(d);
    FCtx.UpdateDeviceNode(d);
    if (addressChanged) {
        FCtx.TestDevice(d);
        FCtx.UpdateDeviceNode(d);
    }
    FCtx.FixScheduler();
    UpdateActions();
}

void TActionsForm::DeviceDel()
{
    TDevicePhysicalDescriptor *d = FCtx.SelectedDevice();
    if (!d || !Login(true, false))
        return;
    if (!Confirm(QStringLiteral("Remove Device"), QStringLiteral("Are You Sure?")))
        return;
    if (!DetachFromEvents(d))
        return;
    if (TCustomDevice *dev = d->DevRef; dev && dev->Connected()) {
        dev->Disconnect();
        dev->SetConfig(d);
    }
    FCtx.FixScheduler();
    FCtx.RemoveDevice(d);
    UpdateActions();
}

void TActionsForm::DeviceInspect()
{
    if (TDevicePhysicalDescriptor *d = FCtx.SelectedDevice()) {
        FCtx.TestDevice(d);
        FCtx.UpdateDeviceNode(d);
    }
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
    if (auto *form = dynamic_cast<TDeviceForm *>(d->DevRef->Form()))
        form->ShowModal();
    FCtx.UpdateDeviceNode(d);
}
