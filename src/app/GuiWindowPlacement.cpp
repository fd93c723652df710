#include "app/GuiWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void ApplyWindowPlacement(QWidget *AWindow, const TWindowPlacement &APlacement)
{
    const QScreen *screen = AWindow->screen() ? AWindow->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const TPlacementPlan plan =
        PlanWindowPlacement(APlacement, AWindow->size(), AWindow->isMaximized(), AWindow->minimumSize(), area);
    if (plan.SetSize)
        AWindow->resize(plan.Size);
    if (plan.SetPos)
        AWindow->move(plan.Pos);
    Qt::WindowStates state = AWindow->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (plan.Maximized)
        state |= Qt::WindowMaximized;
    AWindow->setWindowState(state);
}

TWindowPlacement CaptureWindowPlacement(const QWidget *AWindow)
{
    return CaptureWindowPlacement(AWindow->pos(), AWindow->size(), AWindow->isMaximized());
}
