#pragma once

// What the dialogs accept for the texts of a record, in one place.

#include <QString>

// A host name (labels of letters, digits, '-' and '_', none empty, none beginning or ending with
// '-', at most 63 characters each, 253 in all, one trailing dot allowed) or an IPv4 address in
// dotted decimal with four parts of 0 to 255, without leading zeros (a resolver may read "010" as
// octal). An all-numeric text is read as an address, so "999.1.1.1" and "10.1.1" are neither.
// The links are IPv4, so an IPv6 literal is refused too.
bool IsHostAddress(const QString &AText);

// A group name as typed, with a name of only blanks read as no name.
QString TypedGroupName(const QString &AText);
