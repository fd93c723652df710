#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// A window's placement as kept in the settings (keys "X", "Y", "W", "H", "M").
// -1 in X/Y centres the window on the screen, -1 in W/H gives its minimum size.
struct TWindowPlacement
{
    qint32 X = -1;
    qint32 Y = -1;
    qint32 W = -1;
    qint32 H = -1;
    bool M = false; // maximised

    bool operator==(const TWindowPlacement &) const = default;
};

// What applying a placement does to a window, worked out without touching one.
struct TPlacementPlan
{
    bool SetSize = false;
    QSize Size;
    bool SetPos = false;
    QPoint Pos;
    bool Maximized = false; // the state to set last: maximised, else normal
};

// AMaximizedNow: the window is maximised before the placement is applied (its position is then
// left alone). AScreen: the available area of the screen the window belongs to.
TPlacementPlan PlanWindowPlacement(const TWindowPlacement &APlacement, QSize ACurrentSize, bool AMaximizedNow,
                                   QSize AMinSize, const QRect &AScreen);

// A maximised window stores -1 everywhere and M; otherwise its position and size.
TWindowPlacement CaptureWindowPlacement(const QPoint &APos, const QSize &ASize, bool AMaximized);
