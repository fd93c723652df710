/*
 * A modal dialog with only a title bar whose bar ticks once per StepMs while shown, wrapping to
 * zero after it reaches Steps. The timer runs only between the show and hide events. Finish is the
 * only way to close the dialog, because reject is overridden to do nothing.
 */
#include "ui/ProgressForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TProgressForm::TProgressForm(const QString &AText, QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    FLabel = new QLabel(AText, this);
    FLabel->setObjectName(QStringLiteral("lbProgress"));
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("pbProgress"));
    FBar->setRange(0, Steps);
    FBar->setValue(0);
    FBar->setTextVisible(false);
    FBar->setAccessibleName(AText);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    FStep.setInterval(StepMs);
    // Example with Steps 10: the values run 0, 1, ..., 10 and then 0 again, so a full cycle takes
    // eleven ticks.
    connect(&FStep, &QTimer::timeout, this, [this] { FBar->setValue(FBar->value() >= Steps ? 0 : FBar->value() + 1); });
}

void TProgressForm::Finish()
{
    FStep.stop();
    done(Accepted);
}

int TProgressForm::Position() const
{
    return FBar->value();
}

void TProgressForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    FStep.start();
}

void TProgressForm::hideEvent(QHideEvent *AEvent)
{
    FStep.stop();
    QDialog::hideEvent(AEvent);
}
