#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;

// A modal window with a text and a bar that only shows activity: the bar advances one step per
// second and starts again after the last. Whoever waits closes it with Finish when the awaited
// change happened; the bar's timer decides nothing.
class TProgressForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Steps = 10;
    static constexpr int StepMs = 1000;

    explicit TProgressForm(const QString &AText, QWidget *AParent = nullptr);

    void Finish();
    int Position() const;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void reject() override {} // only Finish closes it

private:
    QLabel *FLabel = nullptr;
    QProgressBar *FBar = nullptr;
    QTimer FStep;
};
