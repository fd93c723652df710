#pragma once

#include "common/Common.h"

#include <QGroupBox>
#include <QHash>

class QLabel;
class TDevConfig;
class TEventEntry;

// The "Selected Event" panel: every RDS value of one event, or of a device's defaults, with the
// captions of missing values in red and the reasons beside the texts.
class TSelectedEventPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit TSelectedEventPanel(QWidget *AParent = nullptr);

    // The time pattern of the caption and the locale that fills it.
    void SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale);

    void ShowSelectedEvent(const TEventEntry *AEvent);
    void ShowDeviceDefaults(const TDevConfig *AConfig, qint32 AGroup);

    // Rows by key: "PS", "PTYN", "RT", "DPS", "DPSON", "DPSParse", "CCT", "PTYRDS", "PTYRBDS", "TA",
    // "TP", "MS", "DI", "PI". Reasons exist for "PS", "PTYN", "DPS" and "RT".
    QLabel *Caption(const QString &AKey) const { return FCaptions.value(AKey); }
    QLabel *Value(const QString &AKey) const { return FValues.value(AKey); }
    QLabel *Reason(const QString &AKey) const { return FReasons.value(AKey); }

    static const QColor ProblemColor;

private:
    void ResetLook();
    void MarkCaption(const QString &AKey, bool AStrikeOut = false);
    void ShowReason(const QString &AKey, const QString &AText);
    void SetValue(const QString &AKey, const QString &AText);
    void SetCaption(const QString &AText);

    QString FPattern;
    TFormatLocale FLocale;
    QHash<QString, QLabel *> FCaptions;
    QHash<QString, QLabel *> FValues;
    QHash<QString, QLabel *> FReasons;
};
