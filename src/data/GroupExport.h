#pragma once

// Writes one group with its devices, their defaults and the group's events as an exchange file.

#include "common/Common.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class ICustomDataBaseModule;
struct TGroupDescriptor;

namespace GroupExchange {

// "eXtensible Markup Language|*.xml" in the form the file dialogs take.
QString FileFilter();
inline constexpr char DefaultSuffix[] = "xml";

// AText with every character a file name cannot hold (/ \ : * ? " < > | and control characters)
// replaced by "_".
QString SafeFileName(const QString &AText);

// The group name, "_", the time as "dd_mmm_yyyy_hh_nn" and ".xml", made safe for a file name.
QString ProposedFileName(const QString &AGroupName, const QDateTime &ANow, const TFormatLocale &ALocale);

// The whole document of AGroup: the repository's devices of the group and its events, in
// repository order. The same repository state always gives the same bytes. Empty, with AError
// naming the value, when a text holds a control character that XML 1.0 cannot carry.
QByteArray ExportGroupDocument(const ICustomDataBaseModule &ARepository, const TGroupDescriptor &AGroup,
                               QString *AError = nullptr);

} // namespace GroupExchange
