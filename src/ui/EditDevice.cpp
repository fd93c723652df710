#include "ui/EditDevice.h"

#include "config/DeviceRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

TEditDeviceForm::TEditDeviceForm(QWidget *AParent) : TCustomEditForm(AParent)
{
    setObjectName(QStringLiteral("EditDeviceForm"));
    auto *form = new QFormLayout(Body());
    auto caption = [&](const QString &AText, const QString &AName, QWidget *AField) {
        auto *l = new QLabel(AText, Body());
        l->setBuddy(AField);
        AField->setAccessibleName(AName);
        form->addRow(l, AField);
    };
    cbGroup = new QComboBox(Body());
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    cbGroup->setEditable(true);
    cbGroup->setInsertPolicy(QComboBox::NoInsert);
    cbGroup->setToolTip(QStringLiteral("Select or Enter Group Name"));
    cbGroup->lineEdit()->setPlaceholderText(QStringLiteral("Select or Enter Group Name"));
    cbGroup->lineEdit()->setMaxLength(GroupNameLimit);
    caption(QStringLiteral("&Group:"), QStringLiteral("Group"), cbGroup);
    edIP = new QLineEdit(Body());
    edIP->setObjectName(QStringLiteral("edIP"));
    edIP->setMaxLength(AddressLimit);
    edIP->setToolTip(QStringLiteral("Enter Device Address"));
    edIP->setPlaceholderText(QStringLiteral("Enter Device Address"));
    caption(QStringLiteral("&Address:"), QStringLiteral("Address"), edIP);
    // The hints must be readable whole in an empty dialog.
    const auto fitHint = [](QLineEdit *AEdit, int AExtra) {
        const int text = AEdit->fontMetrics().horizontalAdvance(AEdit->placeholderText());
        AEdit->setMinimumWidth(text + AExtra);
    };
    fitHint(edIP, 24);
    fitHint(cbGroup->lineEdit(), 24);
    edPort = new QSpinBox(Body());
    edPort->setObjectName(QStringLiteral("edPort"));
    edPort->setRange(1, 65535);
    edPort->setValue(1024);
    caption(QStringLiteral("&Port:"), QStringLiteral("Port"), edPort);
    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), Body());
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    cbEnabled->setAccessibleName(QStringLiteral("Enabled"));
    form->addRow(QString(), cbEnabled);
    SetEditMode(demNew);
}

void TEditDeviceForm::SetEditMode(TFormEditMode AValue)
{
    TCustomEditForm::SetEditMode(AValue);
    setWindowTitle(AValue == demNew ? QStringLiteral("New Device") : QStringLiteral("Edit Device"));
}

void TEditDeviceForm::SetEditContext(int AContextKind, void *AValue)
{
    TCustomEditForm::SetEditContext(AContextKind, AValue);
    if (FEditMode == demNew) {
        FGroups = AValue ? *static_cast<QList<TGroupDescriptor *> *>(AValue) : QList<TGroupDescriptor *>();
        cbGroup->clear();
        for (TGroupDescriptor *g : std::as_const(FGroups))
            cbGroup->addItem(g->Name);
        cbGroup->setCurrentIndex(-1);
        cbGroup->setEditText(QString());
        cbEnabled->setChecked(true);
        return;
    }
    const auto *d = static_cast<const TDevicePhysicalDescriptor *>(AValue);
    if (!d)
        return;
    edIP->setText(d->IP);
    edPort->setValue(d->Port);
    cbEnabled->setChecked(d->Enabled);
    const TGroupDescriptor *owner = nullptr;
    for (const TGroupDescriptor *g : std::as_const(FGroups))
        if (g->ID == d->GROUPID)
            owner = g;
    SelectGroup(owner);
}

void TEditDeviceForm::SelectGroup(const TGroupDescriptor *AGroup)
{
    const int at = AGroup ? int(FGroups.indexOf(const_cast<TGroupDescriptor *>(AGroup))) : -1;
    cbGroup->setCurrentIndex(at);
    if (at < 0)
        cbGroup->setEditText(QString());
}

TGroupDescriptor *TEditDeviceForm::SelectedGroup() const
{
    // A typed text that equals a listed name picks that group.
    const int at = cbGroup->findText(cbGroup->currentText(), Qt::MatchExactly);
    return at >= 0 && at < FGroups.size() ? FGroups.at(at) : nullptr;
}

QString TEditDeviceForm::GroupText() const
{
    return cbGroup->currentText().left(GroupNameLimit);
}

QString TEditDeviceForm::Address() const
{
    return edIP->text().left(AddressLimit);
}

int TEditDeviceForm::Port() const
{
    return edPort->value();
}

bool TEditDeviceForm::DeviceEnabled() const
{
    return cbEnabled->isChecked();
}

bool TEditDeviceForm::CloseCheck()
{
    if (!SelectedGroup() && cbGroup->currentText().isEmpty()) {
        ShowBalloon(QStringLiteral("Error"), QStringLiteral("Please, specify Group!"), cbGroup);
        return false;
    }
    return true;
}

void TEditDeviceForm::showEvent(QShowEvent *AEvent)
{
    TCustomEditForm::showEvent(AEvent);
    if (SelectedGroup())
        edIP->setFocus();
}
