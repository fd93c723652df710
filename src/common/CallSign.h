#pragma once

// RBDS call letters <-> programme identification (PI) codes of North-American stations.

#include <QString>
#include <QtGlobal>

// Call letters ("KABC", "CFA", "VF58", a name of the special table) to PI in its compressed form;
// 0 when the text is no call sign. Blanks and control characters around the text are ignored.
quint16 CallToPI(const QString &ACall);

// PI (plain or compressed form) to call letters; "----" for 0 and for codes of no station.
QString PIToCall(quint16 API);

// "%.4x" with upper-case digits: "C101", "00FF".
QString PIToText(quint32 API);

// "%.4x / %s": "A11C / KABC".
QString PIWithCallText(quint32 API);
