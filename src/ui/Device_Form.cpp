#include "ui/Device_Form.h"

#include "app/CallSign.h"
#include "app/Common.h"
#include "app/GuiDialogs.h"
#include "app/RdsText.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"
#include "scheduler/devUECPa.h"
#include "ui/DeviceBalloon.h"
#include "ui/Highlighter.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const QString KeyNotFound = u"The pressed Key is not found in the current Character Table!"_s;
const QString NoCodeTable = u"Character Code Table not defined!"_s;

TConfigProperty *PropOf(TDevConfig &DC, qint32 AID, qint32 AGroup)
{
    if (TConfigProperty *p = DC.GetPropIG(AID, AGroup))
        return p;
    // Same name as the property's twin in the other RDS group.
    const TConfigProperty *twin = DC.GetPropIG(AID, AGroup == dcgDefaults ? dcgReadBack : dcgDefaults);
    return DC.AddProp(AID, twin ? twin->Name() : QString::number(AID), AGroup);
}

qint32 IntOf(const TDevConfig &DC, qint32 AID, qint32 AGroup)
{
    const TConfigProperty *p = DC.GetPropIG(AID, AGroup);
    return p ? p->AsInteger() : -1;
}

QByteArray BytesOf(const TDevConfig &DC, qint32 AID, qint32 AGroup)
{
    const TConfigProperty *p = DC.GetPropIG(AID, AGroup);
    return p ? p->AsArray() : QByteArray();
}

// Blanks and control characters around a text do not count.
bool Blank(const QByteArray &AText)
{
    for (const char c : AText)
        if (quint8(c) > 0x20)
            return false;
    return true;
}

// Texts are stored at their own length; a zero byte ends one early.
QByteArray UpToZero(const QByteArray &AText)
{
    const qsizetype z = AText.indexOf('\0');
    return z < 0 ? AText : AText.left(z);
}

QComboBox *Combo(QWidget *AParent, const QString &AName, const QStringList &AItems)
{
    auto *cb = new QComboBox(AParent);
    cb->setObjectName(AName);
    cb->addItems(AItems);
    cb->setCurrentIndex(-1);
    return cb;
}

QStringList PTYItems(bool ARBDS)
{
    QStringList out;
    for (int i = 0; i < 32; ++i)
        out << QString::number(i) + u" - "_s + (ARBDS ? PTYNameRBDS(i) : PTYNameRDS(i));
    return out;
}

const QStringList &DPSParseItems()
{
    static const QStringList items{u"0 - words centered"_s, u"1 char"_s,  u"2 chars"_s, u"3 chars"_s,
                                   u"4 chars"_s,            u"5 chars"_s, u"6 chars"_s, u"7 chars"_s,
                                   u"8 chars"_s,            u"9 - words left justified"_s};
    return items;
}

// The PI text read as hexadecimal; 0 when it is not.
qint32 PIFromText(const QString &AText)
{
    bool ok = false;
    const uint v = AText.trimmed().toUInt(&ok, 16);
    return ok ? qint32(v) : 0;
}

// A caption label that names its field for assistive technology.
QLabel *Caption(const QString &AText, QWidget *AField, QWidget *AParent)
{
    auto *l = new QLabel(AText, AParent);
    l->setBuddy(AField);
    AField->setAccessibleName(AText);
    return l;
}

} // namespace

TDeviceForm::TDeviceForm(QWidget *AParent)
    : QWidget(AParent, Qt::Window), DCFG(std::make_unique<TDevConfig>()), HLTR(std::make_unique<THighlighter>())
{
    setObjectName(u"DeviceForm"_s);
    setWindowTitle(u"Device"_s);
    auto *lay = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(u"pcDevice"_s);
    lay->addWidget(FTabs);

    // "Default Values"
    QWidget *defTab = BuildValuesTab(FDef, true, u"D"_s);
    auto *defLay = static_cast<QVBoxLayout *>(defTab->layout());
    auto *gridButtons = new QHBoxLayout();
    btnAdd = new QPushButton(u"Add"_s, defTab);
    btnAdd->setObjectName(u"btnAdd"_s);
    btnClear = new QPushButton(u"Clear"_s, defTab);
    btnClear->setObjectName(u"btnClear"_s);
    gridButtons->addWidget(btnAdd);
    gridButtons->addWidget(btnClear);
    gridButtons->addStretch();
    btnSave = new QPushButton(u"Save Changes"_s, defTab);
    btnSave->setObjectName(u"btnSave"_s);
    btnSave->setShortcut(QKeySequence::Save);
    btnRevert = new QPushButton(u"Revert Changes"_s, defTab);
    btnRevert->setObjectName(u"btnRevert"_s);
    gridButtons->addWidget(btnSave);
    gridButtons->addWidget(btnRevert);
    defLay->addLayout(gridButtons);
    FTabs->addTab(defTab, u"Default Values"_s);

    // "Last Read Values"
    QWidget *readTab = BuildValuesTab(FRead, false, u"R"_s);
    btnCopyToDefaults = new QPushButton(u"Copy to Defaults"_s, readTab);
    btnCopyToDefaults->setObjectName(u"btnCopyToDefaults"_s);
    auto *copyRow = new QHBoxLayout();
    copyRow->addStretch();
    copyRow->addWidget(btnCopyToDefaults);
    static_cast<QVBoxLayout *>(readTab->layout())->addLayout(copyRow);
    FTabs->addTab(readTab, u"Last Read Values"_s);

    FTabs->addTab(BuildInfoTab(), u"Device Info"_s);

    // The window's close sequence from the keyboard: Esc, or the button (its questions still come).
    auto *closeRow = new QHBoxLayout();
    closeRow->addStretch();
    btnClose = new QPushButton(u"Close"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    closeRow->addWidget(btnClose);
    lay->addLayout(closeRow);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    FBalloon = new TDeviceBalloon(this);

    connect(btnAdd, &QPushButton::clicked, this, [this] { FDef.Grid->AddRow(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { FDef.Grid->ClearRows(); });
    connect(FDef.Grid, &TRadioTextGrid::CanAddChanged, btnAdd, &QWidget::setEnabled);
    connect(btnSave, &QPushButton::clicked, this, &TDeviceForm::SaveChanges);
    connect(btnRevert, &QPushButton::clicked, this, &TDeviceForm::RevertChanges);
    connect(btnCopyToDefaults, &QPushButton::clicked, this, &TDeviceForm::CopyToDefaults);
    btnAdd->setEnabled(false);
    btnSave->setEnabled(false);
    btnRevert->setEnabled(false);

    FFlashTimer.setInterval(FlashMs);
    connect(&FFlashTimer, &QTimer::timeout, this, &TDeviceForm::FlashTick);

    setMinimumSize(MinClientWidth, MinClientHeight);
}

TDeviceForm::~TDeviceForm()
{
    FFlashTimer.stop();
    UnhookMessages();
    if (FModalLoop)
        FModalLoop->quit();
}

QWidget *TDeviceForm::BuildValuesTab(TRdsValueControls &AC, bool AEditable, const QString &APrefix)
{
    auto *tab = new QWidget(FTabs);
    auto *outer = new QVBoxLayout(tab);
    auto *g = new QGridLayout();
    outer->addLayout(g);
    const QString cb = u"cb_"_s + APrefix + u'_';
    const QString ed = u"ed_"_s + APrefix + u'_';
    const QStringList offOn{u"OFF"_s, u"ON"_s};

    AC.CCT = Combo(tab, cb + u"CCT"_s, {u"Default"_s, u"G0"_s, u"G1"_s, u"G2"_s});
    auto rdsEdit = [&](const QString &AName, int AMax) {
        auto *e = new TRdsLineEdit(tab);
        e->SetPasteRule(DevicePasteRule);
        e->setObjectName(ed + AName);
        e->setMaxLength(AMax);
        e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        return e;
    };
    AC.PS = rdsEdit(u"PS"_s, 8);
    AC.PTYN = rdsEdit(u"PTYN"_s, 8);
    AC.DPS = rdsEdit(u"DPS"_s, 64);
    AC.PTY = Combo(tab, cb + u"PTY"_s, PTYItems(false));
    AC.PTYRBDS = Combo(tab, cb + u"PTYRBDS"_s, PTYItems(true));
    AC.TA = Combo(tab, cb + u"TA"_s, offOn);
    AC.TP = Combo(tab, cb + u"TP"_s, offOn);
    AC.DPSOn = Combo(tab, cb + u"DPSON"_s, offOn);
    AC.DPSParse = Combo(tab, cb + u"DPSParse"_s, DPSParseItems());
    AC.DIMS = Combo(tab, cb + u"DIMS"_s, {u"Mono"_s, u"Stereo"_s});
    AC.DIAH = Combo(tab, cb + u"DIAH"_s, {u"No AH"_s, u"AH"_s});
    AC.DICO = Combo(tab, cb + u"DICO"_s, {u"Not Compr."_s, u"Compressed"_s});
    AC.DIDS = Combo(tab, cb + u"DIDS"_s, {u"Static PTY"_s, u"Dynamic PTY"_s});
    AC.MS = Combo(tab, cb + u"MS"_s, {u"SPEECH"_s, u"MUSIC"_s});
    AC.PI = new QLineEdit(tab);
    AC.PI->setObjectName(ed + u"PI"_s);
    AC.PI->setMaxLength(4);
    AC.Call = new QLineEdit(tab);
    AC.Call->setObjectName(ed + u"Call"_s);
    AC.Call->setMaxLength(6);
    AC.Grid = new TRadioTextGrid(AEditable, tab);
    AC.Grid->setObjectName(u"sg"_s + APrefix + u"_RT"_s);
    AC.Grid->setAccessibleName(u"Radio Texts"_s);

    auto piCall = new QHBoxLayout();
    piCall->addWidget(AC.PI);
    piCall->addWidget(new QLabel(u"/"_s, tab));
    piCall->addWidget(AC.Call);
    AC.Call->setAccessibleName(u"CALL"_s);

    int row = 0;
    auto pair = [&](const QString &ACap1, QWidget *AW1, const QString &ACap2, QWidget *AW2) {
        g->addWidget(Caption(ACap1, AW1, tab), row, 0);
        g->addWidget(AW1, row, 1);
        if (AW2) {
            g->addWidget(Caption(ACap2, AW2, tab), row, 2);
            g->addWidget(AW2, row, 3);
        }
        ++row;
    };
    g->addWidget(Caption(u"PI / CALL:"_s, AC.PI, tab), row, 0);
    g->addLayout(piCall, row, 1);
    g->addWidget(Caption(u"CCT:"_s, AC.CCT, tab), row, 2);
    g->addWidget(AC.CCT, row, 3);
    ++row;
    pair(u"PS:"_s, AC.PS, u"PTYN:"_s, AC.PTYN);
    pair(u"PTY:"_s, AC.PTY, u"PTY RBDS:"_s, AC.PTYRBDS);
    pair(u"TA:"_s, AC.TA, u"TP:"_s, AC.TP);
    pair(u"MS:"_s, AC.MS, u"DI MS:"_s, AC.DIMS);
    pair(u"DI AH:"_s, AC.DIAH, u"DI CO:"_s, AC.DICO);
    pair(u"DI DS:"_s, AC.DIDS, u"DPS:"_s, AC.DPSOn);
    pair(u"DPS Parse:"_s, AC.DPSParse, QString(), nullptr);
    g->addWidget(Caption(u"DPS Text:"_s, AC.DPS, tab), row, 0);
    g->addWidget(AC.DPS, row, 1, 1, 3);
    ++row;
    outer->addWidget(AC.Grid, 1);

    // Both programme type lists always show the same entry.
    connect(AC.PTY, &QComboBox::currentIndexChanged, AC.PTYRBDS, &QComboBox::setCurrentIndex);
    connect(AC.PTYRBDS, &QComboBox::currentIndexChanged, AC.PTY, &QComboBox::setCurrentIndex);

    if (!AEditable) {
        for (QWidget *w : std::initializer_list<QWidget *>{AC.CCT, AC.PS, AC.PTYN, AC.PTY, AC.PTYRBDS, AC.TA, AC.TP,
                                                          AC.DPSOn, AC.DPSParse, AC.DPS, AC.DIMS, AC.DIAH, AC.DICO,
                                                          AC.DIDS, AC.MS, AC.PI, AC.Call, AC.Grid})
            w->setEnabled(false);
        return tab;
    }

    auto table = [this] { return FDef.CCT->currentIndex(); };
    for (TRdsLineEdit *e : {AC.PS, AC.PTYN, AC.DPS}) {
        e->SetTableSource(table);
        connect(e, &TRdsLineEdit::KeyRefused, this, &TDeviceForm::KeyRefused);
        connect(e, &QLineEdit::textChanged, this, &TDeviceForm::ControlChanged);
    }
    AC.Grid->SetTableSource(table);
    AC.Grid->SetOnKeyRefused([this](TRdsLineEdit *AEdit, bool ANoTable) { KeyRefused(AEdit, ANoTable); });
    connect(AC.Grid, &TRadioTextGrid::RowsChanged, this, &TDeviceForm::ControlChanged);
    connect(AC.CCT, &QComboBox::activated, this, &TDeviceForm::CodeTableChanged);
    for (QComboBox *c : {AC.CCT, AC.PTY, AC.PTYRBDS, AC.TA, AC.TP, AC.DPSOn, AC.DPSParse, AC.DIMS, AC.DIAH, AC.DICO,
                         AC.DIDS, AC.MS})
        connect(c, &QComboBox::currentIndexChanged, this, &TDeviceForm::ControlChanged);

    AC.PI->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Fa-f]{0,4}|-{4}"_s), AC.PI));
    AC.Call->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Za-z]{0,6}|-{4}"_s), AC.Call));
    AC.PI->installEventFilter(this);
    AC.Call->installEventFilter(this);
    auto upper = [](QLineEdit *AEdit) {
        const QString up = AEdit->text().toUpper();
        if (up != AEdit->text()) {
            const int pos = AEdit->cursorPosition();
            AEdit->setText(up);
            AEdit->setCursorPosition(pos);
        }
    };
    connect(AC.PI, &QLineEdit::textEdited, this, [this, upper] { upper(FDef.PI); });
    connect(AC.Call, &QLineEdit::textEdited, this, [this, upper] { upper(FDef.Call); });
    connect(AC.PI, &QLineEdit::textChanged, this, [this](const QString &AText) {
        if (!AText.isEmpty() && AText != u"----"_s) {
            const QSignalBlocker block(FDef.Call);
            FDef.Call->setText(PIToCall(quint16(PIFromText(AText))));
        }
        ControlChanged();
    });
    return tab;
}

QWidget *TDeviceForm::BuildInfoTab()
{
    auto *tab = new QWidget(FTabs);
    auto *g = new QGridLayout(tab);
    const std::pair<const char16_t *, int> rows[] = {
        {u"Serial Number:", dciSerialNumber},       {u"Ecncoder Type:", dciEncoderType},
        {u"Firmware Revision:", dciFirmwareVersion}, {u"Hardware Revision:", dciHardwareVersion},
        {u"MAC Address:", dciMAC},                   {u"Site Name:", dciSiteName},
        {u"PI / CALL:", dciPI}};
    const char16_t *names[] = {u"edSerial", u"edEncoderType", u"edFirmware", u"edHardware",
                               u"edMAC",    u"edSiteName",    u"edPICall"};
    int r = 0;
    for (const auto &[caption, id] : rows) {
        auto *e = new QLineEdit(tab);
        e->setObjectName(QString::fromUtf16(names[r]));
        e->setReadOnly(true);
        g->addWidget(Caption(QString::fromUtf16(caption), e, tab), r, 0);
        g->addWidget(e, r, 1);
        FInfo.insert(id, e);
        ++r;
    }
    g->setRowStretch(r, 1);
    return tab;
}

QString TDeviceForm::InfoText(int AIdentityID) const
{
    QLineEdit *e = FInfo.value(AIdentityID);
    return e ? e->text() : QString();
}

// --- device binding ---

TDevConfig *TDeviceForm::DeviceConfig() const
{
    TCustomDevice *dev = Device();
    TDevicePhysicalDescriptor *rec = dev ? dev->Config() : nullptr;
    return rec ? rec->DConfig.get() : nullptr;
}

void TDeviceForm::AssignDevice(TCustomDevice *ADevice)
{
    if (ADevice == Device())
        return;
    UnhookMessages();
    SetDevice(ADevice);
    if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice)) {
        // The device handles its message first, in its own thread; the window then shows what it
        // read, in the main thread, once the record holds it. Nothing of the window is touched there.
        FPrevMessage = enc->OnMessageNext();
        enc->SetOnMessageNext([prev = FPrevMessage, self = QPointer<TDeviceForm>(this), enc](
                                  TDevUECP *D, TUECPFrame *F, TUECPMessage *M, PUECPCommand C) {
            if (prev)
                prev(D, F, M, C);
            enc->PostToMain([self] {
                if (self)
                    self->Refresh();
            });
        });
        FMessageHooked = true;
    }
    FPlacementRead = false;
    RestorePlacement();
    Refresh();
}

void TDeviceForm::UnhookMessages()
{
    if (!FMessageHooked)
        return;
    if (auto *enc = dynamic_cast<TDevUECPa *>(Device()))
        enc->SetOnMessageNext(FPrevMessage);
    FPrevMessage = nullptr;
    FMessageHooked = false;
}

void TDeviceForm::DeviceAction(TCustomDevice *Dev, TdAction AAction)
{
    if (Dev != Device())
        return;
    if (AAction == daBeforeChangeConfig)
        StorePlacement();
    else if (AAction == daAfterChangeConfig)
        Refresh();
}

void TDeviceForm::Order(int AOrder, const void *AData, int ADataSize, void *&NewData, int &NewDataSize)
{
    TCustomDeviceForm::Order(AOrder, AData, ADataSize, NewData, NewDataSize);
    switch (AOrder) {
    case dfoAllowClose:
        FCloseForbidden = false;
        break;
    case dfoForbidClose:
        FCloseForbidden = true;
        break;
    case dfoShowReadValues:
        FTabs->setCurrentIndex(dftReadValues);
        break;
    default:
        break;
    }
}

// --- showing values ---

void TDeviceForm::ShowValues(TRdsValueControls &AC, const TDevConfig &DC, qint32 GroupID)
{
    const int cct = IntOf(DC, dciCCT, GroupID);
    const int table = cct < 0 ? 0 : cct;
    AC.CCT->setCurrentIndex(cct < AC.CCT->count() ? cct : -1);
    AC.PS->SetCodes(UpToZero(BytesOf(DC, dciPS, GroupID)), table);
    AC.PTYN->SetCodes(UpToZero(BytesOf(DC, dciPTYN, GroupID)), table);
    auto pick = [&](QComboBox *ACombo, qint32 AID) {
        const int v = IntOf(DC, AID, GroupID);
        ACombo->setCurrentIndex(v >= 0 && v < ACombo->count() ? v : -1);
    };
    pick(AC.PTY, dciPTY);
    pick(AC.PTYRBDS, dciPTY);
    pick(AC.TA, dciTA);
    pick(AC.TP, dciTP);
    pick(AC.DIMS, dciDIMS);
    pick(AC.DIAH, dciDIAH);
    pick(AC.DICO, dciDICO);
    pick(AC.DIDS, dciDIDS);
    pick(AC.MS, dciMS);
    AC.Grid->SetRecords(DC.RadioTexts(GroupID), table);
    pick(AC.DPSOn, dciDPSOn);
    pick(AC.DPSParse, dciDPSParse);
    AC.DPS->SetCodes(UpToZero(BytesOf(DC, dciDPS, GroupID)), table);
    const qint32 pi = IntOf(DC, dciPI, GroupID);
    const QSignalBlocker block(AC.Call);
    AC.PI->setText(PIToText(quint32(pi < 0 ? 0 : pi)));
    AC.Call->setText(PIToCall(quint16(pi < 0 ? 0 : pi)));
}

void TDeviceForm::PopulateDC(const TDevConfig &DC, qint32 GroupID)
{
    ++FUpdating;
    ShowValues(FDef, DC, GroupID);
    --FUpdating;
    UpdateActions();
}

void TDeviceForm::Refresh()
{
    TCustomDevice *dev = Device();
    TDevicePhysicalDescriptor *rec = dev ? dev->Config() : nullptr;
    TDevConfig *cfg = rec ? rec->DConfig.get() : nullptr;
    if (!cfg)
        return;
    setWindowTitle(DeviceDisplayName(cfg, rec->ID));

    auto text = [&](qint32 AID) { return Win1252ToString(UpToZero(BytesOf(*cfg, AID, dcgIdentity))); };
    FInfo[dciSerialNumber]->setText(text(dciSerialNumber));
    FInfo[dciEncoderType]->setText(text(dciEncoderType));
    FInfo[dciFirmwareVersion]->setText(text(dciFirmwareVersion));
    FInfo[dciHardwareVersion]->setText(text(dciHardwareVersion));
    FInfo[dciSiteName]->setText(text(dciSiteName));
    QStringList mac;
    for (const char b : BytesOf(*cfg, dciMAC, dcgIdentity))
        mac << u"%1"_s.arg(uint(quint8(b)), 2, 16, QLatin1Char('0')).toUpper();
    FInfo[dciMAC]->setText(mac.join(u':'));
    const qint32 idPI = IntOf(*cfg, dciPI, dcgIdentity);
    FInfo[dciPI]->setText(PIWithCallText(quint32(idPI < 0 ? 0 : idPI)));

    // Only a whole capability record can be taken over; anything shorter means no capacity.
    FDevCAPS = UECP_SUB_CAPS_INFO();
    const QByteArray caps = BytesOf(*cfg, dciDeviceCaps, dcgIdentity);
    if (caps.size() >= qsizetype(UECP_SUB_CAPS_INFO::RECORD_SIZE))
        FDevCAPS.LoadStored(reinterpret_cast<const std::uint8_t *>(caps.constData()), std::size_t(caps.size()));
    FDef.Grid->SetCapacity(FDevCAPS.RT);

    ShowValues(FRead, *cfg, dcgReadBack);
    const qint32 readPI = IntOf(*cfg, dciPI, dcgReadBack);
    const qint32 shownPI = readPI > 0 ? readPI : (idPI < 0 ? 0 : idPI);
    FRead.PI->setText(PIToText(quint32(shownPI)));
    FRead.Call->setText(PIToCall(quint16(shownPI)));

    PopulateDC(*cfg, dcgDefaults);
}

// --- collecting and judging ---

void TDeviceForm::CollectDC(TDevConfig &DC, qint32 GroupID, bool Colorize)
{
    const TRdsValueControls &c = FDef;
    const bool dpsOn = c.DPSOn->currentIndex() == 1;
    if (Colorize) {
        THighlighter &h = *HLTR;
        h.SetPhase(FFlasher);
        h.SetFramed(c.CCT, c.CCT->currentIndex() < 0);
        h.SetFramed(c.PS, c.PS->text().trimmed().isEmpty());
        h.SetFramed(c.PTYN, c.PTYN->text().trimmed().isEmpty());
        h.SetFramed(c.PTY, c.PTY->currentIndex() < 0);
        h.SetFramed(c.PTYRBDS, c.PTYRBDS->currentIndex() < 0);
        h.SetFramed(c.TA, c.TA->currentIndex() < 0);
        h.SetFramed(c.TP, c.TP->currentIndex() < 0);
        h.SetFramed(c.DPSOn, c.DPSOn->currentIndex() < 0);
        h.SetFramed(c.DPSParse, dpsOn && c.DPSParse->currentIndex() < 0);
        h.SetFramed(c.DPS, dpsOn && c.DPS->text().trimmed().isEmpty());
        h.SetFramed(c.DIMS, c.DIMS->currentIndex() < 0);
        h.SetFramed(c.DIAH, c.DIAH->currentIndex() < 0);
        h.SetFramed(c.DICO, c.DICO->currentIndex() < 0);
        h.SetFramed(c.DIDS, c.DIDS->currentIndex() < 0);
        h.SetFramed(c.MS, c.MS->currentIndex() < 0);
        h.SetFramed(c.PI, PIFromText(c.PI->text()) < 1);
        UpdateFlashTimer();
    }
    const int cct = c.CCT->currentIndex();
    const int table = cct < 0 ? 0 : cct;
    PropOf(DC, dciCCT, GroupID)->SetAsInteger(cct);
    PropOf(DC, dciPTY, GroupID)->SetAsInteger(c.PTY->currentIndex());
    PropOf(DC, dciTA, GroupID)->SetAsInteger(c.TA->currentIndex());
    PropOf(DC, dciTP, GroupID)->SetAsInteger(c.TP->currentIndex());
    PropOf(DC, dciDIMS, GroupID)->SetAsInteger(c.DIMS->currentIndex());
    PropOf(DC, dciDIAH, GroupID)->SetAsInteger(c.DIAH->currentIndex());
    PropOf(DC, dciDICO, GroupID)->SetAsInteger(c.DICO->currentIndex());
    PropOf(DC, dciDIDS, GroupID)->SetAsInteger(c.DIDS->currentIndex());
    PropOf(DC, dciMS, GroupID)->SetAsInteger(c.MS->currentIndex());
    PropOf(DC, dciDPSOn, GroupID)->SetAsInteger(c.DPSOn->currentIndex());
    PropOf(DC, dciDPSParse, GroupID)->SetAsInteger(c.DPSParse->currentIndex());
    PropOf(DC, dciDPS, GroupID)->SetAsAnsiString(RdsTextToCodes(table, c.DPS->text()));
    PropOf(DC, dciPS, GroupID)->SetAsAnsiString(RdsTextToCodes(table, c.PS->text()));
    PropOf(DC, dciPTYN, GroupID)->SetAsAnsiString(RdsTextToCodes(table, c.PTYN->text()));
    DC.SetRadioTexts(GroupID, c.Grid->Records(table));
    PropOf(DC, dciPI, GroupID)->SetAsInteger(PIFromText(c.PI->text()));
}

bool TDeviceForm::isDifferentDC(const TDevConfig &DC1, const TDevConfig &DC2, qint32 GroupID)
{
    auto intDiff = [&](qint32 AID) { return IntOf(DC1, AID, GroupID) != IntOf(DC2, AID, GroupID); };
    auto bytesDiff = [&](qint32 AID) { return BytesOf(DC1, AID, GroupID) != BytesOf(DC2, AID, GroupID); };
    return intDiff(dciCCT) || bytesDiff(dciPS) || bytesDiff(dciPTYN) || intDiff(dciPTY) || intDiff(dciTA) ||
           intDiff(dciTP) || intDiff(dciDPSOn) || intDiff(dciDPSParse) || bytesDiff(dciDPS) ||
           bytesDiff(dciRadioTexts) || intDiff(dciMS) || intDiff(dciDIMS) || intDiff(dciDIAH) || intDiff(dciDICO) ||
           intDiff(dciDIDS) || intDiff(dciPI);
}

bool TDeviceForm::isValidDC(const TDevConfig &DC, qint32 GroupID)
{
    auto undef = [&](qint32 AID) { return IntOf(DC, AID, GroupID) == -1; };
    const qint32 dpsOn = IntOf(DC, dciDPSOn, GroupID);
    if (undef(dciCCT) || Blank(BytesOf(DC, dciPS, GroupID)) || Blank(BytesOf(DC, dciPTYN, GroupID)) ||
        undef(dciPTY) || undef(dciTA) || undef(dciTP) || dpsOn == -1)
        return false;
    if (dpsOn == 1 && (undef(dciDPSParse) || Blank(BytesOf(DC, dciDPS, GroupID))))
        return false;
    if (undef(dciMS) || undef(dciDIMS) || undef(dciDIAH) || undef(dciDICO) || undef(dciDIDS))
        return false;
    return IntOf(DC, dciPI, GroupID) > 0;
}

// --- edits ---

void TDeviceForm::ControlChanged()
{
    if (FUpdating == 0)
        UpdateActions();
}

void TDeviceForm::UpdateActions()
{
    TDevConfig *cfg = DeviceConfig();
    CollectDC(*DCFG, dcgDefaults, true);
    const bool differs = cfg && isDifferentDC(*DCFG, *cfg, dcgDefaults);
    FCanSave = differs;
    FCanRevert = differs;
    btnSave->setEnabled(FCanSave);
    btnRevert->setEnabled(FCanRevert);
    btnAdd->setEnabled(FDef.Grid->CanAdd());
    emit ActionsChanged();
}

bool TDeviceForm::CanSave() const
{
    return FCanSave;
}

bool TDeviceForm::CanRevert() const
{
    return FCanRevert;
}

void TDeviceForm::SaveChanges()
{
    TCustomDevice *dev = Device();
    TDevicePhysicalDescriptor *rec = dev ? dev->Config() : nullptr;
    if (!rec || !rec->DConfig)
        return;
    CollectDC(*rec->DConfig, dcgDefaults, false);
    if (FOnStore)
        FOnStore(rec, true);
    UpdateActions();
}

void TDeviceForm::RevertChanges()
{
    if (TDevConfig *cfg = DeviceConfig())
        PopulateDC(*cfg, dcgDefaults);
}

void TDeviceForm::CopyToDefaults()
{
    if (TDevConfig *cfg = DeviceConfig())
        PopulateDC(*cfg, dcgReadBack);
    FTabs->setCurrentIndex(dftDefaults);
}

void TDeviceForm::CodeTableChanged()
{
    const int table = FDef.CCT->currentIndex();
    ++FUpdating;
    FDef.PS->Recode(table);
    FDef.PTYN->Recode(table);
    FDef.DPS->Recode(table);
    FDef.Grid->Recode(table);
    --FUpdating;
    UpdateActions();
}

void TDeviceForm::KeyRefused(TRdsLineEdit *AEdit, bool ANoTable)
{
    if (ANoTable)
        FBalloon->ShowAt(u"ERROR"_s, NoCodeTable, FDef.CCT);
    else
        FBalloon->ShowAt(u"ERROR"_s, KeyNotFound, AEdit);
}

bool TDeviceForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FDef.PI || AWatched == FDef.Call) {
        if (AEvent->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(AEvent);
            const QString t = k->text();
            if (!t.isEmpty() && t.at(0).isPrint() && !(k->modifiers() & Qt::ControlModifier)) {
                const QChar ch = t.at(0);
                const bool hex = ch.isDigit() || (ch.toUpper() >= u'A' && ch.toUpper() <= u'F');
                const bool ok = AWatched == FDef.PI ? hex : (ch.isDigit() || (ch.toUpper() >= u'A' && ch.toUpper() <= u'Z'));
                if (!ok || t.size() != 1 || ch.unicode() > 0x7F) {
                    QApplication::beep();
                    return true;
                }
            }
        } else if (AEvent->type() == QEvent::KeyRelease && AWatched == FDef.Call) {
            const QString call = FDef.Call->text();
            if (!call.isEmpty()) {
                const quint16 pi = CallToPI(call);
                // Setting the PI replaces a call sign that converts by its canonical form.
                FDef.PI->setText(pi != 0 ? PIToText(pi) : u"----"_s);
            }
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// --- flashing frames ---

void TDeviceForm::UpdateFlashTimer()
{
    const bool want = isVisible() && HLTR->AnyFramed();
    if (want && !FFlashTimer.isActive())
        FFlashTimer.start();
    else if (!want && FFlashTimer.isActive())
        FFlashTimer.stop();
}

void TDeviceForm::FlashTick()
{
    ++FFlasher;
    HLTR->SetPhase(FFlasher);
}

// --- window ---

void TDeviceForm::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    UpdateFlashTimer();
}

void TDeviceForm::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    FFlashTimer.stop();
    if (FModalLoop)
        FModalLoop->quit();
}

void TDeviceForm::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    if (isVisible())
        StorePlacement();
}

void TDeviceForm::moveEvent(QMoveEvent *AEvent)
{
    QWidget::moveEvent(AEvent);
    if (isVisible())
        StorePlacement();
}

void TDeviceForm::StorePlacement()
{
    TDevConfig *cfg = DeviceConfig();
    if (!cfg || !FPlacementRead)
        return;
    TFormParameters fp;
    const QRect g = isMaximized() ? normalGeometry() : geometry();
    fp.X = g.x();
    fp.Y = g.y();
    fp.Width = g.width();
    fp.Height = g.height();
    fp.Maximized = isMaximized();
    cfg->SetFormParameters(fp);
}

void TDeviceForm::RestorePlacement()
{
    TDevConfig *cfg = DeviceConfig();
    if (!cfg)
        return;
    const TFormParameters fp = cfg->FormParameters();
    if (fp.Width > 0 && fp.Height > 0)
        setGeometry(fp.X, fp.Y, qMax(fp.Width, MinClientWidth), qMax(fp.Height, MinClientHeight));
    if (fp.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    FPlacementRead = true;
}

bool TDeviceForm::CloseQuery()
{
    TCustomDevice *dev = Device();
    TDevicePhysicalDescriptor *rec = dev ? dev->Config() : nullptr;
    if (!rec || !rec->DConfig)
        return true;
    CollectDC(*DCFG, dcgDefaults, false);
    const bool differs = isDifferentDC(*DCFG, *rec->DConfig, dcgDefaults);
    const bool valid = isValidDC(*DCFG, dcgDefaults);
    if (differs) {
        const auto answer = ShowMessage(this, QMessageBox::Question, u"Save Changes?"_s,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            SaveChanges();
        else if (answer == QMessageBox::No)
            RevertChanges();
        else
            return false;
    }
    // The values shown when closing was asked decide, even when they were just reverted.
    if (!valid) {
        const auto answer = ShowMessage(this, QMessageBox::Warning, u"Some fields are incomplete!\r\nExit Anyway?"_s,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    return true;
}

void TDeviceForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Esc reaches the window when no field wanted it (an open drop-down closes itself first).
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TDeviceForm::closeEvent(QCloseEvent *AEvent)
{
    if (!CloseQuery()) {
        AEvent->ignore();
        return;
    }
    StorePlacement();
    if (TCustomDevice *dev = Device()) {
        if (FOnStore && dev->Config())
            FOnStore(dev->Config(), false);
        dev->Disconnect();
    }
    FBalloon->hide();
    AEvent->accept();
}

void TDeviceForm::ShowModal()
{
    if (FModalLoop)
        return; // already shown modally
    hide();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    show();
    raise();
    activateWindow();
    loop.exec();
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

void InstallDeviceFormFactory(TCustomDevice *ADevice, TDeviceRecordStore AStore)
{
    if (!ADevice)
        return;
    ADevice->SetOnNewForm([AStore](TCustomDevice *Dev, TCustomDeviceForm *&AForm) {
        auto *form = new TDeviceForm();
        form->SetOnStore(AStore);
        form->AssignDevice(Dev);
        AForm = form;
    });
}
