#pragma once

// Combo boxes announced by their caption. On Linux Qt's own accessible combo box gives its current
// item as its name and ignores the accessible name, so a screen reader hears "Monday" instead of
// "Day". Installing this once makes every combo box name itself by its accessible name (or its
// buddy label) and give the current item as its value.
void InstallComboBoxAccessibility();

// Windows of their own that are neither main windows nor dialogs (the device window) announced as
// windows named by their title, not as fillers.
void InstallWindowAccessibility();
