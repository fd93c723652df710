#pragma once

#include "scheduler/devUECPa.h"

#include <QString>
#include <QStringList>

// Plain words for what an encoder inspection found, shared by the inspector tool and the logs.
// Element codes are always written the same way: the element's name and its code, "PI (0x01)".

QString ElementCodeText(std::uint8_t AMEC);
// The meaning of a UECP acknowledgement code ("PSN error"); empty for codes the protocol does not name.
QString AckCodeMeaning(std::uint8_t ACode);
// "PI (0x01) refused: code 5 (PSN error)".
QString NegAckReason(std::uint8_t AMEC, std::uint8_t ACode);
// "serial number expected SN-1, the encoder reports SN-2".
QString SerialMismatchReason(const QString &AExpected, const QString &AReported);
// The required elements the rights of the port in use leave blocked (absent or not enabled), in the
// order they are checked.
QList<std::uint8_t> BlockedElements(const TAccessRights &ARights);
// "access rights of port 2 block PS (0x02), RT (0x0A)".
QString AccessRestrictionReason(int APort, const QList<std::uint8_t> &ABlocked);
// A status in words ("ready", "unable to connect"), never its enum name.
QString DuaStatusWords(TduaStatus AStatus);
