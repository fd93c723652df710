/*
 * Edits one device record in a dialog: its group, address, port and enabled flag. SetEditContext
 * fills the controls; FGroups is only filled while the mode is demNew, so an edit must receive the
 * group list first, switch to demEdit, then pass the record, whose group is looked up by ID in
 * that list. The group box is editable, so a typed name that matches no listed group is read back
 * through GroupText. CloseCheck validates group, address and port in that order and keeps the
 * dialog open on the first failure, showing a balloon at the field.
 */
#include "ui/EditDevice.h"

#include "config/DeviceRecord.h"
#include "config/RecordInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <limits>

namespace {

// The step buttons and CloseCheck both use these bounds.
constexpr int PortMin = 1, PortMax = 65535;

// Any number can be typed, so that "70000" stays what was typed and OK refuses it, instead of the
// box dropping the digit that went past the limit; the buttons and arrow keys stay within the
// valid ports.
class TPortSpinBox : public QSpinBox
{
public:
    // The range accepts anything from 0 upward, so a typed 0 or 70000 stays in the box for
    // CloseCheck to refuse.
    explicit TPortSpinBox(QWidget *AParent) : QSpinBox(AParent) { setRange(0, std::numeric_limits<int>::max()); }

    // Steps clamp into the valid ports: from 70000 one step up gives 65535, from 0 one step up
    // gives 1.
    void stepBy(int ASteps) override { setValue(std::clamp(value() + ASteps, PortMin, PortMax)); }

protected:
    // An out-of-range value still offers the way back: at 70000 only down is enabled, and a step
    // down lands on 65535.
    StepEnabled stepEnabled() const override
    {
        StepEnabled out = StepNone;
        if (value() < PortMax)
            out |= StepUpEnabled;
        if (value() > PortMin)
            out |= StepDownEnabled;
        return out;
    }
};

} // namespace

TEditDeviceForm::TEditDeviceForm(QWidget *AParent) : TCustomEditForm(AParent)
{
    setObjectName(QStringLiteral("EditDeviceForm"));
    auto *form = new QFormLayout(Body());
    // The label becomes the field's buddy, so its "&" mnemonic moves focus to the field.
    auto caption = [&](const QString &AText, const QString &AName, QWidget *AField) {
        auto *l = new QLabel(AText, Body());
        l->setBuddy(AField);
        AField->setAccessibleName(AName);
        form->addRow(l, AField);
    };
    cbGroup = new QComboBox(Body());
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    cbGroup->setEditable(true);
    // NoInsert keeps a typed name as text only; SelectedGroup matches that text against the listed
    // names.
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
    // The box's own hint ignores its line edit's minimum: the hint plus the box's frame and arrow.
    QStyleOptionComboBox box;
    box.initFrom(cbGroup);
    box.editable = true;
    cbGroup->setMinimumWidth(
        cbGroup->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &box, QSize(cbGroup->lineEdit()->minimumWidth(), 0), cbGroup)
            .width());
    edPort = new TPortSpinBox(Body());
    edPort->setObjectName(QStringLiteral("edPort"));
    // The box starts at 1024 until a record sets its port.
    edPort->setValue(1024);
    caption(QStringLiteral("&Port:"), QStringLiteral("Port"), edPort);
    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), Body());
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    cbEnabled->setAccessibleName(QStringLiteral("Enabled"));
    form->addRow(QString(), cbEnabled);
    // Sets the title "New Device"; a later SetEditMode changes it.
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
        // A null list gives none; the box is then cleared to show its placeholder, and a new
        // device starts enabled.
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
    // A null record leaves every field as it was.
    if (!d)
        return;
    edIP->setText(d->IP);
    edPort->setValue(d->Port);
    cbEnabled->setChecked(d->Enabled);
    const TGroupDescriptor *owner = nullptr;
    // The owner is found by ID in the list given in demNew; a record whose group is not listed
    // gets no group and an empty text.
    for (const TGroupDescriptor *g : std::as_const(FGroups))
        if (g->ID == d->GROUPID)
            owner = g;
    SelectGroup(owner);
}

void TEditDeviceForm::SelectGroup(const TGroupDescriptor *AGroup)
{
    // A group not in FGroups gives -1, which clears the selection and, through the next lines, the
    // typed text.
    const int at = AGroup ? int(FGroups.indexOf(const_cast<TGroupDescriptor *>(AGroup))) : -1;
    cbGroup->setCurrentIndex(at);
    if (at < 0)
        cbGroup->setEditText(QString());
}

TGroupDescriptor *TEditDeviceForm::SelectedGroup() const
{
    // A typed text that equals a listed name picks that group.
    const int at = cbGroup->findText(cbGroup->currentText(), Qt::MatchExactly);
    // The items were added in FGroups order, so a found row is also the group's place in FGroups;
    // the bounds check covers an index past the list.
    return at >= 0 && at < FGroups.size() ? FGroups.at(at) : nullptr;
}

QString TEditDeviceForm::GroupText() const
{
    // A typed name longer than GroupNameLimit is cut to it, matching the line edit's own limit.
    return TypedGroupName(cbGroup->currentText()).left(GroupNameLimit);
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
    // A typed name that matches no listed group passes; only an empty one is refused.
    if (!SelectedGroup() && GroupText().isEmpty()) {
        ShowBalloon(QStringLiteral("Error"), QStringLiteral("Please, specify Group!"), cbGroup);
        return false;
    }
    if (!IsHostAddress(edIP->text())) {
        ShowBalloon(QStringLiteral("Error"), QStringLiteral("Please, enter a Host Name or an IPv4 Address!"), edIP);
        return false;
    }
    // The spin box takes any non-negative number, so the port range is checked only here.
    if (edPort->value() < PortMin || edPort->value() > PortMax) {
        ShowBalloon(QStringLiteral("Error"), QStringLiteral("Please, enter a Port from 1 to 65535!"), edPort);
        return false;
    }
    return true;
}

void TEditDeviceForm::showEvent(QShowEvent *AEvent)
{
    TCustomEditForm::showEvent(AEvent);
    // With a group already chosen the address is the first field left to fill.
    if (SelectedGroup())
        edIP->setFocus();
}
