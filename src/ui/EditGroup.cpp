/*
 * Builds the group dialog's name field and enabled box, fills them from the edit context, and
 * refuses to close when the typed name repeats another group's name. SetEditContext reads
 * FEditMode, so SetEditMode must be called before it.
 */
#include "ui/EditGroup.h"

#include "config/DeviceRecord.h"
#include "config/RecordInput.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

TEditGroupForm::TEditGroupForm(QWidget *AParent) : TCustomEditForm(AParent)
{
    setObjectName(QStringLiteral("EditGroupForm"));
    auto *form = new QFormLayout(Body());
    edName = new QLineEdit(Body());
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(NameLimit);
    edName->setToolTip(QStringLiteral("Enter Group Name"));
    edName->setPlaceholderText(QStringLiteral("Enter Group Name"));
    auto *label = new QLabel(QStringLiteral("&Name:"), Body());
    label->setBuddy(edName);
    edName->setAccessibleName(QStringLiteral("Name"));
    form->addRow(label, edName);
    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), Body());
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    cbEnabled->setAccessibleName(QStringLiteral("Enabled"));
    form->addRow(QString(), cbEnabled);
    // Starting in demNew sets the window title before any context arrives.
    SetEditMode(demNew);
}

void TEditGroupForm::SetEditMode(TFormEditMode AValue)
{
    TCustomEditForm::SetEditMode(AValue);
    setWindowTitle(AValue == demNew ? QStringLiteral("New Group") : QStringLiteral("Edit Group"));
}

void TEditGroupForm::SetEditContext(int AContextKind, void *AValue)
{
    TCustomEditForm::SetEditContext(AContextKind, AValue);
    if (FEditMode == demNew) {
        // A null context leaves the list empty, so any name passes CloseCheck.
        FGroups = AValue ? *static_cast<QList<TGroupDescriptor *> *>(AValue) : QList<TGroupDescriptor *>();
        cbEnabled->setChecked(true);
        return;
    }
    // FGroups is left as an earlier demNew call set it, so an edited name is still checked against
    // all groups.
    FGroup = static_cast<TGroupDescriptor *>(AValue);
    if (FGroup) {
        edName->setText(FGroup->Name);
        cbEnabled->setChecked(FGroup->Enabled);
    }
}

QString TEditGroupForm::GroupName() const
{
    // Truncating to NameLimit keeps the result within the same 64 characters the field accepts.
    return TypedGroupName(edName->text()).left(NameLimit);
}

bool TEditGroupForm::GroupEnabled() const
{
    return cbEnabled->isChecked();
}

bool TEditGroupForm::CloseCheck()
{
    const QString name = GroupName();
    for (const TGroupDescriptor *g : std::as_const(FGroups)) {
        // Skipping FGroup lets an edited group keep its own name; the case-insensitive comparison
        // refuses "news" when "News" exists.
        if (g != FGroup && g->Name.compare(name, Qt::CaseInsensitive) == 0) {
            ShowBalloon(QStringLiteral("Error"), QStringLiteral("Group with same Name already exists!"), edName);
            return false;
        }
    }
    return true;
}
