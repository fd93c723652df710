#pragma once

#include "_conn/Conn.h"
#include "_UECP/devUECP.h"

#include <QString>

// What is known about why a link to an encoder failed, gathered from the connection's states, its
// socket error and the UECP device's failed state. The status texts stay as they are; this names
// the cause under them.
struct TLinkFacts
{
    QString Host;
    int Port = 0;
    bool Connected = false;    // the link was up at some point
    bool ClosedByPeer = false; // the encoder closed the link
    bool ConnectTimedOut = false;
    int SocketError = 0;                    // last socket error number of the connection, 0 = none
    int Answers = -1;                       // answer frames received before the end, -1 unknown
    TUECPState FailedState = uecpUnknown;   // uecpErrorFrameCRC, uecpErrorFrameLen, uecpTimeout
    int AnswerTimeoutMs = 0;                // the answer time-out, for "no answer within ..."

    // Records one connection status as the device reports it.
    void Observe(TConnStatus AStatus);
};

// One line, e.g. "connection refused by 10.0.0.5:7000 (Connection refused)"; empty when nothing
// went wrong.
QString LinkFailureReason(const TLinkFacts &AFacts);
