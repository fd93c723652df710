#include "ui/TimeEdit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {

// Every text that reads as a time: "9", "09", "9:05", "09:05", "9.05", "09.05" and "0905".
const QSet<QString> &TypedTimes()
{
    static const QSet<QString> all = [] {
        QSet<QString> out;
        for (int h = 0; h < 24; ++h) {
            const QString h2 = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
            for (const QString &hh : {QString::number(h), h2}) {
                out << hh;
                for (int m = 0; m < 60; ++m) {
                    const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
                    out << hh + u':' + mm << hh + u'.' + mm;
                }
            }
            for (int m = 0; m < 60; ++m)
                out << h2 + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
        }
        return out;
    }();
    return all;
}

} // namespace

TTimeEdit::TTimeEdit(QWidget *AParent) : QAbstractSpinBox(AParent)
{
    setAccelerated(true);
    connect(this, &QAbstractSpinBox::editingFinished, this, &TTimeEdit::TakeTyped);
    lineEdit()->installEventFilter(this);
    Show();
}

void TTimeEdit::setTime(const QTime &ATime)
{
    const QTime t = ATime.isValid() ? QTime(ATime.hour(), ATime.minute()) : QTime(0, 0);
    const bool changed = t != FTime;
    FTime = t;
    Show();
    if (changed)
        Q_EMIT timeChanged(FTime);
}

QTime TTimeEdit::ParseTyped(const QString &ATyped)
{
    const QString t = ATyped.trimmed();
    if (!TypedTimes().contains(t))
        return {};
    const qsizetype sep = t.indexOf(QRegularExpression(QStringLiteral("[:.]")));
    if (sep >= 0)
        return QTime(t.left(sep).toInt(), t.mid(sep + 1).toInt());
    if (t.size() <= 2)
        return QTime(t.toInt(), 0);
    return QTime(t.left(2).toInt(), t.right(2).toInt());
}

QValidator::State TTimeEdit::validate(QString &AInput, int &) const
{
    // Whatever may be on its way to a time stays as typed, so that no keystroke is lost on the
    // way; what is no time when the field is left stays too, and the dialog says so.
    static const QRegularExpression typing(QStringLiteral("^[0-9:.]{0,5}$"));
    const QString t = AInput.trimmed();
    if (TypedTimes().contains(t))
        return QValidator::Acceptable;
    return typing.match(t).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

QTime TTimeEdit::time() const
{
    const QTime typed = ParseTyped(lineEdit()->text());
    return typed.isValid() ? typed : FTime;
}

bool TTimeEdit::HasTime() const
{
    return ParseTyped(lineEdit()->text()).isValid();
}

void TTimeEdit::TakeTyped()
{
    const QTime typed = ParseTyped(lineEdit()->text());
    if (typed.isValid())
        setTime(typed);
}

void TTimeEdit::Show()
{
    lineEdit()->setText(FTime.toString(displayFormat()));
}

void TTimeEdit::stepBy(int ASteps)
{
    // The part under the cursor, or where the selection starts (all of it selected: the hours).
    const QLineEdit *edit = lineEdit();
    const bool onHours = (edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition()) <= 2;
    TakeTyped();
    const int minutes = time().hour() * 60 + time().minute() + ASteps * (onHours ? 60 : 1);
    setTime(QTime(0, 0).addSecs(std::clamp(minutes, 0, 24 * 60 - 1) * 60));
    // The section stepped stays selected, so that the next step or a typed number goes there.
    if (onHours)
        lineEdit()->setSelection(0, 2);
    else
        lineEdit()->setSelection(3, 2);
}

QAbstractSpinBox::StepEnabled TTimeEdit::stepEnabled() const
{
    StepEnabled out = StepNone;
    if (time() < QTime(23, 59))
        out |= StepUpEnabled;
    if (time() > QTime(0, 0))
        out |= StepDownEnabled;
    return out;
}

void TTimeEdit::focusInEvent(QFocusEvent *AEvent)
{
    QAbstractSpinBox::focusInEvent(AEvent);
    selectAll();
    // The press of the click that brings the focus places the cursor after this: its release
    // selects the whole time again, as Tab does. A later click places the cursor.
    FSelectOnRelease = AEvent->reason() == Qt::MouseFocusReason;
}

bool TTimeEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lineEdit() && AEvent->type() == QEvent::MouseButtonRelease && FSelectOnRelease) {
        FSelectOnRelease = false;
        selectAll();
    }
    return QAbstractSpinBox::eventFilter(AWatched, AEvent);
}

QSize TTimeEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize content(fm.horizontalAdvance(QStringLiteral("00:00 ")) + 4, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, content, this);
}

QSize TTimeEdit::minimumSizeHint() const
{
    return sizeHint();
}
