#include "app/AboutForm.h"

#include "app/GuiApplication.h"
#include "app/GuiDialogs.h"
#include "common/AppPlatform.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

const QSize FALLBACK_SIZE(480, 320);

} // namespace

const TMakerContact &MakerContact()
{
    // Placeholders on reserved names (".example", the 020 7946 0xxx drama range) until the
    // maker's real contact values are supplied.
    static const TMakerContact contact{
        QStringLiteral("info@nolt-broadcast.example"),
        QStringLiteral("www.nolt-broadcast.example"),
        QStringLiteral("https://www.nolt-broadcast.example/"),
        QStringLiteral("Tel: +44 20 7946 0100, Fax: +44 20 7946 0101"),
        QStringLiteral("NOLT Broadcast Ltd., 1 Mast Lane, London, United Kingdom"),
    };
    return contact;
}

TAboutForm::TAboutForm(QWidget *AParent) : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    // Frameless, so no title names it: a screen reader hears the command that opened it.
    setAccessibleName(QStringLiteral("About"));
    setModal(true);
    GuiInitResources();
    FPicture.load(QStringLiteral(":/PNG_ABOUT"));
    setFixedSize(FPicture.isNull() ? FALLBACK_SIZE : FPicture.deviceIndependentSize().toSize());

    const TMakerContact &maker = MakerContact();
    AddLine(QStringLiteral("Software Version"),
            QStringLiteral(": ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")), false);
    AddLine(QStringLiteral("E-mail:"), maker.EMail, true);
    AddLine(QStringLiteral("Web:"), maker.Web, true);
    AddLine(maker.Phone, {}, false);
    AddLine(maker.Address, {}, false);

    FOk = new QPushButton(QStringLiteral("OK"), this);
    FOk->setObjectName(QStringLiteral("btnOK"));
    FOk->setDefault(true); // Esc rejects a QDialog by itself, which makes OK the cancel button too
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    LayOut();
}

void TAboutForm::AddLine(const QString &ACaption, const QString &AValue, bool ALink)
{
    TLine line;
    line.Caption = new QLabel(ACaption, this);
    line.Caption->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    if (!AValue.isEmpty()) {
        line.Value = new QLabel(AValue, this);
        if (ALink) {
            QFont underlined = font();
            underlined.setUnderline(true);
            line.Value->setFont(underlined);
            line.Value->setStyleSheet(QStringLiteral("color: aqua; background: transparent;"));
            line.Value->setCursor(Qt::PointingHandCursor);
            line.Value->setProperty("qsLink", true);
            line.Value->installEventFilter(this);
        } else {
            line.Value->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        }
    }
    FLines.append(line);
}

void TAboutForm::LayOut()
{
    int bottom = height() - EDGE; // bottom edge of the next line, going upwards
    for (const TLine &line : std::as_const(FLines)) {
        line.Caption->adjustSize();
        int h = line.Caption->height();
        if (line.Value) {
            line.Value->adjustSize();
            h = std::max(h, line.Value->height());
        }
        line.Caption->move(EDGE, bottom - line.Caption->height());
        if (line.Value)
            line.Value->move(EDGE + line.Caption->width() + LINE_GAP, bottom - line.Value->height());
        bottom -= h + LINE_GAP;
    }
    FOk->adjustSize();
    FOk->move(width() - EDGE - FOk->width(), height() - EDGE - FOk->height());
}

void TAboutForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FPicture.isNull())
        painter.fillRect(rect(), QColor(12, 30, 62));
    else
        painter.drawPixmap(0, 0, FPicture);
}

bool TAboutForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease && AWatched->property("qsLink").toBool()) {
        if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
            // Both the e-mail and the web value lead to the maker's web site.
            ShellOpen(QUrl(MakerContact().WebUrl));
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
