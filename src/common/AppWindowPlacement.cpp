/*
 * Works out, without touching a window, how a stored TWindowPlacement applies to it, and captures
 * a placement back from a window's position, size and maximised state.
 */
#include "common/AppWindowPlacement.h"

#include <algorithm>

TPlacementPlan PlanWindowPlacement(const TWindowPlacement &APlacement, QSize ACurrentSize, bool AMaximizedNow,
                                   QSize AMinSize, const QRect &AScreen)
{
    TPlacementPlan plan;
    QSize size = ACurrentSize;
    // A maximised window keeps its normal size, so that restoring it gives back what it had.
    if (!APlacement.M) {
        const int w = APlacement.W == -1 ? AMinSize.width() : APlacement.W;
        const int h = APlacement.H == -1 ? AMinSize.height() : APlacement.H;
        // Stored sizes below the minimum are raised to it: W 200 with a minimum width of 320 gives
        // 320.
        size = QSize(std::max(w, AMinSize.width()), std::max(h, AMinSize.height()));
        plan.SetSize = true;
        plan.Size = size;
    }
    if (!AMaximizedNow) {
        // Centring uses the size the window has after this placement.
        const int x = APlacement.X == -1 ? AScreen.left() + (AScreen.width() - size.width()) / 2 : APlacement.X;
        // Example for both axes: a screen at (0,0) of 1920x1040 and a size of 800x600 centre the
        // window at x = 560, y = 220.
        const int y = APlacement.Y == -1 ? AScreen.top() + (AScreen.height() - size.height()) / 2 : APlacement.Y;
        plan.SetPos = true;
        plan.Pos = QPoint(x, y);
    }
    plan.Maximized = APlacement.M;
    return plan;
}

TWindowPlacement CaptureWindowPlacement(const QPoint &APos, const QSize &ASize, bool AMaximized)
{
    TWindowPlacement placement;
    placement.M = AMaximized;
    // A maximised window stores no geometry, so applying its capture leaves the window's normal
    // size as it is.
    if (!AMaximized) {
        placement.X = APos.x();
        placement.Y = APos.y();
        placement.W = ASize.width();
        placement.H = ASize.height();
    }
    return placement;
}
