#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <array>

class QWidget;

// Frames drawn around controls whose value is missing: four bars 2 px thick, 1 px outside the
// control's bounds, red or white by phase. The bars are siblings of the control and follow it.
class THighlighter : public QObject
{
    Q_OBJECT

public:
    explicit THighlighter(QObject *AParent = nullptr);
    ~THighlighter() override;

    // Shows or hides the frame of AControl in the current phase's colour.
    void SetFramed(QWidget *AControl, bool AFramed);
    bool IsFramed(QWidget *AControl) const;
    bool AnyFramed() const;
    // Even: red, odd: white.
    void SetPhase(unsigned APhase);
    bool Red() const { return (FPhase & 1u) == 0; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    struct TFrame
    {
        QPointer<QWidget> Control;
        std::array<QPointer<QWidget>, 4> Bars;
        bool Shown = false;
    };
    void Place(TFrame &AFrame);
    void Paint(TFrame &AFrame);

    QHash<QWidget *, TFrame> FFrames;
    unsigned FPhase = 0;
};
