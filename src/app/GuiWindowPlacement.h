#pragma once

#include "common/AppWindowPlacement.h"

class QWidget;

// Applies state, size and position of APlacement to a top-level window, using the window's
// minimum size for W/H = -1 and the available area of its screen for centring.
void ApplyWindowPlacement(QWidget *AWindow, const TWindowPlacement &APlacement);

// The placement to store for AWindow.
TWindowPlacement CaptureWindowPlacement(const QWidget *AWindow);
