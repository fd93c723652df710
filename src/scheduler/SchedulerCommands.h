#pragma once

// The two command lists the scheduler queues on an encoder once it is ready: an event's values and
// the device's defaults. Both end with the closing marker, whose completion confirms the batch.

#include "_UECP/devUECP.h"

#include <QByteArray>

class TEventEntry;
class TDevConfig;

namespace SchedCmd {
// Command UIDs of the apply lists; the encoder device reports the marker back by its UID.
enum : int
{
    uidCCT = 1000,
    uidPTY = 1001,
    uidTATP = 1002,
    uidPS = 1003,
    uidPTYN = 1004,
    uidRT = 1005,
    uidDPS = 1006,
    uidMS = 1007,
    uidDI = 1008,
    uidPI = 1009,
    uidClosingMarker = 1100
};

// Element codes used by the lists (the DPS one is the maker's sub-command).
enum : std::uint8_t
{
    mecPI = 0x01,
    mecPS = 0x02,
    mecTATP = 0x03,
    mecDI = 0x04,
    mecMS = 0x05,
    mecPTY = 0x07,
    mecRT = 0x0A,
    mecCCT = 0x2F,
    mecPTYN = 0x3E,
    subDPS = 0x01,
    mecMarker = 0x00
};

// A value of the defaults group: its integer (-1 when not set) or its text (empty when not set).
qint32 IntProp(const TDevConfig *AConfig, qint32 AID);
QByteArray TextProp(const TDevConfig *AConfig, qint32 AID);

// True when the text holds nothing an encoder would show: only spaces, control characters, zeros.
bool IsBlankText(const std::uint8_t *AData, std::size_t ASize);

// A command of the apply lists that the encoder must acknowledge (every one but the marker).
bool IsApplyCommand(int AUID);
// The answer confirms the command: it holds a positive acknowledgement and no refusal. Any other
// answer (another element, an empty frame, none at all) confirms nothing.
bool Acknowledged(const TUECPFrame *AFrame);

TUECPCommandList BuildEventCommands(const TEventEntry &AEvent);
// From the defaults group; a null configuration counts as one where nothing is set.
TUECPCommandList BuildDefaultCommands(const TDevConfig *AConfig);
} // namespace SchedCmd
