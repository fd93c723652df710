#pragma once

// Qt side of the RDS character code tables: operator text <-> code bytes for a table number
// (0 "Default", 1 "G0", 2 "G1", 3 "G2"; other numbers act as G0).

#include <QByteArray>
#include <QChar>
#include <QString>

QByteArray RdsTextToCodes(int ATableNumber, const QString &AText);
QString RdsCodesToText(const QByteArray &ACodes, int ATableNumber);

// True when the table carries the character; what the editors accept when typed.
bool RdsCharInTable(QChar AChar, int ATableNumber);

// Each character the table lacks replaced by "?"; the paste rule of the editors.
QString RdsReplaceMissing(const QString &AText, int ATableNumber);

// "Default", "G0", "G1", "G2"; empty for other numbers.
QString RdsCodeTableName(int ATableNumber);
