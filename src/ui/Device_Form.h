#pragma once

#include "_UECP/UECPConst.h"
#include "_UECP/devUECP.h"
#include "_conn/dev.h"
#include "config/DeviceConfig.h"
#include "ui/RdsValuesEditor.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDeviceBalloon;
class THighlighter;
class TRadioTextGrid;
class TRdsLineEdit;

// Stores a device record at once (the repository's write-through operation).
// ANewDefaults: the operator saved the defaults (rather than the window closing), so they may
// replace a stored configuration that could not be read.
using TDeviceRecordStore = std::function<void(TDevicePhysicalDescriptor *, bool ANewDefaults)>;

// Orders the inspection gives the device window.
enum TDeviceFormOrder : int
{
    dfoAllowClose = 1,
    dfoForbidClose = 2,
    dfoShowReadValues = 3
};

// Tabs of the device window, in order.
enum TDeviceFormTab : int
{
    dftDefaults = 0,
    dftReadValues = 1,
    dftInfo = 2
};

// The window of one encoder: its identity, the values last read from it and the operator's
// defaults, which stay in the window until saved into the device's configuration. The device owns
// the window; it is made by the factory that InstallDeviceFormFactory gives the device.
class TDeviceForm : public QWidget, public TCustomDeviceForm
{
    Q_OBJECT

public:
    static constexpr int FlashMs = 500;
    static constexpr int MinClientWidth = 712;
    static constexpr int MinClientHeight = 437;

    explicit TDeviceForm(QWidget *AParent = nullptr);
    ~TDeviceForm() override;

    // Called after the defaults were saved into the device's configuration, and on close.
    void SetOnStore(TDeviceRecordStore AStore) { FOnStore = std::move(AStore); }

    // Binds the window to ADevice: hooks, message handler, stored placement, Refresh.
    void AssignDevice(TCustomDevice *ADevice);

    void PopulateDC(const TDevConfig &DC, qint32 GroupID);
    void CollectDC(TDevConfig &DC, qint32 GroupID, bool Colorize);
    static bool isDifferentDC(const TDevConfig &DC1, const TDevConfig &DC2, qint32 GroupID);
    static bool isValidDC(const TDevConfig &DC, qint32 GroupID);
    // Fills all three tabs from the device's configuration.
    void Refresh();

    // Save and revert of the defaults tab, and "Copy to Defaults".
    void SaveChanges();
    void RevertChanges();
    void CopyToDefaults();
    bool CanSave() const;
    bool CanRevert() const;

    // Shows the window modally; returns once it is hidden again.
    void ShowModal();
    bool CloseForbidden() const { return FCloseForbidden; }

    // Test and command access.
    const TRdsValueControls &Defaults() const { return FDefValues->Controls(); }
    const TRdsValueControls &ReadValues() const { return FReadValues->Controls(); }
    QTabWidget *Tabs() const { return FTabs; }
    THighlighter *Highlighter() const { return HLTR.get(); }
    TDeviceBalloon *Balloon() const { return FBalloon; }
    QPushButton *AddButton() const { return btnAdd; }
    QPushButton *CloseButton() const { return btnClose; }
    bool FlashRunning() const { return FFlashTimer.isActive(); }
    unsigned Flasher() const { return FFlasher; }
    const UECP_SUB_CAPS_INFO &DevCaps() const { return FDevCAPS; }
    QString InfoText(int AIdentityID) const;

    // TCustomDeviceForm hooks.
    void DeviceAction(TCustomDevice *Dev, TdAction AAction) override;
    void Order(int AOrder, const void *AData, int ADataSize, void *&NewData, int &NewDataSize) override;

signals:
    // Save or Revert availability may have changed.
    void ActionsChanged();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void moveEvent(QMoveEvent *AEvent) override;

private:
    QWidget *BuildValuesTab(TRdsValuesEditor *&AEditor, bool AEditable);
    QWidget *BuildInfoTab();
    void KeyRefused(TRdsLineEdit *AEdit, bool ANoTable);
    void ControlChanged();
    void UpdateActions();
    void UpdateFlashTimer();
    void FlashTick();
    bool CloseQuery();
    void StorePlacement();
    void RestorePlacement();
    TDevConfig *DeviceConfig() const;
    void UnhookMessages();

    std::unique_ptr<TDevConfig> DCFG;
    std::unique_ptr<THighlighter> HLTR;
    unsigned FFlasher = 0;
    UECP_SUB_CAPS_INFO FDevCAPS;
    TDeviceBalloon *FBalloon = nullptr;
    QTimer FFlashTimer;
    QTabWidget *FTabs = nullptr;
    TRdsValuesEditor *FDefValues = nullptr;
    TRdsValuesEditor *FReadValues = nullptr;
    QHash<int, QLineEdit *> FInfo;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnRevert = nullptr;
    QPushButton *btnCopyToDefaults = nullptr;
    QPushButton *btnClose = nullptr;
    int FUpdating = 0; // populating: control changes are not edits
    bool FCanSave = false;
    bool FCanRevert = false;
    bool FCloseForbidden = false;
    bool FPlacementRead = false;
    class QEventLoop *FModalLoop = nullptr; // while shown modally
    TOnUECPMessage FPrevMessage; // the handler this window wraps
    bool FMessageHooked = false;
    TDeviceRecordStore FOnStore;
};

// Gives ADevice a factory that makes a TDeviceForm as its window.
void InstallDeviceFormFactory(TCustomDevice *ADevice, TDeviceRecordStore AStore = {});
