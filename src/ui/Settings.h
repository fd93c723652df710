#pragma once

#include "data/ConfigData.h"
#include "data/PassFinger.h"
#include "ui/CustomSettingsForm.h"

#include <QDateTime>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class TBalloonHint;

// The settings dialog: "General", "Schedule", "Date / Time" and "Security". The password fields
// are checked on OK against the fingerprints given before it is shown.
class TSettingsForm : public TCustomSettingsForm
{
    Q_OBJECT

public:
    // AClock: now, for the date/time examples (null: the system clock).
    explicit TSettingsForm(std::function<QDateTime()> AClock = {}, QWidget *AParent = nullptr);

    void PopulateSettings(const TConfigData &AConfig) override;
    void CollectSettings(TConfigData &AConfig) override;
    void DefaultSettings(int APageIndex) override;

    // The new password entered, or empty when the password stays.
    QString NewPassword() const;
    TBalloonHint *Balloon() const { return FBalloon; }

    void accept() override;

    T128BitDigest passFinger;
    T128BitDigest mpassFinger;

    // "General"
    QCheckBox *cbAppAutoStart = nullptr;
    QCheckBox *cbStartMinimized = nullptr;
    QCheckBox *cbMinimizeToTray = nullptr;
    QCheckBox *cbDoBackup = nullptr;
    QCheckBox *cbDoClean = nullptr;
    QSpinBox *seCleanDays = nullptr;
    QCheckBox *cbArchLogs = nullptr;
    QSpinBox *seArchDays = nullptr;
    QComboBox *cbLanguage = nullptr;
    QLineEdit *edStatusListen = nullptr; // empty: no status endpoint
    // "Schedule"
    QCheckBox *cbSchAutoStart = nullptr;
    QSpinBox *seMaxRetries = nullptr;
    QSpinBox *seSpreadGap = nullptr;
    // "Date / Time"
    QRadioButton *rbUseDefault = nullptr;
    QRadioButton *rbCustom = nullptr;
    QGroupBox *gbTime = nullptr;
    QGroupBox *gbDate = nullptr;
    QComboBox *cbTH = nullptr;
    QComboBox *cbTM = nullptr;
    QComboBox *cbTS = nullptr;
    QComboBox *cbTAMPM = nullptr;
    QComboBox *cbTSEP = nullptr;
    QComboBox *cbDD = nullptr;
    QComboBox *cbDM = nullptr;
    QComboBox *cbDY = nullptr;
    QComboBox *cbDSEP = nullptr;
    QComboBox *cbDO1 = nullptr;
    QComboBox *cbDO2 = nullptr;
    QComboBox *cbDO3 = nullptr;
    QRadioButton *rbDateTime = nullptr;
    QRadioButton *rbTimeDate = nullptr;
    QLineEdit *edOrderSep = nullptr;
    QLabel *lbExTime = nullptr;
    QLabel *lbExDate = nullptr;
    QLabel *lbExDateTime = nullptr;
    // "Security"
    QCheckBox *cbSecEnable = nullptr;
    QLineEdit *edCurPass = nullptr;
    QLineEdit *edNewPass = nullptr;
    QLineEdit *edNewPass1 = nullptr;

private:
    QWidget *BuildGeneral();
    QWidget *BuildSchedule();
    QWidget *BuildDateTime();
    QWidget *BuildSecurity();
    void Fill(const TConfigData &AConfig);
    void Collect(TConfigData &AConfig) const;
    TCustomDateTimeFormat CollectFormat() const;
    void DateTimeChanged();
    // Shows the balloon at ACtrl and returns false.
    bool Refuse(const QString &AInfo, QWidget *ACtrl);

    std::function<QDateTime()> FClock;
    TBalloonHint *FBalloon = nullptr;
    bool FFilling = false;
};
