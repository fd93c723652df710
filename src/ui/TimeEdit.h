#pragma once

#include <QAbstractSpinBox>
#include <QTime>

// A time of day in whole minutes, shown "HH:mm", typed the way people type a time: the field
// selects its whole text when it gets the focus, and "15:59", "15.59", "1559" and "9" are read as
// they look. The arrow keys and buttons step the hours when the cursor is on them, the minutes
// otherwise. A text that is no time stays as typed when the field is left (HasTime is false).
class TTimeEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TTimeEdit(QWidget *AParent = nullptr);

    // The time shown, or the last one while the text is no time.
    QTime time() const;
    void setTime(const QTime &ATime);
    QString displayFormat() const { return QStringLiteral("HH:mm"); }
    // Whether the text shown reads as a time.
    bool HasTime() const;

    // The time that ATyped stands for; invalid when it is none.
    static QTime ParseTyped(const QString &ATyped);

    void stepBy(int ASteps) override;
    QValidator::State validate(QString &AInput, int &APos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void timeChanged(const QTime &ATime);

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void TakeTyped();
    void Show();

    QTime FTime{0, 0};
    bool FSelectOnRelease = false;
};
