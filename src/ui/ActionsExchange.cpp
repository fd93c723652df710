// "Export Group" and "Import Group" of the command module: the gate, the stopped schedule and the
// selection here; the file format and the repository work in GroupExchange.

#include "ui/Actions.h"

#include "app/GuiDialogs.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "data/GroupExchange.h"
#include "ui/EditGroup.h"
#include "ui/GuiGroupFileDialog.h"

namespace {

// An exact name clash: the group dialog asks for a new name that no group carries, case ignored.
class TEditGroupNameClash : public GroupExchange::IGroupNameClash
{
public:
    explicit TEditGroupNameClash(QWidget *AParent) : FParent(AParent) {}

    std::optional<GroupExchange::TGroupNameChoice> ResolveNameClash(const QString &,
                                                                     const QList<TGroupDescriptor *> &AGroups) override
    {
        QList<TGroupDescriptor *> groups = AGroups;
        TEditGroupForm dlg(FParent);
        dlg.SetEditMode(demNew);
        dlg.SetEditContext(1, &groups);
        if (ExecDialog(&dlg) != QDialog::Accepted)
            return std::nullopt;
        return GroupExchange::TGroupNameChoice{dlg.GroupName(), dlg.GroupEnabled()};
    }

private:
    QWidget *FParent;
};

} // namespace

GroupExchange::TGroupExchangeViews TActionsForm::ExchangeViews()
{
    GroupExchange::TGroupExchangeViews views;
    views.ShowError = [this](const QString &AText) {
        FCtx.LogMain(QString(AText).replace(u'\n', u' '));
        ShowError(FCtx.CommandParent(), AText);
    };
    return views;
}

void TActionsForm::GroupExport()
{
    if (FCtx.SchedulerState() != essIdle || FCtx.SelectedNodeLevel() == nlNone || !Login(true, false))
        return;
    // The group of the selected node, whatever its level.
    const TGroupDescriptor *group = FCtx.SelectedGroup();
    ICustomDataBaseModule *repo = FCtx.Repository();
    if (!group || !repo)
        return;
    TGuiGroupFileDialog files(FCtx.CommandParent());
    GroupExchange::ExportGroup(*repo, group, files, ExchangeViews(), Now());
}

void TActionsForm::GroupImport()
{
    if (FCtx.SchedulerState() != essIdle || !Login(true, false))
        return;
    ICustomDataBaseModule *repo = FCtx.Repository();
    TEventScheduler *events = FCtx.EventList();
    if (!repo || !events)
        return;
    TGuiGroupFileDialog files(FCtx.CommandParent());
    TEditGroupNameClash clash(FCtx.CommandParent());
    GroupExchange::ImportGroup(*repo, *events, files, clash, ExchangeViews());
}
