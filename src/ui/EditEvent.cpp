#include "ui/EditEvent.h"

#include "app/CallSign.h"
#include "app/GuiDialogs.h"
#include "app/RdsText.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "ui/DefaultsOnAir.h"
#include "ui/PTYList.h"
#include "ui/RdsLineEdit.h"
#include "ui/SelForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {
const QString TitleError = QStringLiteral("Error");
const QString TitleERROR = QStringLiteral("ERROR");
const QString NoteNoTargets =
    QStringLiteral("Events without Targeted Devices are executed for all Devices within Group");
const QString NoPI = QStringLiteral("----");
const QString NoteChangesDefaults =
    QStringLiteral("Captions in orange: this event changes what the defaults of its devices put on air.");
const QString ChangedCaptionStyle = QStringLiteral("color: #b85c00; font-weight: bold;");
constexpr int DeviceIDRole = Qt::UserRole + 1;

// The group pick list reports the closing of its drop-down, chosen or not.
class TGroupPickList : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> OnCloseUp;

    void showPopup() override
    {
        FOpen = true;
        QComboBox::showPopup();
    }
    // Hiding the box (also while its dialog is destroyed) calls this with no drop-down open.
    void hidePopup() override
    {
        QComboBox::hidePopup();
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
    ABox->setCurrentIndex(AValue >= 0 && AValue < ABox->count() ? AValue : -1);
}

quint8 IndexByte(const QComboBox *ABox)
{
    return static_cast<quint8>(ABox->currentIndex());
}

QString TrimmedText(const QString &AText)
{
    qsizetype b = 0;
    qsizetype e = AText.size();
    while (b < e && AText.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 0x20)
        --e;
    return AText.mid(b, e - b);
}

// Up to the first zero byte.
QByteArray UpToZero(const quint8 *AData, std::size_t ASize)
{
    const auto *end = std::find(AData, AData + ASize, quint8(0));
    return QByteArray(reinterpret_cast<const char *>(AData), end - AData);
}

template <std::size_t N> QString DecodeTrimmed(const std::array<quint8, N> &AData, int ATable)
{
    return TrimmedText(RdsCodesToText(UpToZero(AData.data(), N), ATable));
}

template <std::size_t N> void EncodePadded(std::array<quint8, N> &ATarget, const QString &AText, int ATable)
{
    const QByteArray codes = RdsTextToCodes(ATable, AText);
    ATarget.fill(' ');
    std::memcpy(ATarget.data(), codes.constData(), std::min<std::size_t>(N, std::size_t(codes.size())));
}

qint32 IntDefault(const TDevConfig *AConfig, qint32 AID)
{
    const TConfigProperty *p = AConfig->PropIG(AID, dcgDefaults);
    return p ? p->AsInteger() : -1;
}

QByteArray TextDefault(const TDevConfig *AConfig, qint32 AID)
{
    const TConfigProperty *p = AConfig->PropIG(AID, dcgDefaults);
    QByteArray b = p ? p->AsAnsiString() : QByteArray();
    if (const qsizetype z = b.indexOf('\0'); z >= 0)
        b.truncate(z);
    return b;
}
} // namespace

TEditEventForm::TEditEventForm(ICustomDataBaseModule &ARepository, QWidget *AParent)
    : TCustomEditForm(AParent), FRepository(ARepository)
{
    setObjectName(QStringLiteral("EditEventForm"));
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
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int row = 0;
    auto addRow = [&](const QString &ACaption, QWidget *AField, int ASpan = 3) {
        auto *label = new QLabel(ACaption, body);
        label->setObjectName(QStringLiteral("lb_") + AField->objectName());
        label->setBuddy(AField);
        AField->setAccessibleName(ACaption);
        grid->addWidget(label, row, 0);
        grid->addWidget(AField, row, 1, 1, ASpan);
        ++row;
    };

    auto *group = new TGroupPickList(body);
    group->setObjectName(QStringLiteral("cbGroup"));
    group->setEditable(false);
    group->setPlaceholderText(QStringLiteral("Select or Enter Group Name"));
    group->setToolTip(QStringLiteral("Select or Enter Group Name"));
    group->OnCloseUp = [this] { RemoveAllTargets(); };
    cbGroup = group;
    addRow(QStringLiteral("Group"), cbGroup);
    // A choice by keyboard, without the drop-down, must not keep devices of another group.
    connect(cbGroup, &QComboBox::activated, this, [this] { RemoveAllTargets(); });

    QStringList days;
    for (int d = 1; d <= 7; ++d)
        days << QLocale().dayName(d, QLocale::LongFormat);
    cbDay = NewCombo(body, QStringLiteral("cbDay"), days);
    addRow(QStringLiteral("Day"), cbDay);

    dtStart = new QTimeEdit(body);
    dtStart->setObjectName(QStringLiteral("dtStart"));
    dtStart->setDisplayFormat(QStringLiteral("HH:mm"));
    addRow(QStringLiteral("Start"), dtStart);
    dtStop = new QTimeEdit(body);
    dtStop->setObjectName(QStringLiteral("dtStop"));
    dtStop->setDisplayFormat(QStringLiteral("HH:mm"));
    addRow(QStringLiteral("Stop"), dtStop);

    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), body);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    grid->addWidget(cbEnabled, row++, 1);
    connect(cbEnabled, &QCheckBox::toggled, this, &TEditEventForm::RecolourEnabled);

    cb_D_CCT = NewCombo(body, QStringLiteral("cb_D_CCT"),
                        {QStringLiteral("Default"), QStringLiteral("G0"), QStringLiteral("G1"), QStringLiteral("G2")});
    addRow(QStringLiteral("CCT"), cb_D_CCT);
    connect(cb_D_CCT, &QComboBox::activated, this, &TEditEventForm::CCTChanged);

    auto table = [this] { return SelectedTable(); };
    auto textField = [&](const QString &AName, int AMax) {
        auto *e = new TRdsLineEdit(body);
        e->SetTableSource(table);
        connect(e, &TRdsLineEdit::KeyRefused, this, &TEditEventForm::TextRefused);
        e->setObjectName(AName);
        e->setMaxLength(AMax);
        e->setFont(mono);
        return e;
    };
    auto ruler = [&](const QString &AName) {
        auto *l = new QLabel(QStringLiteral(".......|").repeated(8), body);
        l->setObjectName(AName);
        l->setFont(mono);
        grid->addWidget(l, row++, 1, 1, 3);
        return l;
    };
    ed_D_PS = textField(QStringLiteral("ed_D_PS"), 8);
    addRow(QStringLiteral("PS"), ed_D_PS);
    ed_D_PTYN = textField(QStringLiteral("ed_D_PTYN"), 8);
    addRow(QStringLiteral("PTYN"), ed_D_PTYN);
    lbRulerRT = ruler(QStringLiteral("lbRulerRT"));
    ed_D_RT = textField(QStringLiteral("ed_D_RT"), 64);
    addRow(QStringLiteral("RT"), ed_D_RT);
    lbRulerDPS = ruler(QStringLiteral("lbRulerDPS"));
    ed_D_DPS = textField(QStringLiteral("ed_D_DPS"), 64);
    addRow(QStringLiteral("DPS"), ed_D_DPS);

    const QStringList offOn{QStringLiteral("OFF"), QStringLiteral("ON")};
    cb_D_DPSON = NewCombo(body, QStringLiteral("cb_D_DPSON"), offOn);
    addRow(QStringLiteral("DPS On"), cb_D_DPSON);
    QStringList parse{QStringLiteral("0 - words centered"), QStringLiteral("1 char")};
    for (int i = 2; i <= 8; ++i)
        parse << QString::number(i) + QStringLiteral(" chars");
    parse << QStringLiteral("9 - words left justified");
    cb_D_DPSParse = NewCombo(body, QStringLiteral("cb_D_DPSParse"), parse);
    addRow(QStringLiteral("DPS Parse"), cb_D_DPSParse);

    cb_D_PTY = NewCombo(body, QStringLiteral("cb_D_PTY"), {});
    FillPTYList(cb_D_PTY, false, true);
    addRow(QStringLiteral("PTY"), cb_D_PTY);
    cb_D_PTYRBDS = NewCombo(body, QStringLiteral("cb_D_PTYRBDS"), {});
    FillPTYList(cb_D_PTYRBDS, true, true);
    addRow(QStringLiteral("PTY RBDS"), cb_D_PTYRBDS);
    connect(cb_D_PTY, &QComboBox::currentIndexChanged, this, &TEditEventForm::PTYChanged);
    connect(cb_D_PTYRBDS, &QComboBox::currentIndexChanged, this, &TEditEventForm::PTYChanged);

    cb_D_TA = NewCombo(body, QStringLiteral("cb_D_TA"), offOn);
    addRow(QStringLiteral("TA"), cb_D_TA);
    cb_D_TP = NewCombo(body, QStringLiteral("cb_D_TP"), offOn);
    addRow(QStringLiteral("TP"), cb_D_TP);
    cb_D_MS = NewCombo(body, QStringLiteral("cb_D_MS"), {QStringLiteral("SPEECH"), QStringLiteral("MUSIC")});
    addRow(QStringLiteral("MS"), cb_D_MS);
    cb_D_DIMS = NewCombo(body, QStringLiteral("cb_D_DIMS"), {QStringLiteral("Mono"), QStringLiteral("Stereo")});
    addRow(QStringLiteral("DI MS"), cb_D_DIMS);
    cb_D_DIAH = NewCombo(body, QStringLiteral("cb_D_DIAH"),
                         {QStringLiteral("No Artificial Head"), QStringLiteral("Artificial Head")});
    addRow(QStringLiteral("DI AH"), cb_D_DIAH);
    cb_D_DICO =
        NewCombo(body, QStringLiteral("cb_D_DICO"), {QStringLiteral("Not Compressed"), QStringLiteral("Compressed")});
    addRow(QStringLiteral("DI CO"), cb_D_DICO);
    cb_D_DIDS =
        NewCombo(body, QStringLiteral("cb_D_DIDS"), {QStringLiteral("Static PTY"), QStringLiteral("Dynamic PTY")});
    addRow(QStringLiteral("DI DS"), cb_D_DIDS);

    ed_D_PI = new TCodeLineEdit(&TCodeLineEdit::IsHexDigit, 4, body);
    ed_D_PI->setObjectName(QStringLiteral("ed_D_PI"));
    addRow(QStringLiteral("PI"), ed_D_PI);
    ed_D_Call = new TCodeLineEdit(&TCodeLineEdit::IsLetterOrDigit, 6, body);
    ed_D_Call->setObjectName(QStringLiteral("ed_D_Call"));
    addRow(QStringLiteral("Call"), ed_D_Call);
    connect(ed_D_PI, &QLineEdit::textChanged, this, &TEditEventForm::PIChanged);
    connect(ed_D_Call, &QLineEdit::textEdited, this, &TEditEventForm::CallEdited);

    lbTargets = new QListWidget(body);
    lbTargets->setObjectName(QStringLiteral("lbTargets"));
    lbTargets->setSelectionMode(QAbstractItemView::ExtendedSelection);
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

    // Every value, the group and the target list decide which captions are marked.
    for (QComboBox *c : {cbGroup, cb_D_CCT, cb_D_DPSON, cb_D_DPSParse, cb_D_PTY, cb_D_PTYRBDS, cb_D_TA, cb_D_TP, cb_D_MS,
                         cb_D_DIMS, cb_D_DIAH, cb_D_DICO, cb_D_DIDS})
        connect(c, &QComboBox::currentIndexChanged, this, &TEditEventForm::MarkChangedFields);
    for (QLineEdit *e : std::initializer_list<QLineEdit *>{ed_D_PS, ed_D_PTYN, ed_D_RT, ed_D_DPS, ed_D_PI})
        connect(e, &QLineEdit::textChanged, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::rowsInserted, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::rowsRemoved, this, &TEditEventForm::MarkChangedFields);
    connect(lbTargets->model(), &QAbstractItemModel::modelReset, this, &TEditEventForm::MarkChangedFields);
}

void TEditEventForm::FreshState()
{
    cbGroup->setCurrentIndex(-1);
    cbDay->setCurrentIndex(-1);
    cbEnabled->setChecked(true);
    cb_D_CCT->setCurrentIndex(0);
    for (TRdsLineEdit *f : TextFields()) {
        f->clear();
        f->SetDecodedTable(0);
    }
    cb_D_DPSON->setCurrentIndex(0);
    cb_D_DPSParse->setCurrentIndex(0);
    cb_D_PTY->setCurrentIndex(0);
    cb_D_TA->setCurrentIndex(0);
    cb_D_TP->setCurrentIndex(0);
    cb_D_MS->setCurrentIndex(1);
    cb_D_DIMS->setCurrentIndex(1);
    cb_D_DIAH->setCurrentIndex(0);
    cb_D_DICO->setCurrentIndex(0);
    cb_D_DIDS->setCurrentIndex(1);
    ed_D_PI->setText(NoPI);
    ed_D_Call->setText(NoPI);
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
        FGroups = AValue ? *static_cast<QList<TGroupDescriptor *> *>(AValue) : QList<TGroupDescriptor *>();
        cbGroup->clear();
        for (const TGroupDescriptor *g : std::as_const(FGroups))
            cbGroup->addItem(g->Name);
        cbGroup->setCurrentIndex(-1);
        break;
    case ctxScheduler:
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
    return i >= 0 && i < FGroups.size() ? FGroups.at(i) : nullptr;
}

void TEditEventForm::SelectGroup(const TGroupDescriptor *AGroup)
{
    cbGroup->setCurrentIndex(int(FGroups.indexOf(const_cast<TGroupDescriptor *>(AGroup))));
}

QString TEditEventForm::GroupText() const
{
    return cbGroup->currentText();
}

void TEditEventForm::SetDay(int ADay)
{
    SetIndex(cbDay, ADay);
}

void TEditEventForm::SetTimes(int AStartMinute, int AStopMinute)
{
    dtStart->setTime(QTime(AStartMinute / 60 % 24, AStartMinute % 60));
    dtStop->setTime(QTime(AStopMinute / 60 % 24, AStopMinute % 60));
}

void TEditEventForm::PopulateEvent(const TEventEntry *AEvent)
{
    cbGroup->setCurrentIndex(-1);
    if (AEvent->GID() >= 0)
        for (int i = 0; i < FGroups.size(); ++i)
            if (qint64(FGroups.at(i)->ID) == AEvent->GID())
                cbGroup->setCurrentIndex(i);
    SetIndex(cbDay, AEvent->Day());
    SetTimes(EventTime::SecondOfDay(AEvent->StartTime()) / 60, EventTime::SecondOfDay(AEvent->StopTime()) / 60);

    SetIndex(cb_D_CCT, AEvent->FCCT);
    SetIndex(cb_D_PTY, AEvent->FPTY);
    SetIndex(cb_D_TA, AEvent->FTA);
    SetIndex(cb_D_TP, AEvent->FTP);
    SetIndex(cb_D_DPSON, AEvent->FDPSON);
    SetIndex(cb_D_DPSParse, AEvent->FDPSParse);
    SetIndex(cb_D_MS, AEvent->FMS);
    SetIndex(cb_D_DIMS, AEvent->FDIMS);
    SetIndex(cb_D_DIAH, AEvent->FDIAH);
    SetIndex(cb_D_DICO, AEvent->FDICO);
    SetIndex(cb_D_DIDS, AEvent->FDIDS);

    ed_D_PI->setText(PIToText(quint32(AEvent->FPI)));
    ed_D_Call->setText(PIToCall(quint16(AEvent->FPI & 0xFFFF)));

    const int cct = AEvent->FCCT;
    ed_D_PS->setText(DecodeTrimmed(AEvent->FPS, cct));
    ed_D_DPS->setText(DecodeTrimmed(AEvent->FDPS, cct));
    ed_D_PTYN->setText(DecodeTrimmed(AEvent->FPTYN, cct));
    ed_D_RT->setText(DecodeTrimmed(AEvent->FRT.RT, cct));
    for (TRdsLineEdit *f : TextFields())
        f->SetDecodedTable(cct);

    cbEnabled->setChecked(AEvent->Enabled());
    RecolourEnabled();

    lbTargets->clear();
    for (const TEventTarget *t : AEvent->Targets())
        AppendTarget(t->FDPDID);
    RefreshTargetButtons();
}

void TEditEventForm::PopulateDefaults(const TDevConfig *AConfig)
{
    if (!AConfig)
        return;
    const qint32 cct = IntDefault(AConfig, dciCCT);
    SetIndex(cb_D_CCT, cct);
    const int table = cct == -1 ? 0 : cct;
    ed_D_PS->setText(RdsCodesToText(TextDefault(AConfig, dciPS), table));
    ed_D_PTYN->setText(RdsCodesToText(TextDefault(AConfig, dciPTYN), table));
    ed_D_DPS->setText(RdsCodesToText(TextDefault(AConfig, dciDPS), table));
    const QList<TRadioText> texts = AConfig->RadioTexts(dcgDefaults);
    ed_D_RT->setText(texts.isEmpty()
                         ? QString()
                         : RdsCodesToText(UpToZero(texts.first().RT.data(), texts.first().RT.size()), table));

    SetIndex(cb_D_PTY, IntDefault(AConfig, dciPTY));
    SetIndex(cb_D_TA, IntDefault(AConfig, dciTA));
    SetIndex(cb_D_TP, IntDefault(AConfig, dciTP));
    SetIndex(cb_D_DIMS, IntDefault(AConfig, dciDIMS));
    SetIndex(cb_D_DIAH, IntDefault(AConfig, dciDIAH));
    SetIndex(cb_D_DICO, IntDefault(AConfig, dciDICO));
    SetIndex(cb_D_DIDS, IntDefault(AConfig, dciDIDS));
    SetIndex(cb_D_MS, IntDefault(AConfig, dciMS));
    SetIndex(cb_D_DPSON, IntDefault(AConfig, dciDPSOn));
    SetIndex(cb_D_DPSParse, IntDefault(AConfig, dciDPSParse));

    // An undefined PI (-1) shows as 0000, like a PI of 0.
    const qint32 pi = std::max<qint32>(IntDefault(AConfig, dciPI), 0);
    ed_D_PI->setText(PIToText(quint32(pi)));
    ed_D_Call->setText(PIToCall(quint16(pi & 0xFFFF)));
    for (TRdsLineEdit *f : TextFields())
        f->SetDecodedTable(table);
}

void TEditEventForm::CollectEvent(TEventEntry *AEvent, const TGroupDescriptor *AGroup) const
{
    AEvent->SetGID(AGroup ? qint32(AGroup->ID) : -1);
    AEvent->SetDay(IndexByte(cbDay));
    AEvent->SetEnabled(cbEnabled->isChecked());

    // Both times at once: set first the one that cannot pass the other, so the event's own
    // exchange of a start after its stop never fires.
    const double start = EventTime::Encode(dtStart->time().hour(), dtStart->time().minute(), 0);
    const double stop = EventTime::Encode(dtStop->time().hour(), dtStop->time().minute(), 30);
    if (EventTime::SecondOfDay(start) > EventTime::SecondOfDay(AEvent->StopTime())) {
        AEvent->SetStopTime(stop);
        AEvent->SetStartTime(start);
    } else {
        AEvent->SetStartTime(start);
        AEvent->SetStopTime(stop);
    }

    AEvent->FCCT = IndexByte(cb_D_CCT);
    AEvent->FPTY = IndexByte(cb_D_PTY);
    AEvent->FTA = IndexByte(cb_D_TA);
    AEvent->FTP = IndexByte(cb_D_TP);
    AEvent->FDPSON = IndexByte(cb_D_DPSON);
    AEvent->FDPSParse = IndexByte(cb_D_DPSParse);
    AEvent->FMS = IndexByte(cb_D_MS);
    AEvent->FDIMS = IndexByte(cb_D_DIMS);
    AEvent->FDIAH = IndexByte(cb_D_DIAH);
    AEvent->FDICO = IndexByte(cb_D_DICO);
    AEvent->FDIDS = IndexByte(cb_D_DIDS);

    bool ok = false;
    const uint pi = ed_D_PI->text().toUInt(&ok, 16);
    AEvent->FPI = ok ? qint32(pi) : 0;

    const int cct = AEvent->FCCT;
    EncodePadded(AEvent->FDPS, ed_D_DPS->text(), cct);
    EncodePadded(AEvent->FPS, ed_D_PS->text(), cct);
    EncodePadded(AEvent->FPTYN, ed_D_PTYN->text(), cct);
    EncodePadded(AEvent->FRT.RT, ed_D_RT->text(), cct);
}

void TEditEventForm::FixEventTargets(TEventEntry *AEvent)
{
    if (!AEvent || !SelectedGroup())
        return;
    const QList<qint32> listed = TargetIDs();
    QList<TEventTarget *> gone;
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
    lbTargetsNote->setVisible(lbTargets->count() == 0);
}

void TEditEventForm::AddTargets()
{
    const TGroupDescriptor *group = SelectedGroup();
    if (!group)
        return;
    const QList<TDevicePhysicalDescriptor *> devices = FRepository.FindDevices(group->ID);
    if (devices.isEmpty()) {
        ShowBalloon(TitleError, QStringLiteral("No Devices in this Group!"), btnAdd);
        return;
    }
    const QList<qint32> listed = TargetIDs();
    QList<TSelectForm::TEntry> entries;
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
    if (wasEmpty && lbTargets->count() > 0)
        AskUseDefaults(TargetDevice(0), lbTargets->item(0)->text());
}

void TEditEventForm::AskUseDefaults(const TDevicePhysicalDescriptor *ADevice, const QString &AName)
{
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
        CollectEvent(&probe, SelectedGroup());
        const TOnAirValues event = EventOnAir(probe);
        for (const TDevicePhysicalDescriptor *d : devices) {
            const quint32 fields = ::FieldsChangingDefaults(event, DefaultsOnAir(d->DConfig.get()));
            for (int f = 0; f < oafCount; ++f)
                if (fields & (1u << unsigned(f)))
                    names[size_t(f)] << DeviceDisplayName(*d);
        }
    }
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
    FChangingDefaults = marked;
    lbChangesNote->setVisible(!marked.isEmpty());
}

void TEditEventForm::RemoveTargets()
{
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
    QPalette pal = palette();
    if (!cbEnabled->isChecked()) {
        pal.setColor(QPalette::WindowText, Qt::red);
        pal.setColor(QPalette::ButtonText, Qt::red);
    }
    cbEnabled->setPalette(pal);
}

void TEditEventForm::PTYChanged(int AIndex)
{
    if (FSyncingPTY)
        return;
    FSyncingPTY = true;
    cb_D_PTY->setCurrentIndex(AIndex);
    cb_D_PTYRBDS->setCurrentIndex(AIndex);
    FSyncingPTY = false;
}

void TEditEventForm::CCTChanged(int AIndex)
{
    // The bytes stay; their characters are read again under the new table.
    for (TRdsLineEdit *f : {ed_D_PS, ed_D_PTYN, ed_D_DPS, ed_D_RT})
        f->Recode(AIndex);
}

void TEditEventForm::PIChanged(const QString &AText)
{
    if (AText.isEmpty() || AText == NoPI)
        return;
    bool ok = false;
    const uint pi = AText.toUInt(&ok, 16);
    ed_D_Call->setText(PIToCall(quint16(ok ? pi : 0)));
}

void TEditEventForm::CallEdited(const QString &AText)
{
    if (AText.isEmpty())
        return;
    const quint16 pi = CallToPI(AText);
    ed_D_PI->setText(pi != 0 ? PIToText(pi) : NoPI);
}

void TEditEventForm::TextRefused(TRdsLineEdit *AField, bool ANoTable)
{
    if (ANoTable)
        ShowBalloon(TitleERROR, QStringLiteral("Character Code Table not defined!"), cb_D_CCT);
    else
        ShowBalloon(TitleERROR, QStringLiteral("The pressed Key is not found in the current Character Table!"), AField);
}

int TEditEventForm::SelectedTable() const
{
    return cb_D_CCT->currentIndex();
}

QList<TRdsLineEdit *> TEditEventForm::TextFields() const
{
    return {ed_D_PS, ed_D_PTYN, ed_D_RT, ed_D_DPS};
}

bool TEditEventForm::CloseCheck()
{
    if (dtStop->time() < dtStart->time()) {
        const QTime t = dtStart->time();
        dtStart->setTime(dtStop->time());
        dtStop->setTime(t);
    }
    const TGroupDescriptor *group = SelectedGroup();
    if (!group) {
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
    const QList<TEventEntry *> overlaps = FScheduler->HasOverlap(IndexByte(cbDay), qint32(group->ID), start, stop,
                                                                 FEditMode == demEdit ? FEvent : nullptr);

    QList<TDevicePhysicalDescriptor *> targets;
    for (int i = 0; i < lbTargets->count(); ++i)
        if (TDevicePhysicalDescriptor *d = TargetDevice(i))
            targets.append(d);
    const bool listEmpty = lbTargets->count() == 0;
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
            return QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
        };
        QString line = QStringLiteral("Clashes with ") + hhmm(e->StartTime()) + QStringLiteral("-") + hhmm(e->StopTime());
        const QString ps = DecodeTrimmed(e->FPS, e->FCCT == 255 ? 0 : e->FCCT);
        if (!ps.isEmpty())
            line += QStringLiteral(" \"") + ps + QStringLiteral("\"");
        if (e->TargetCount() == 0) {
            line += QStringLiteral(" (All Devices in Group)");
        } else if (e->TargetCount() == 1) {
            const TEventTarget *t = e->Targets().first();
            const TDevicePhysicalDescriptor *d = t->FDPDID >= 0 ? FRepository.FindDevice(quint32(t->FDPDID)) : nullptr;
            line += QStringLiteral(" (") + (d ? DeviceDisplayName(*d) : QStringLiteral("1 Devices")) + QStringLiteral(")");
        } else {
            line += QStringLiteral(" (%1 Devices)").arg(e->TargetCount());
        }
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}
