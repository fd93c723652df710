#pragma once

class QComboBox;

// Fills ABox with the 32 programme type names of the RDS (ARBDS false) or RBDS table, each
// prefixed with its number and " - " when ANumbered.
void FillPTYList(QComboBox *ABox, bool ARBDS, bool ANumbered);
