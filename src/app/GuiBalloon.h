#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class QLabel;

// The error balloon of the dialogs: an error icon, a title and a message, placed above the control
// it points at and centred on it, closing itself after a while. Every balloon shown is also
// recorded through RecordBalloon, so tests see what the operator would have seen.
class TBalloonHint : public QFrame
{
    Q_OBJECT

public:
    static constexpr int ShowMs = 5000;

    explicit TBalloonHint(QWidget *AOwner);

    void ShowBalloon(const QString &ACaption, const QString &AInfo, QWidget *ATarget);

    QString Caption() const;
    QString Info() const;
    QWidget *Target() const { return FTarget; }

private:
    QLabel *FIcon = nullptr;
    QLabel *FTitle = nullptr;
    QLabel *FInfoLabel = nullptr;
    QPointer<QWidget> FTarget;
    QTimer FHide;
};
