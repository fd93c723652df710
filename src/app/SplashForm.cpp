#include "app/SplashForm.h"

#include "app/GuiApplication.h"
#include "common/AppPlatform.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Used when the picture cannot be loaded, so that the texts still have room.
const QSize FALLBACK_SIZE(480, 320);

} // namespace

TSplashForm::TSplashForm(QWidget *AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    GuiInitResources();
    FPicture.load(QStringLiteral(":/PNG_ABOUT")); // a missing picture leaves the window plain
    setFixedSize(FPicture.isNull() ? FALLBACK_SIZE : FPicture.deviceIndependentSize().toSize());

    FVersion = new QLabel(this);
    FVersion->setObjectName(QStringLiteral("lbVersion"));
    FVersion->setText(QStringLiteral("Software Version") + QStringLiteral(": ") +
                      GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
    FVersion->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    FVersion->setAttribute(Qt::WA_TranslucentBackground);
    FVersion->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addStretch(1);
    layout->addWidget(FVersion);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

QString TSplashForm::VersionText() const
{
    return FVersion->text();
}

void TSplashForm::SetText(const QString &AText)
{
    FText = AText;
    emit TextChanged(AText);
    PaintNow();
}

void TSplashForm::StartProgress()
{
    FProgress = 0;
    FProgressActive = true;
    PaintNow();
}

void TSplashForm::StepProgress(int AStep)
{
    FProgress += AStep;
    if (FProgress >= 100)
        FProgress = 0;
    PaintNow();
}

void TSplashForm::StopProgress()
{
    FProgressActive = false;
    FProgress = 0;
    PaintNow();
}

void TSplashForm::PaintNow()
{
    if (isVisible())
        repaint();
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FPicture.isNull())
        painter.fillRect(rect(), QColor(12, 30, 62));
    else
        painter.drawPixmap(0, 0, FPicture);

    if (!FText.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::white);
        const int h = QFontMetrics(bold).height();
        painter.drawText(QRect(0, TEXT_TOP, width(), h), Qt::AlignHCenter | Qt::AlignTop, FText);
    }
    if (FProgressActive) {
        const int y = TEXT_TOP + QFontMetrics(font()).height() + 8;
        const int full = width() - 80;
        painter.fillRect(QRect(40, y, full, 2), QColor(255, 255, 255, 60));
        painter.fillRect(QRect(40, y, full * FProgress / 100, 2), Qt::white);
    }
}
