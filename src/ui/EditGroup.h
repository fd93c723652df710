#pragma once

#include "ui/CustomEditForm.h"

#include <QList>

class QCheckBox;
class QLineEdit;
struct TGroupDescriptor;

// The group dialog: name and enabled flag. In demNew the context is the list of all groups (the
// names a new name must not repeat); in demEdit the group being edited. The edit command sets both.
class TEditGroupForm : public TCustomEditForm
{
    Q_OBJECT

public:
    static constexpr int NameLimit = 64;

    explicit TEditGroupForm(QWidget *AParent = nullptr);

    void SetEditMode(TFormEditMode AValue) override;
    // demNew: AValue is a QList<TGroupDescriptor *>; demEdit: a TGroupDescriptor.
    void SetEditContext(int AContextKind, void *AValue) override;

    QString GroupName() const;
    bool GroupEnabled() const;

    QLineEdit *edName = nullptr;
    QCheckBox *cbEnabled = nullptr;

protected:
    bool CloseCheck() override;

private:
    QList<TGroupDescriptor *> FGroups;
    TGroupDescriptor *FGroup = nullptr;
};
