/*
 * Edits one scheduled event in a dialog: its group, weekday, start and stop times, enabled flag,
 * RDS values and targeted devices. Context comes through SetEditContext as the group list, the
 * scheduler and the event, which PopulateEvent copies into the controls; ctxGroups resets the
 * group selection, so it must come before ctxEvent. CollectEvent writes the controls back into an
 * event, and FixEventTargets brings its targets in line with the list through the repository.
 * CloseCheck checks times and group and asks the scheduler for overlapping events;
 * MarkChangedFields recomputes after each edit which captions change what the reached devices'
 * defaults put on air.
 */
#include "ui/EditEvent.h"

#include "app/GuiDialogs.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/EventRdsValues.h"
#include "scheduler/Scheduler.h"
#include "station/DefaultsOnAir.h"
#include "ui/RdsValuesEditor.h"
#include "ui/SelForm.h"
#include "ui/TimeEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace {
const QString TitleError = QStringLiteral("Error");
const QString TitleERROR = QStringLiteral("ERROR");
const QString NoteNoTargets =
    QStringLiteral("Events without Targeted Devices are executed for all Devices within Group");
const QString NoteChangesDefaults =
    QStringLiteral("Captions in orange: this event changes what the defaults of its devices put on air.");
const QString ChangedCaptionStyle = QStringLiteral("color: #b85c00; font-weight: bold;");
// Each target row keeps its device ID under this role; TargetIDs and TargetDevice read it back.
constexpr int DeviceIDRole = Qt::UserRole + 1;

// The group pick list reports the closing of its drop-down, chosen or not.
class TGroupPickList : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // The dialog sets it to clear every target.
    std::function<void()> OnCloseUp;

    void showPopup() override
    {
        // Marks an open drop-down, so hidePopup can tell a real close-up from the calls made with
        // none open.
        FOpen = true;
        QComboBox::showPopup();
    }
    // Hiding the box (also while its dialog is destroyed) calls this with no drop-down open.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // std::exchange clears the flag and returns its old value, so OnCloseUp runs once for each
        // opened drop-down.
        if (std::exchange(FOpen, false) && OnCloseUp)
            OnCloseUp();
    }

private:
    bool FOpen = false;
};

QComboBox *NewCombo(QWidget *AParent, const QString &AName, const QStringList &AItems)
{
    auto *c = new QComboBox(AParent);
    c->setObjectName(AName);
    c->addItems(AItems);
    return c;
}

// Selector index for a stored byte; 255 (and anything out of range) leaves it without selection.
void SetIndex(QComboBox *ABox, int AValue)
{
    // For example, day 7 in a seven-item box, or 255, shows no selection.
    ABox->setCurrentIndex(AValue >= 0 && AValue < ABox->count() ? AValue : -1);
}

quint8 IndexByte(const QComboBox *ABox)
{
    // No selection (-1) becomes 255, which SetIndex turns back into no selection.
    return static_cast<quint8>(ABox->currentIndex());
}

TRdsEditorSetup EventValuesSetup()
{
    TRdsEditorSetup s;
    s.Prefix = QStringLiteral("D");
    // The captions follow the editor's order of values.
    s.Arrangement = reaRows;
    s.Captions = {"CCT", "PS", "PTYN", "RT", "DPS", "DPS On", "DPS Parse", "PTY", "PTY RBDS", "TA", "TP", "MS", "DI MS",
                  "DI AH", "DI CO", "DI DS", "PI", "Call", "Radio Texts"};
    return s;
}

// What a new event starts with.
TRdsValues FreshValues()
{
    // Fields not set here keep TRdsValues' own initial values; MS, DI MS and DI DS start at 1, the
    // others named here at 0.
    TRdsValues v;
    v.CCT = 0;
    v.PTY = 0;
    v.TA = 0;
    v.TP = 0;
    v.DPSOn = 0;
    v.DPSParse = 0;
    v.MS = 1;
    v.DIMS = 1;
    v.DIAH = 0;
    v.DICO = 0;
    v.DIDS = 1;
    return v;
}
} // namespace

TEditEventForm::TEditEventForm(ICustomDataBaseModule &ARepository, QWidget *AParent)
    : TCustomEditForm(AParent), FRepository(ARepository)
{
    setObjectName(QStringLiteral("EditEventForm"));
    // The base constructor already called SetEditMode, before these controls existed; this call
    // sets the title once they do.
    BuildControls();
    FreshState();
    SetEditMode(demNew);
}

TEditEventForm::~TEditEventForm()
{
    // The children go after this destructor: their last signals (a list emptied, an index reset)
    // must not reach the half-destroyed dialog.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

void TEditEventForm::BuildControls()
{
    QWidget *body = Body();
    auto *grid = new QGridLayout(body);
    int row = 0;
    QList<QLabel *> captions;
    auto addRow = [&](const QString &ACaption, QWidget *AField, int ASpan = 3) {
        auto *label = new QLabel(ACaption, body);
        captions.append(label);
        // MarkChangedFields finds a caption by "lb_" plus its field's object name, so the field
        // must be named before it gets its row.
        label->setObjectName(QStringLiteral("lb_") + AField->objectName());
        label->setBuddy(AField);
        AField->setAccessibleName(ACaption);
        grid->addWidget(label, row, 0);
        grid->addWidget(AField, row, 1, 1, ASpan);
        ++row;
    };

    auto *group = new TGroupPickList(body);
    group->setObjectName(QStringLiteral("cbGroup"));
    // Not editable: only a listed group can be chosen.
    group->setEditable(false);
    group->setPlaceholderText(QStringLiteral("Select or Enter Group Name"));
    group->setToolTip(QStringLiteral("Select or Enter Group Name"));
    // Every opened drop-down empties the targets when it closes, whether a group was chosen, the
    // same one picked again or none at all.
    group->OnCloseUp = [this] { RemoveAllTargets(); };
    cbGroup = group;
    addRow(QStringLiteral("Group"), cbGroup);
    // A choice by keyboard, without the drop-down, must not keep devices of another group.
    connect(cbGroup, &QComboBox::activated, this, [this] { RemoveAllTargets(); });

    QStringList days;
    // Long day names of the locale, Monday first; the stored day is the box index, Monday being 0.
    for (int d = 1; d <= 7; ++d)
        days << QLocale().dayName(d, QLocale::LongFormat);
    cbDay = NewCombo(body, QStringLiteral("cbDay"), days);
    addRow(QStringLiteral("Day"), cbDay);

    dtStart = new TTimeEdit(body);
    dtStart->setObjectName(QStringLiteral("dtStart"));
    addRow(QStringLiteral("Start"), dtStart);
    dtStop = new TTimeEdit(body);
    dtStop->setObjectName(QStringLiteral("dtStop"));
    addRow(QStringLiteral("Stop"), dtStop);

    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), body);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    // The checkbox has no "lb_" caption, so MarkChangedFields never marks it.
    grid->addWidget(cbEnabled, row++, 1);
    connect(cbEnabled, &QCheckBox::toggled, this, &TEditEventForm::RecolourEnabled);

    FValues = new TRdsValuesEditor(EventValuesSetup(), body);
    grid->addWidget(FValues, row++, 0, 1, 4);
    connect(FValues, &TRdsValuesEditor::KeyRefused, this, &TEditEventForm::TextRefused);
    const TRdsValueControls &c = FValues->Controls();
    // The editor's controls are kept as members so MarkChangedFields can name them field by field.
    cb_D_CCT = c.CCT;
    ed_D_PS = c.PS;
    ed_D_PTYN = c.PTYN;
    ed_D_RT = c.RT;
    ed_D_DPS = c.DPS;
    cb_D_DPSON = c.DPSOn;
    cb_D_DPSParse = c.DPSParse;
    cb_D_PTY = c.PTY;
    cb_D_PTYRBDS = c.PTYRBDS;
    cb_D_TA = c.TA;
    cb_D_TP = c.TP;
    cb_D_MS = c.MS;
    cb_D_DIMS = c.DIMS;
    cb_D_DIAH = c.DIAH;
    cb_D_DICO = c.DICO;
    cb_D_DIDS = c.DIDS;
    ed_D_PI = c.PI;
    ed_D_Call = c.Call;
    lbRulerRT = c.RulerRT;
    lbRulerDPS = c.RulerDPS;

    lbTargets = new QListWidget(body);
    lbTargets->setObjectName(QStringLiteral("lbTargets"));
    // Remove takes every selected row; Fill uses only the current one.
    lbTargets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A long device name wraps inside the list instead of hiding behind a sideways scroll bar.
    lbTargets->setWordWrap(true);
    lbTargets->setTextElideMode(Qt::ElideNone);
    lbTargets->setResizeMode(QListView::Adjust);
    lbTargets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addRow(QStringLiteral("Targets"), lbTargets);
    lbTargetsNote = new QLabel(NoteNoTargets, body);
    lbTargetsNote->setObjectName(QStringLiteral("lbTargetsNote"));
    lbTargetsNote->setWordWrap(true);
    grid->addWidget(lbTargetsNote, row++, 1, 1, 3);
    connect(lbTargets, &QListWidget::itemSelectionChanged, this, &TEditEventForm::RefreshTargetButtons);

    auto *buttons = new QWidget(body);
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const QString &AName, const QString &ACaption, void (TEditEventForm::*ASlot)()) {
        auto *b = new QPushButton(ACaption, buttons);
        b->setObjectName(AName);
        // Without auto-default, Enter in the dialog presses none of these buttons.
        b->setAutoDefault(false);
        bl->addWidget(b);
        connect(b, &QPushButton::clicked, this, ASlot);
        return b;
    };
    btnAdd = button(QStringLiteral("btnAdd"), QStringLiteral("Add"), &TEditEventForm::AddTargets);
    btnRemove = button(QStringLiteral("btnRemove"), QStringLiteral("Remove"), &TEditEventForm::RemoveTargets);
    btnRemoveAll =
        button(QStringLiteral("btnRemoveAll"), QStringLiteral("Remove All"), &TEditEventForm::RemoveAllTargets);
    btnFill = button(QStringLiteral("btnFill"), QStringLiteral("Fill from Selected Device Defaults"),
                     &TEditEventForm::FillFromSelected);
    grid->addWidget(buttons, row++, 1, 1, 3);

    lbChangesNote = new QLabel(NoteChangesDefaults, body);
    lbChangesNote->setObjectName(QStringLiteral("lbChangesNote"));
    lbChangesNote->setWordWrap(true);
    lbChangesNote->setStyleSheet(ChangedCaptionStyle);
    lbChangesNote->hide();
    grid->addWidget(lbChangesNote, row++, 0, 1, 4);

    // The captions above and below the values line up with theirs.
    int captionWidth = FValues->CaptionWidth();
    for (const QLabel *l : std::as_const(captions))
        captionWidth = std::max(captionWidth, l->sizeHint().width());
    // For example, editor captions 80 pixels wide and a widest caption here of 95 give both
    // columns 95.
    grid->setColumnMinimumWidth(0, captionWidth);
    grid->setColumnStretch(1, 1);
    FValues->SetCaptionWidth(captionWidth);

    // Every value, the group and the target list decide which captions are marked.
    connect(cbGroup, &QComboBox::currentIndexChanged, this, &TEditEventForm::MarkChangedFields);
    connect(FValues, &TRdsValuesEditor::Edited, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::rowsInserted, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::rowsRemoved, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::modelReset, this, &TEditEventForm::MarkChangedFields);
}

void TEditEventForm::FreshState()
{
    cbGroup->setCurrentIndex(-1);
    cbDay->setCurrentIndex(-1);
    cbEnabled->setChecked(true);
    FValues->SetValues(FreshValues());
    // Clearing the list resets its model, which also runs MarkChangedFields.
    lbTargets->clear();
    RecolourEnabled();
    RefreshTargetButtons();
}

void TEditEventForm::SetEditMode(TFormEditMode AValue)
{
    TCustomEditForm::SetEditMode(AValue);
    // The base calls this from its constructor, before the controls exist.
    if (!cbEnabled)
        return;
    // A new event only gets its title, flag and buttons reset here; FreshState resets the values.
    if (AValue == demNew) {
        setWindowTitle(QStringLiteral("New Event"));
        cbEnabled->setChecked(true);
        RecolourEnabled();
        RefreshTargetButtons();
    } else {
        setWindowTitle(QStringLiteral("Edit Event"));
    }
}

void TEditEventForm::SetEditContext(int AContextKind, void *AValue)
{
    TCustomEditForm::SetEditContext(AContextKind, AValue);
    switch (AContextKind) {
    case ctxGroups:
        // A null list gives none.
        FGroups = AValue ? *static_cast<QList<TGroupDescriptor *> *>(AValue) : QList<TGroupDescriptor *>();
        cbGroup->clear();
        for (const TGroupDescriptor *g : std::as_const(FGroups))
            cbGroup->addItem(g->Name);
        // Resets the group choice, so an event given before this loses its group in the box.
        cbGroup->setCurrentIndex(-1);
        break;
    case ctxScheduler:
        // Null makes CloseCheck skip every overlap check.
        FScheduler = static_cast<TEventScheduler *>(AValue);
        break;
    case ctxEvent:
        FEvent = static_cast<TEventEntry *>(AValue);
        if (FEvent)
            PopulateEvent(FEvent);
        break;
    default:
        break;
    }
}

TGroupDescriptor *TEditEventForm::SelectedGroup() const
{
    const int i = cbGroup->currentIndex();
    // The items were added in FGroups order, so the box index is the list index.
    return i >= 0 && i < FGroups.size() ? FGroups.at(i) : nullptr;
}

void TEditEventForm::SelectGroup(const TGroupDescriptor *AGroup)
{
    // A group not listed gives -1, which leaves none selected.
    cbGroup->setCurrentIndex(int(FGroups.indexOf(const_cast<TGroupDescriptor *>(AGroup))));
}

void TEditEventForm::SetDay(int ADay)
{
    SetIndex(cbDay, ADay);
}

void TEditEventForm::SetTimes(int AStartMinute, int AStopMinute)
{
    // Times are minutes of the day; hours wrap at 24, so 1500 gives 01:00.
    dtStart->setTime(QTime(AStartMinute / 60 % 24, AStartMinute % 60));
    dtStop->setTime(QTime(AStopMinute / 60 % 24, AStopMinute % 60));
}

void TEditEventForm::PopulateEvent(const TEventEntry *AEvent)
{
    cbGroup->setCurrentIndex(-1);
    // A negative GID means no group; otherwise the group is found by ID, the last match winning.
    if (AEvent->GID() >= 0)
        for (int i = 0; i < FGroups.size(); ++i)
            if (qint64(FGroups.at(i)->ID) == AEvent->GID())
                cbGroup->setCurrentIndex(i);
    SetIndex(cbDay, AEvent->Day());
    // Seconds are dropped: the editors show hours and minutes only.
    SetTimes(EventTime::SecondOfDay(AEvent->StartTime()) / 60, EventTime::SecondOfDay(AEvent->StopTime()) / 60);

    FValues->SetValues(RdsValuesOfEvent(*AEvent));

    cbEnabled->setChecked(AEvent->Enabled());
    RecolourEnabled();

    lbTargets->clear();
    // Every target is listed, including those whose device no longer exists.
    for (const TEventTarget *t : AEvent->Targets())
        AppendTarget(t->FDPDID);
    RefreshTargetButtons();
}

void TEditEventForm::PopulateDefaults(const TDevConfig *AConfig)
{
    // Without a configuration the values stay as they are.
    if (!AConfig)
        return;
    FValues->SetValues(RdsValuesOfConfig(*AConfig, dcgDefaults));
}

void TEditEventForm::CollectEvent(TEventEntry *AEvent, const TGroupDescriptor *AGroup) const
{
    // No group is stored as -1; no day as 255.
    AEvent->SetGID(AGroup ? qint32(AGroup->ID) : -1);
    AEvent->SetDay(IndexByte(cbDay));
    AEvent->SetEnabled(cbEnabled->isChecked());

    // Both times at once: set first the one that cannot pass the other, so the event's own
    // exchange of a start after its stop never fires.
    const double start = EventTime::Encode(dtStart->time().hour(), dtStart->time().minute(), 0);
    const double stop = EventTime::Encode(dtStop->time().hour(), dtStop->time().minute(), 30);
    // The new start is compared with the event's current stop: with a stop of 09:00 and 10:00 to
    // 11:00 typed, the stop goes first, so the start never passes it.
    if (EventTime::SecondOfDay(start) > EventTime::SecondOfDay(AEvent->StopTime())) {
        AEvent->SetStopTime(stop);
        AEvent->SetStartTime(start);
    } else {
        AEvent->SetStartTime(start);
        AEvent->SetStopTime(stop);
    }

    StoreRdsValues(FValues->Values(), *AEvent);
}

void TEditEventForm::FixEventTargets(TEventEntry *AEvent)
{
    // Without a group the event's targets are left unchanged.
    if (!AEvent || !SelectedGroup())
        return;
    const QList<qint32> listed = TargetIDs();
    QList<TEventTarget *> gone;
    // Both differences are taken before any change, so the event's target list is never altered
    // while it is walked.
    for (TEventTarget *t : AEvent->Targets())
        if (!listed.contains(t->FDPDID))
            gone.append(t);
    QList<qint32> fresh;
    for (qint32 did : listed)
        if (!AEvent->TargetDID(did))
            fresh.append(did);
    for (TEventTarget *t : std::as_const(gone)) {
        // The repository detaches and frees the targets it lists; a target it does not list is
        // only detached.
        AEvent->RemoveTarget(t);
        FRepository.RemoveTarget(t);
    }
    for (qint32 did : std::as_const(fresh)) {
        auto *t = new TEventTarget(-1, AEvent->ID(), did);
        FRepository.AddTarget(t);
        AEvent->AddTarget(t);
    }
}

QList<qint32> TEditEventForm::TargetIDs() const
{
    QList<qint32> ids;
    for (int i = 0; i < lbTargets->count(); ++i)
        ids.append(lbTargets->item(i)->data(DeviceIDRole).toInt());
    return ids;
}

TDevicePhysicalDescriptor *TEditEventForm::TargetDevice(int ARow) const
{
    const QListWidgetItem *item = lbTargets->item(ARow);
    // A row past the end or a negative ID gives no device.
    const qint32 id = item ? item->data(DeviceIDRole).toInt() : -1;
    return id >= 0 ? FRepository.FindDevice(quint32(id)) : nullptr;
}

void TEditEventForm::AppendTarget(qint32 ADeviceID)
{
    const TDevicePhysicalDescriptor *d = ADeviceID >= 0 ? FRepository.FindDevice(quint32(ADeviceID)) : nullptr;
    // A target whose device is gone stays listed, so saving keeps it instead of turning the event
    // into one for all devices.
    auto *item = new QListWidgetItem(d ? DeviceDisplayName(*d) : QStringLiteral("Missing Device %1").arg(ADeviceID));
    item->setData(DeviceIDRole, ADeviceID);
    // Disabled or missing devices are shown greyed.
    if (!d || !d->Enabled)
        item->setForeground(QColor(Qt::gray).lighter(130)); // silver
    lbTargets->addItem(item);
}

void TEditEventForm::RefreshTargetButtons()
{
    const bool selected = !lbTargets->selectedItems().isEmpty();
    btnRemove->setEnabled(selected);
    btnFill->setEnabled(selected);
    btnRemoveAll->setEnabled(lbTargets->count() > 0);
    // The note shows only with no targets, the case of an event for the group's devices.
    lbTargetsNote->setVisible(lbTargets->count() == 0);
}

void TEditEventForm::AddTargets()
{
    const TGroupDescriptor *group = SelectedGroup();
    // Without a group there are no devices to offer.
    if (!group)
        return;
    const QList<TDevicePhysicalDescriptor *> devices = FRepository.FindDevices(group->ID);
    if (devices.isEmpty()) {
        ShowBalloon(TitleError, QStringLiteral("No Devices in this Group!"), btnAdd);
        return;
    }
    const QList<qint32> listed = TargetIDs();
    QList<TSelectForm::TEntry> entries;
    // Devices already listed are left out; each entry reads "name - address:port", sorted by that
    // text.
    for (const TDevicePhysicalDescriptor *d : devices)
        if (!listed.contains(qint32(d->ID)))
            entries.append(
                {DeviceDisplayName(*d) + QStringLiteral(" - ") + d->IP + QStringLiteral(":") + QString::number(d->Port),
                 qint32(d->ID)});
    if (entries.isEmpty()) {
        ShowBalloon(TitleError, QStringLiteral("All Devices Already added!"), btnAdd);
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const TSelectForm::TEntry &A, const TSelectForm::TEntry &B) { return A.Text < B.Text; });
    TSelectForm sel(this);
    sel.setWindowTitle(QStringLiteral("Targeted Devices"));
    sel.SetPrompt(QStringLiteral("Select Devices"));
    sel.SetEntries(entries);
    if (ExecDialog(&sel) != QDialog::Accepted)
        return;
    const bool wasEmpty = lbTargets->count() == 0;
    for (qint32 id : sel.CheckedIDs())
        AppendTarget(id);
    RefreshTargetButtons();
    // Only the first targets added to an empty list offer their defaults: those of row 0.
    if (wasEmpty && lbTargets->count() > 0)
        AskUseDefaults(TargetDevice(0), lbTargets->item(0)->text());
}

void TEditEventForm::AskUseDefaults(const TDevicePhysicalDescriptor *ADevice, const QString &AName)
{
    // A missing device offers nothing; Yes replaces every value with the device's saved defaults.
    if (!ADevice)
        return;
    const QString question = QStringLiteral("Use Defaults from") + QStringLiteral(" \"") + AName + QStringLiteral("\"?");
    if (ShowMessage(this, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        PopulateDefaults(ADevice->DConfig.get());
}

void TEditEventForm::OfferGroupDefaults()
{
    // The fresh values would otherwise switch TP off, PTY to 0 and DI to dynamic on every device.
    const TGroupDescriptor *group = SelectedGroup();
    // Only with a group and no targets; it asks about the first device of the group with saved
    // defaults and stops there whatever the answer.
    if (!group || lbTargets->count() > 0)
        return;
    for (const TDevicePhysicalDescriptor *d : FRepository.FindDevices(group->ID))
        if (HasSavedDefaults(d->DConfig.get())) {
            AskUseDefaults(d, DeviceDisplayName(*d));
            return;
        }
}

QList<TDevicePhysicalDescriptor *> TEditEventForm::ReachedDevices() const
{
    QList<TDevicePhysicalDescriptor *> out;
    // Listed targets count whether enabled or not, missing ones excepted; without targets, the
    // group's enabled devices are reached.
    if (lbTargets->count() > 0) {
        for (int i = 0; i < lbTargets->count(); ++i)
            if (TDevicePhysicalDescriptor *d = TargetDevice(i))
                out.append(d);
        return out;
    }
    if (const TGroupDescriptor *group = SelectedGroup())
        for (TDevicePhysicalDescriptor *d : FRepository.FindDevices(group->ID))
            if (d->Enabled)
                out.append(d);
    return out;
}

void TEditEventForm::MarkChangedFields()
{
    // Building the dialog connects these signals before every control exists.
    if (!lbChangesNote)
        return;
    const QList<TDevicePhysicalDescriptor *> devices = ReachedDevices();
    std::array<QStringList, oafCount> names; // the devices whose defaults each field changes
    if (!devices.isEmpty()) {
        TEventEntry probe;
        // A probe event gathers the current controls; each device sets bit f of the result for
        // every field f whose value on air the event would change.
        CollectEvent(&probe, SelectedGroup());
        const TOnAirValues event = EventOnAir(probe);
        for (const TDevicePhysicalDescriptor *d : devices) {
            const quint32 fields = ::FieldsChangingDefaults(event, DefaultsOnAir(d->DConfig.get()));
            for (int f = 0; f < oafCount; ++f)
                if (fields & (1u << unsigned(f)))
                    names[size_t(f)] << DeviceDisplayName(*d);
        }
    }
    // Row f must hold the controls of field f in the numbering of those bits, since row f is
    // marked from bit f.
    const std::array<QList<QWidget *>, oafCount> controls{{
        {cb_D_CCT},
        {ed_D_PI, ed_D_Call},
        {cb_D_PTY, cb_D_PTYRBDS},
        {cb_D_TA},
        {cb_D_TP},
        {cb_D_MS},
        {cb_D_DIMS},
        {cb_D_DIAH},
        {cb_D_DICO},
        {cb_D_DIDS},
        {ed_D_PS},
        {ed_D_PTYN},
        {ed_D_RT},
        {cb_D_DPSON},
        {cb_D_DPSParse},
        {ed_D_DPS},
    }};
    QStringList marked;
    for (int f = 0; f < oafCount; ++f) {
        const QStringList &who = names[size_t(f)];
        for (QWidget *control : controls[size_t(f)]) {
            // A control without a caption of that name still gets the description.
            auto *caption = findChild<QLabel *>(QStringLiteral("lb_") + control->objectName());
            const QString hint =
                who.isEmpty() ? QString() : QStringLiteral("Changes what the defaults put on air on: ") + who.join(u", ");
            if (caption) {
                caption->setStyleSheet(who.isEmpty() ? QString() : ChangedCaptionStyle);
                caption->setToolTip(hint);
            }
            control->setAccessibleDescription(hint);
            if (!who.isEmpty())
                marked << control->objectName();
        }
    }
    // Keeps the object names of the marked controls.
    FChangingDefaults = marked;
    lbChangesNote->setVisible(!marked.isEmpty());
}

void TEditEventForm::RemoveTargets()
{
    // Deleting the items removes their rows, which reaches MarkChangedFields through rowsRemoved.
    qDeleteAll(lbTargets->selectedItems());
    RefreshTargetButtons();
}

void TEditEventForm::RemoveAllTargets()
{
    lbTargets->clear();
    RefreshTargetButtons();
}

void TEditEventForm::FillFromSelected()
{
    // Only the current row is used: the selection shrinks to it before its defaults are copied.
    QListWidgetItem *focused = lbTargets->currentItem();
    if (!focused)
        return;
    lbTargets->clearSelection();
    focused->setSelected(true);
    if (const TDevicePhysicalDescriptor *d = TargetDevice(lbTargets->row(focused)))
        PopulateDefaults(d->DConfig.get());
    RefreshTargetButtons();
}

void TEditEventForm::RecolourEnabled()
{
    // Starts from the dialog's palette each time, so checking the box again drops the red.
    QPalette pal = palette();
    if (!cbEnabled->isChecked()) {
        pal.setColor(QPalette::WindowText, Qt::red);
        pal.setColor(QPalette::ButtonText, Qt::red);
    }
    cbEnabled->setPalette(pal);
}

void TEditEventForm::TextRefused(TRdsLineEdit *AField, bool ANoTable)
{
    // Without a character table no key is accepted, so the balloon points at the table selector.
    if (ANoTable)
        ShowBalloon(TitleERROR, QStringLiteral("Character Code Table not defined!"), cb_D_CCT);
    else
        ShowBalloon(TitleERROR, QStringLiteral("The pressed Key is not found in the current Character Table!"), AField);
}

bool TEditEventForm::CloseCheck()
{
    for (TTimeEdit *field : {dtStart, dtStop}) {
        if (!field->HasTime()) {
            ShowBalloon(TitleERROR, QStringLiteral("Please, enter a Time as HH:MM!"), field);
            return false;
        }
    }
    // A stop before its start swaps both: 14:00 to 12:00 becomes 12:00 to 14:00, and the swap
    // stays even if a later check fails.
    if (dtStop->time() < dtStart->time()) {
        const QTime t = dtStart->time();
        dtStart->setTime(dtStop->time());
        dtStop->setTime(t);
    }
    const TGroupDescriptor *group = SelectedGroup();
    if (!group) {
        // No group: with targets the message asks to clear them, else to select a group.
        if (lbTargets->count() > 0) {
            ShowBalloon(TitleError, QStringLiteral("About to create a new Group. Target devices must be cleared!!"),
                        cbGroup);
            return false;
        }
        // The selector offers no way to name a new group, so an event without one would belong to no
        // group's day at all.
        ShowBalloon(TitleError, QStringLiteral("Please Select Group!"), cbGroup);
        return false;
    }
    if (!FScheduler)
        return true;
    const double start = EventTime::Encode(dtStart->time().hour(), dtStart->time().minute(), 0);
    const double stop = EventTime::Encode(dtStop->time().hour(), dtStop->time().minute(), 30);
    // In demEdit the edited event is passed so that it is left out of the overlaps.
    const QList<TEventEntry *> overlaps = FScheduler->HasOverlap(IndexByte(cbDay), qint32(group->ID), start, stop,
                                                                 FEditMode == demEdit ? FEvent : nullptr);

    QList<TDevicePhysicalDescriptor *> targets;
    for (int i = 0; i < lbTargets->count(); ++i)
        if (TDevicePhysicalDescriptor *d = TargetDevice(i))
            targets.append(d);
    const bool listEmpty = lbTargets->count() == 0;
    // The text names every listed target, then the overlapping events that target any of them.
    if (TEventScheduler::HasTargetOverlap(targets, overlaps)) {
        QString text =
            QStringLiteral("Events must not overlap by Time when have same Target(s)!\r\nOverlapped Devices :\r\n");
        QList<TEventEntry *> clashing;
        for (const TDevicePhysicalDescriptor *d : std::as_const(targets)) {
            text += DeviceDisplayName(*d) + QStringLiteral(",\r\n");
            for (TEventEntry *e : overlaps)
                if (e->TargetDID(qint32(d->ID)) && !clashing.contains(e))
                    clashing.append(e);
        }
        ShowBalloon(TitleError, text + ClashText(clashing), lbTargets);
        return false;
    }
    QList<TEventEntry *> forAll;
    for (TEventEntry *e : overlaps)
        if (e->TargetCount() == 0)
            forAll.append(e);
    // An all-device overlap refuses only an event that also targets all devices; one with targets
    // passes here.
    if (listEmpty && !forAll.isEmpty()) {
        ShowBalloon(TitleError,
                    QStringLiteral("Event already exists! Events must not overlap when targeting all devices!") +
                        QStringLiteral("\r\n") + ClashText(forAll),
                    dtStart);
        return false;
    }
    return true;
}

QString TEditEventForm::ClashText(const QList<TEventEntry *> &AEvents) const
{
    // Names each clashing event by the day view's terms: its times and what it shows.
    QStringList lines;
    for (const TEventEntry *e : AEvents) {
        const auto hhmm = [](double ATime) {
            const int s = EventTime::SecondOfDay(ATime);
            // Seconds of the day as HH:MM: 37830 gives 10:30.
            return QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
        };
        QString line = QStringLiteral("Clashes with ") + hhmm(e->StartTime()) + QStringLiteral("-") + hhmm(e->StopTime());
        const QString ps = RdsValuesOfEvent(*e).PS;
        if (!ps.isEmpty())
            line += QStringLiteral(" \"") + ps + QStringLiteral("\"");
        if (e->TargetCount() == 0) {
            line += QStringLiteral(" (All Devices in Group)");
        } else if (e->TargetCount() == 1) {
            const TEventTarget *t = e->Targets().first();
            const TDevicePhysicalDescriptor *d = t->FDPDID >= 0 ? FRepository.FindDevice(quint32(t->FDPDID)) : nullptr;
            // One target is named by its device, or "1 Devices" when the device is missing.
            line += QStringLiteral(" (") + (d ? DeviceDisplayName(*d) : QStringLiteral("1 Devices")) + QStringLiteral(")");
        } else {
            line += QStringLiteral(" (%1 Devices)").arg(e->TargetCount());
        }
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}
