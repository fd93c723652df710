#pragma once

#include "ui/CustomEditForm.h"

#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TTimeEdit;
class ICustomDataBaseModule;
class TCodeLineEdit;
class TDevConfig;
class TEventEntry;
class TEventScheduler;
class TRdsLineEdit;
class TRdsValuesEditor;
struct TDevicePhysicalDescriptor;
struct TGroupDescriptor;

// The event dialog: every field of one event, its RDS texts in the selected code table, the
// devices it targets, and a close that refuses an overlap in time with another event of the same
// group and day.
class TEditEventForm : public TCustomEditForm
{
    Q_OBJECT

public:
    // Context kinds of SetEditContext.
    enum : int
    {
        ctxGroups = 1,    // QList<TGroupDescriptor *> *
        ctxScheduler = 2, // TEventScheduler *
        ctxEvent = -1,    // TEventEntry *
    };

    // The repository lists the devices of a group and resolves target devices; not owned.
    explicit TEditEventForm(ICustomDataBaseModule &ARepository, QWidget *AParent = nullptr);
    ~TEditEventForm() override;

    void SetEditMode(TFormEditMode AValue) override;
    void SetEditContext(int AContextKind, void *AValue) override;

    void PopulateEvent(const TEventEntry *AEvent);
    void PopulateDefaults(const TDevConfig *AConfig);
    // Copies the dialog into AEvent for group AGroup (the selected one, or the one the command
    // created for a selector without selection). Targets are left to FixEventTargets.
    void CollectEvent(TEventEntry *AEvent, const TGroupDescriptor *AGroup) const;
    // Makes AEvent's targets those of the list, through the repository; the event must be stored.
    void FixEventTargets(TEventEntry *AEvent);

    TGroupDescriptor *SelectedGroup() const;
    void SelectGroup(const TGroupDescriptor *AGroup);
    void SetDay(int ADay);
    void SetTimes(int AStartMinute, int AStopMinute);
    TEventEntry *Event() const { return FEvent; }
    // Device IDs of the target list, in order.
    QList<qint32> TargetIDs() const;

    // New event for the whole group: offers the defaults of the group's first device that has
    // saved defaults, with the question that adding the first target asks.
    void OfferGroupDefaults();
    // Object names of the fields whose value changes what the defaults of the devices the event
    // reaches put on air (its targets, else the enabled devices of its group); their captions are
    // marked.
    QStringList FieldsChangingDefaults() const { return FChangingDefaults; }

    // Target buttons.
    void AddTargets();
    void RemoveTargets();
    void RemoveAllTargets();
    void FillFromSelected();

protected:
    bool CloseCheck() override;

private:
    void BuildControls();
    void FreshState();
    void AppendTarget(qint32 ADeviceID);
    void RefreshTargetButtons();
    void RecolourEnabled();
    void TextRefused(TRdsLineEdit *AField, bool ANoTable);
    TDevicePhysicalDescriptor *TargetDevice(int ARow) const;
    void AskUseDefaults(const TDevicePhysicalDescriptor *ADevice, const QString &AName);
    // The devices the event reaches: the listed targets, else the enabled devices of the group.
    QList<TDevicePhysicalDescriptor *> ReachedDevices() const;
    void MarkChangedFields();
    QString ClashText(const QList<TEventEntry *> &AEvents) const;

    ICustomDataBaseModule &FRepository;
    QList<TGroupDescriptor *> FGroups;
    TEventScheduler *FScheduler = nullptr;
    TEventEntry *FEvent = nullptr;
    TRdsValuesEditor *FValues = nullptr;
    QStringList FChangingDefaults;

public:
    QComboBox *cbGroup = nullptr;
    QComboBox *cbDay = nullptr;
    TTimeEdit *dtStart = nullptr;
    TTimeEdit *dtStop = nullptr;
    QCheckBox *cbEnabled = nullptr;
    QComboBox *cb_D_CCT = nullptr;
    TRdsLineEdit *ed_D_PS = nullptr;
    TRdsLineEdit *ed_D_PTYN = nullptr;
    TRdsLineEdit *ed_D_RT = nullptr;
    TRdsLineEdit *ed_D_DPS = nullptr;
    QComboBox *cb_D_DPSON = nullptr;
    QComboBox *cb_D_DPSParse = nullptr;
    QComboBox *cb_D_PTY = nullptr;
    QComboBox *cb_D_PTYRBDS = nullptr;
    QComboBox *cb_D_TA = nullptr;
    QComboBox *cb_D_TP = nullptr;
    QComboBox *cb_D_MS = nullptr;
    QComboBox *cb_D_DIMS = nullptr;
    QComboBox *cb_D_DIAH = nullptr;
    QComboBox *cb_D_DICO = nullptr;
    QComboBox *cb_D_DIDS = nullptr;
    TCodeLineEdit *ed_D_PI = nullptr;
    TCodeLineEdit *ed_D_Call = nullptr;
    QListWidget *lbTargets = nullptr;
    QLabel *lbTargetsNote = nullptr;
    QLabel *lbChangesNote = nullptr;
    QLabel *lbRulerRT = nullptr;
    QLabel *lbRulerDPS = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnRemoveAll = nullptr;
    QPushButton *btnFill = nullptr;
};
