/*
 * Keeps one frame of four bar widgets per control in a hash keyed by the control pointer.
 * SetFramed creates the bars the first time a frame is shown, Place lays them around the control's
 * geometry and Paint colours them by the low bit of the phase. An event filter on each framed
 * control re-places and shows or hides the bars when the control moves, resizes, shows or hides.
 * The destructor deletes every bar still alive through its guarded pointer.
 */
#include "ui/Highlighter.h"

#include <QEvent>
#include <QWidget>

THighlighter::THighlighter(QObject *AParent) : QObject(AParent) {}

THighlighter::~THighlighter()
{
    for (TFrame &f : FFrames)
        for (auto &bar : f.Bars)
            delete bar.data();
}

void THighlighter::SetFramed(QWidget *AControl, bool AFramed)
{
    if (!AControl)
        return;
    auto it = FFrames.find(AControl);
    if (it == FFrames.end()) {
        // Unframing a control that was never framed creates nothing.
        if (!AFramed)
            return;
        TFrame f;
        f.Control = AControl;
        for (auto &bar : f.Bars) {
            // Bars are siblings of the control so they can sit outside its bounds, and Place works
            // in the parent's coordinates from geometry().
            bar = new QWidget(AControl->parentWidget());
            bar->setAttribute(Qt::WA_TransparentForMouseEvents);
            bar->setAutoFillBackground(true);
        }
        AControl->installEventFilter(this);
        it = FFrames.insert(AControl, f);
    }
    TFrame &f = *it;
    // Repeating the current state returns early, without repositioning or repainting.
    if (f.Shown == AFramed)
        return;
    f.Shown = AFramed;
    if (AFramed) {
        Place(f);
        Paint(f);
    }
    for (auto &bar : f.Bars)
        if (bar)
            bar->setVisible(AFramed && AControl->isVisibleTo(AControl->parentWidget()));
}

bool THighlighter::IsFramed(QWidget *AControl) const
{
    auto it = FFrames.constFind(AControl);
    return it != FFrames.constEnd() && it->Shown;
}

bool THighlighter::AnyFramed() const
{
    for (const TFrame &f : FFrames)
        if (f.Shown)
            return true;
    return false;
}

void THighlighter::SetPhase(unsigned APhase)
{
    // Only a change of the low bit changes colour: going from phase 2 to 4 just stores the value,
    // while 4 to 5 repaints every shown frame.
    if ((APhase & 1u) == (FPhase & 1u)) {
        FPhase = APhase;
        return;
    }
    FPhase = APhase;
    for (TFrame &f : FFrames)
        if (f.Shown)
            Paint(f);
}

void THighlighter::Place(TFrame &AFrame)
{
    QWidget *c = AFrame.Control;
    if (!c)
        return;
    // Example: a control at (10,10) sized 100x20 gives r at (7,7) sized 106x26, so the top bar
    // covers rows 7-8 and the bottom bar rows 31-32.
    const QRect r = c->geometry().adjusted(-3, -3, 3, 3); // 1 px gap, 2 px bar
    if (AFrame.Bars[0])
        AFrame.Bars[0]->setGeometry(r.left(), r.top(), r.width(), 2);
    if (AFrame.Bars[1])
        AFrame.Bars[1]->setGeometry(r.left(), r.bottom() - 1, r.width(), 2);
    if (AFrame.Bars[2])
        AFrame.Bars[2]->setGeometry(r.left(), r.top(), 2, r.height());
    if (AFrame.Bars[3])
        AFrame.Bars[3]->setGeometry(r.right() - 1, r.top(), 2, r.height());
    for (auto &bar : AFrame.Bars)
        if (bar)
            bar->raise();
}

void THighlighter::Paint(TFrame &AFrame)
{
    const QColor colour = Red() ? QColor(Qt::red) : QColor(Qt::white);
    for (auto &bar : AFrame.Bars) {
        if (!bar)
            continue;
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, colour);
        bar->setPalette(pal);
    }
}

bool THighlighter::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type t = AEvent->type();
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) {
        auto it = FFrames.find(static_cast<QWidget *>(AWatched));
        // Controls whose frame is not shown are left alone, and the filter never consumes the
        // event.
        if (it != FFrames.end() && it->Shown) {
            Place(*it);
            for (auto &bar : it->Bars)
                if (bar)
                    bar->setVisible(t != QEvent::Hide);
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}
