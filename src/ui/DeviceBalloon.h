#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

// The device window's hint: a warning icon, a title, a text and a "Hide" link that closes it,
// placed in the middle of the control it points at.
class TDeviceBalloon : public QFrame
{
    Q_OBJECT

public:
    explicit TDeviceBalloon(QWidget *AOwner);

    void ShowAt(const QString &ATitle, const QString &AText, QWidget *ATarget);
    QString Title() const;
    QString Text() const;
    QWidget *Target() const { return FTarget; }
    QLabel *CloseLabel() const { return FBalloonCloseLabel; }

private:
    QLabel *FIcon = nullptr;
    QLabel *FTitle = nullptr;
    QLabel *FText = nullptr;
    QLabel *FBalloonCloseLabel = nullptr;
    QPointer<QWidget> FTarget;
};
