#pragma once

#include "ui/CustomEditForm.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
struct TDevicePhysicalDescriptor;
struct TGroupDescriptor;

// The device dialog: group (picked, or typed to name a new one), address, port and enabled flag.
// Context in demNew: the list of all groups; in demEdit: the device. The commands set both.
class TEditDeviceForm : public TCustomEditForm
{
    Q_OBJECT

public:
    static constexpr int AddressLimit = 255;
    static constexpr int GroupNameLimit = 64;

    explicit TEditDeviceForm(QWidget *AParent = nullptr);

    void SetEditMode(TFormEditMode AValue) override;
    // demNew: AValue is a QList<TGroupDescriptor *>; demEdit: a TDevicePhysicalDescriptor.
    void SetEditContext(int AContextKind, void *AValue) override;
    // Selects AGroup (none when null or not listed).
    void SelectGroup(const TGroupDescriptor *AGroup);

    // The picked group, or null when the text names no listed group.
    TGroupDescriptor *SelectedGroup() const;
    // The typed group text, cut to the group name limit.
    QString GroupText() const;
    QString Address() const;
    int Port() const;
    bool DeviceEnabled() const;

    QComboBox *cbGroup = nullptr;
    QLineEdit *edIP = nullptr;
    QSpinBox *edPort = nullptr;
    QCheckBox *cbEnabled = nullptr;

protected:
    bool CloseCheck() override;
    void showEvent(QShowEvent *AEvent) override;

private:
    QList<TGroupDescriptor *> FGroups;
};
