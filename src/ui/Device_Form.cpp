/*
 * Runs the window for one device: an editable default-values editor, a read-only editor for the
 * last values read back, and a read-only identity tab. AssignDevice binds a device and, for a UECP
 * encoder, chains onto its message handler so that each received message posts a Refresh to the
 * main thread. Refresh fills the identity fields, the radio-text capacity and the read-back
 * values, then loads the defaults through PopulateDC. Each user edit runs UpdateActions, which
 * collects the shown defaults into the scratch DCFG, frames missing fields and enables Save and
 * Revert when the defaults differ from the record. Closing asks CloseQuery, stores the window
 * placement, hands the record to the store callback and disconnects the device, while ShowModal
 * runs a nested loop that ends when the window is hidden.
 */
#include "ui/Device_Form.h"

#include "app/GuiDialogs.h"
#include "common/CallSign.h"
#include "common/Common.h"
#include "common/RdsText.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"
#include "scheduler/devUECPa.h"
#include "ui/DeviceBalloon.h"
#include "ui/Highlighter.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"
#include "ui/RdsValuesEditor.h"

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
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// KeyRefused shows these two texts in the balloon, one for a key missing from the table and one
// for a table that is not set.
const QString KeyNotFound = u"The pressed Key is not found in the current Character Table!"_s;
const QString NoCodeTable = u"Character Code Table not defined!"_s;

// Both value tabs share this setup and differ only in prefix and editability. The captions list
// follows the editor's field order, and one entry is left empty.
TRdsEditorSetup DeviceValuesSetup(bool AEditable)
{
    return {
        .Prefix = AEditable ? u"D"_s : u"R"_s,
        .Arrangement = reaPairs,
        .Editable = AEditable,
        .PasteRule = DevicePasteRule,
        .Captions = {"CCT:", "PS:", "PTYN:", "", "DPS Text:", "DPS:", "DPS Parse:", "PTY:", "PTY RBDS:", "TA:", "TP:",
                     "MS:", "DI MS:", "DI AH:", "DI CO:", "DI DS:", "PI / CALL:", "CALL", "Radio Texts"},
        .DIAHItems = {u"No AH"_s, u"AH"_s},
        .DICOItems = {u"Not Compr."_s, u"Compressed"_s},
    };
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

// DCFG is a scratch configuration that receives the shown defaults so they can be compared with
// the record without changing it. HLTR draws the flashing frames around missing fields.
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
    QWidget *defTab = BuildValuesTab(FDefValues, true);
    // BuildValuesTab gives every tab a QVBoxLayout, so this cast holds.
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
    QWidget *readTab = BuildValuesTab(FReadValues, false);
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
    // close() goes through closeEvent, so the button still runs the save and incomplete-field
    // questions.
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    FBalloon = new TDeviceBalloon(this);

    connect(btnAdd, &QPushButton::clicked, this, [this] { Defaults().Grid->AddRow(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { Defaults().Grid->ClearRows(); });
    // Add follows the grid's own rule for when another radio-text row may be added, which depends
    // on the capacity set in Refresh.
    connect(Defaults().Grid, &TRadioTextGrid::CanAddChanged, btnAdd, &QWidget::setEnabled);
    connect(FDefValues, &TRdsValuesEditor::Edited, this, &TDeviceForm::ControlChanged);
    connect(FDefValues, &TRdsValuesEditor::KeyRefused, this, &TDeviceForm::KeyRefused);
    connect(btnSave, &QPushButton::clicked, this, &TDeviceForm::SaveChanges);
    connect(btnRevert, &QPushButton::clicked, this, &TDeviceForm::RevertChanges);
    connect(btnCopyToDefaults, &QPushButton::clicked, this, &TDeviceForm::CopyToDefaults);
    // The buttons stay disabled until the first UpdateActions after a device is bound.
    btnAdd->setEnabled(false);
    btnSave->setEnabled(false);
    btnRevert->setEnabled(false);

    // The timer runs only while the window is visible and some field is framed; see
    // UpdateFlashTimer.
    FFlashTimer.setInterval(FlashMs);
    connect(&FFlashTimer, &QTimer::timeout, this, &TDeviceForm::FlashTick);

    setMinimumSize(MinClientWidth, MinClientHeight);
}

TDeviceForm::~TDeviceForm()
{
    FFlashTimer.stop();
    // Puts the device's previous message handler back, so messages no longer lead through this
    // window's chain.
    UnhookMessages();
    if (FModalLoop)
        FModalLoop->quit();
}

// AEditor is an out-parameter, so one builder can fill either FDefValues or FReadValues.
QWidget *TDeviceForm::BuildValuesTab(TRdsValuesEditor *&AEditor, bool AEditable)
{
    auto *tab = new QWidget(FTabs);
    auto *outer = new QVBoxLayout(tab);
    AEditor = new TRdsValuesEditor(DeviceValuesSetup(AEditable), tab);
    outer->addWidget(AEditor, 1);
    return tab;
}

QWidget *TDeviceForm::BuildInfoTab()
{
    auto *tab = new QWidget(FTabs);
    auto *g = new QGridLayout(tab);
    // The rows and names arrays are paired by position, so both must keep the same order and
    // count.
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
    // The stretch below the last row keeps the fields packed at the top.
    g->setRowStretch(r, 1);
    return tab;
}

QString TDeviceForm::InfoText(int AIdentityID) const
{
    // An identity ID with no field gives an empty string.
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
    // Binding the same device again does nothing, so the handler is never chained onto itself.
    if (ADevice == Device())
        return;
    // The unhook must run before SetDevice because UnhookMessages uses Device() to find the
    // encoder whose handler it restores.
    UnhookMessages();
    SetDevice(ADevice);
    if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice)) {
        // The device handles its message first, in its own thread; the window then shows what it
        // read, in the main thread, once the record holds it. Nothing of the window is touched there.
        FPrevMessage = enc->OnMessageNext();
        // The previous handler is captured by value and called first. The QPointer drops a Refresh
        // that arrives after the window was deleted.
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
    // Clearing the flag makes StorePlacement ignore geometry events until RestorePlacement has
    // applied this device's stored place. Without it, the old geometry could be written into the
    // new device's record.
    FPlacementRead = false;
    RestorePlacement();
    Refresh();
}

void TDeviceForm::UnhookMessages()
{
    if (!FMessageHooked)
        return;
    // Device() must still be the encoder that was hooked for this restore to reach it.
    if (auto *enc = dynamic_cast<TDevUECPa *>(Device()))
        enc->SetOnMessageNext(FPrevMessage);
    FPrevMessage = nullptr;
    FMessageHooked = false;
}

void TDeviceForm::DeviceAction(TCustomDevice *Dev, TdAction AAction)
{
    if (Dev != Device())
        return;
    // Placement is saved before the device's configuration changes and the values are reloaded
    // after it.
    if (AAction == daBeforeChangeConfig)
        StorePlacement();
    else if (AAction == daAfterChangeConfig)
        Refresh();
}

void TDeviceForm::Order(int AOrder, const void *AData, int ADataSize, void *&NewData, int &NewDataSize)
{
    // The base class handles every order first; this form adds the close permission flag and the
    // switch to the read-values tab.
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

void TDeviceForm::PopulateDC(const TDevConfig &DC, qint32 GroupID)
{
    // While FUpdating is nonzero, ControlChanged ignores the Edited signals that SetValues fires,
    // and UpdateActions then runs once.
    ++FUpdating;
    FDefValues->SetValues(RdsValuesOfConfig(DC, GroupID));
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

    // The MAC and PI fields need formatting, so they are handled after this loop.
    for (const qint32 id : {dciSerialNumber, dciEncoderType, dciFirmwareVersion, dciHardwareVersion, dciSiteName})
        FInfo[id]->setText(cfg->IdentityText(id));
    QStringList mac;
    // Each byte becomes two upper-case hex digits joined by colons, so the bytes 0x0A and 0xFF
    // show as "0A:FF".
    for (const char b : ConfigBytes(*cfg, dciMAC, dcgIdentity))
        mac << u"%1"_s.arg(uint(quint8(b)), 2, 16, QLatin1Char('0')).toUpper();
    FInfo[dciMAC]->setText(mac.join(u':'));
    const qint32 idPI = ConfigInt(*cfg, dciPI, dcgIdentity);
    // A negative identity PI is shown as 0.
    FInfo[dciPI]->setText(PIWithCallText(quint32(idPI < 0 ? 0 : idPI)));

    // Only a whole capability record can be taken over; anything shorter means no capacity.
    FDevCAPS = UECP_SUB_CAPS_INFO();
    const QByteArray caps = ConfigBytes(*cfg, dciDeviceCaps, dcgIdentity);
    if (caps.size() >= qsizetype(UECP_SUB_CAPS_INFO::RECORD_SIZE))
        FDevCAPS.LoadStored(reinterpret_cast<const std::uint8_t *>(caps.constData()), std::size_t(caps.size()));
    // When the capability record is too short, the grid gets the capacity of a default-constructed
    // record.
    Defaults().Grid->SetCapacity(FDevCAPS.RT);

    TRdsValues read = RdsValuesOfConfig(*cfg, dcgReadBack);
    // When the read-back PI is missing (zero or below), the identity PI takes its place.
    if (read.PI <= 0)
        read.PI = idPI < 0 ? 0 : idPI;
    FReadValues->SetValues(read);

    // The defaults are loaded last so that the UpdateActions inside PopulateDC sees the capacity
    // that was just set.
    PopulateDC(*cfg, dcgDefaults);
}

// --- collecting and judging ---

void TDeviceForm::CollectDC(TDevConfig &DC, qint32 GroupID, bool Colorize)
{
    const TRdsValues values = FDefValues->Values();
    if (Colorize) {
        // The missing-field bitmask frames each control whose bit is set and clears the frame on
        // every other control.
        const quint32 missing = MissingRdsValues(values);
        // The current phase is set before framing so new frames flash in step with existing ones.
        HLTR->SetPhase(FFlasher);
        for (int f = 0; f < rfCount; ++f)
            if (QWidget *control = FDefValues->Control(TRdsField(f)))
                HLTR->SetFramed(control, missing & RdsFieldBit(TRdsField(f)));
        UpdateFlashTimer();
    }
    // The collected values are stored into group GroupID of DC even when fields are missing.
    StoreRdsValues(values, DC, GroupID);
}

bool TDeviceForm::isDifferentDC(const TDevConfig &DC1, const TDevConfig &DC2, qint32 GroupID)
{
    return RdsValuesDiffer(DC1, DC2, GroupID);
}

bool TDeviceForm::isValidDC(const TDevConfig &DC, qint32 GroupID)
{
    return RdsValuesComplete(DC, GroupID);
}

// --- edits ---

void TDeviceForm::ControlChanged()
{
    if (FUpdating == 0)
        UpdateActions();
}

void TDeviceForm::UpdateActions()
{
    // With no device configuration, `differs` is false, so both Save and Revert are off.
    TDevConfig *cfg = DeviceConfig();
    CollectDC(*DCFG, dcgDefaults, true);
    const bool differs = cfg && isDifferentDC(*DCFG, *cfg, dcgDefaults);
    // Save and Revert are enabled together, exactly when the shown defaults differ from the
    // record.
    FCanSave = differs;
    FCanRevert = differs;
    btnSave->setEnabled(FCanSave);
    btnRevert->setEnabled(FCanRevert);
    btnAdd->setEnabled(Defaults().Grid->CanAdd());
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
    // The shown values go straight into the record's configuration, not through DCFG. The store
    // callback then gets true, and UpdateActions re-compares, which disables Save and Revert.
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
    // The record's read-back group is loaded into the default editor only. It reaches the record
    // when Save is pressed.
    if (TDevConfig *cfg = DeviceConfig())
        PopulateDC(*cfg, dcgReadBack);
    FTabs->setCurrentIndex(dftDefaults);
}

void TDeviceForm::KeyRefused(TRdsLineEdit *AEdit, bool ANoTable)
{
    // With no code table, the balloon points at the CCT field instead of the field that refused
    // the key.
    if (ANoTable)
        FBalloon->ShowAt(u"ERROR"_s, NoCodeTable, Defaults().CCT);
    else
        FBalloon->ShowAt(u"ERROR"_s, KeyNotFound, AEdit);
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
    // The phase counter grows on each tick, and HLTR receives it to draw the current flash state.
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
    // Geometry changes are stored only while the window is visible, so changes made while it is
    // hidden are not saved.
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
    // When the window is maximized, its normal geometry is stored along with the flag, so a
    // restore gives a usable size that is then maximized.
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
    // A zero width or height means no place was stored. A stored size below the minimum is raised
    // to MinClientWidth or MinClientHeight.
    if (fp.Width > 0 && fp.Height > 0)
        setGeometry(fp.X, fp.Y, qMax(fp.Width, MinClientWidth), qMax(fp.Height, MinClientHeight));
    if (fp.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    FPlacementRead = true;
}

bool TDeviceForm::CloseQuery()
{
    // Without a record there is nothing to lose, so the window may close.
    TCustomDevice *dev = Device();
    TDevicePhysicalDescriptor *rec = dev ? dev->Config() : nullptr;
    if (!rec || !rec->DConfig)
        return true;
    CollectDC(*DCFG, dcgDefaults, false);
    const bool differs = isDifferentDC(*DCFG, *rec->DConfig, dcgDefaults);
    // Validity is judged before any answer, so a later revert does not change it.
    const bool valid = isValidDC(*DCFG, dcgDefaults);
    if (differs) {
        // Yes saves, No reverts to the record, and Cancel keeps the window open.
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
    // The placement is saved before the store callback runs (with false), so it is part of the
    // stored record.
    StorePlacement();
    if (TCustomDevice *dev = Device()) {
        if (FOnStore && dev->Config())
            FOnStore(dev->Config(), false);
        // Closing the window also disconnects the device.
        dev->Disconnect();
    }
    FBalloon->hide();
    AEvent->accept();
}

void TDeviceForm::ShowModal()
{
    if (FModalLoop)
        return; // already shown modally
    // Qt applies a window's modality only when it is shown, so the window is hidden first and
    // shown again below.
    hide();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // FModalLoop lets hideEvent and the destructor end the nested loop, and it also blocks a
    // second ShowModal.
    FModalLoop = &loop;
    // Without a stored place the window opens over the main window, not in a corner of the screen.
    if (!testAttribute(Qt::WA_Moved)) {
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        PlaceOverOwner(this, nullptr);
    }
    show();
    raise();
    activateWindow();
    // The loop returns once the window is hidden, which includes an accepted close.
    loop.exec();
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

// Installs a creator on the device. Each form it makes gets the store callback and is bound to the
// device that asked for it.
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
