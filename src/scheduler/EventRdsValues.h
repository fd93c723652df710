#pragma once

// The event's side of the RDS value editor: an event's values as the editor shows them and back,
// and the item lists of the selectors whose texts come from the event's name tables.

#include "config/RdsValues.h"

#include <QStringList>

class TEventEntry;

// The event's values: byte fields of 255 (or beyond a selector's range) are undefined, texts are
// decoded up to their first zero byte and trimmed of blanks and control characters.
TRdsValues RdsValuesOfEvent(const TEventEntry &AEvent);
// Writes AValues into AEvent's RDS fields: undefined selectors as 255; each text encoded, filled
// with blanks to its field's width (longer text is cut); the radio text's buffer control byte is
// left as it was. A PI of none is stored as 0.
void StoreRdsValues(const TRdsValues &AValues, TEventEntry &AEvent);

// Fills AList with the 32 programme type names of the RDS (ARBDS false) or RBDS table, each
// prefixed with its number and " - " when ANumbered.
void FillPTYList(QStringList &AList, bool ARBDS, bool ANumbered);
// The ten DPS parse modes from DPSParseName; the two word modes carry their number, as the
// character counts do: "0 - words centered", "1 char", ... "8 chars", "9 - words left justified".
QStringList DPSParseItems();
