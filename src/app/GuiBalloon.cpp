#include "app/GuiBalloon.h"

#include "app/GuiDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>

TBalloonHint::TBalloonHint(QWidget *AOwner) : QFrame(AOwner, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FBalloon"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    FIcon = new QLabel(this);
    FIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("FBalloonTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FInfoLabel = new QLabel(this);
    FInfoLabel->setObjectName(QStringLiteral("FInfoLabel"));
    FInfoLabel->setWordWrap(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(FIcon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(FTitle, 0, 1);
    grid->addWidget(FInfoLabel, 1, 1);
    FHide.setSingleShot(true);
    FHide.setInterval(ShowMs);
    connect(&FHide, &QTimer::timeout, this, &QWidget::hide);
}

void TBalloonHint::ShowBalloon(const QString &ACaption, const QString &AInfo, QWidget *ATarget)
{
    FTitle->setText(ACaption);
    FInfoLabel->setText(AInfo);
    FTarget = ATarget;
    RecordBalloon({ACaption, AInfo, ATarget ? ATarget->objectName() : QString()});
    adjustSize();
    if (ATarget) {
        const QPoint topCentre = ATarget->mapToGlobal(QPoint(ATarget->width() / 2, 0));
        move(topCentre.x() - width() / 2, topCentre.y() - height());
        ATarget->setFocus();
    }
    show();
    raise();
    FHide.start();
}

QString TBalloonHint::Caption() const
{
    return FTitle->text();
}

QString TBalloonHint::Info() const
{
    return FInfoLabel->text();
}
