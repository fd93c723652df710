/*
 * Builds and places the device window's warning balloon. The constructor lays out a warning icon
 * beside a column holding a bold title, a wrapping text and a "Hide" link, then starts hidden.
 * ShowAt fills in the labels, resizes the frame, centres it over the target control in the
 * parent's coordinates, brings it to the front and records what was shown through RecordBalloon.
 */
#include "ui/DeviceBalloon.h"

#include "app/GuiDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

TDeviceBalloon::TDeviceBalloon(QWidget *AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("FBalloon"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto *lay = new QHBoxLayout(this);
    FIcon = new QLabel(this);
    FIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    lay->addWidget(FIcon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout();
    FTitle = new QLabel(QStringLiteral("WARNING"), this);
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FText = new QLabel(this);
    FText->setWordWrap(true);
    FBalloonCloseLabel = new QLabel(QStringLiteral("<a href=\"hide\" style=\"color:blue\">Hide</a>"), this);
    FBalloonCloseLabel->setObjectName(QStringLiteral("FBalloonCloseLabel"));
    FBalloonCloseLabel->setCursor(Qt::PointingHandCursor);
    FBalloonCloseLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link's href is never looked at: activating the link simply hides the frame, and ShowAt
    // can show it again later.
    connect(FBalloonCloseLabel, &QLabel::linkActivated, this, &QWidget::hide);
    col->addWidget(FTitle);
    col->addWidget(FText);
    col->addWidget(FBalloonCloseLabel, 0, Qt::AlignRight);
    lay->addLayout(col);
    hide();
}

void TDeviceBalloon::ShowAt(const QString &ATitle, const QString &AText, QWidget *ATarget)
{
    FTitle->setText(ATitle);
    FText->setText(AText);
    FTarget = ATarget;
    // The frame is resized to the new texts before it is moved, so the centring uses its final
    // size; e.g. a 200×80 balloon over a target centred at (300,150) lands at (200,110).
    adjustSize();
    if (ATarget && parentWidget()) {
        const QPoint centre = ATarget->mapTo(parentWidget(), ATarget->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    RecordBalloon({ATitle, AText, ATarget ? ATarget->objectName() : QString()});
}

QString TDeviceBalloon::Title() const
{
    return FTitle->text();
}

QString TDeviceBalloon::Text() const
{
    return FText->text();
}
