/*
 * Gathers facts about one link from its statuses (Observe) and turns them into a single reason
 * (LinkFailureReason). Reasons are chosen in a fixed priority: the UECP device's failed state, a
 * close by the encoder after the link was up, the class of socket error, a connect time-out, and a
 * close before the link was up. When none of these applies the reason is empty.
 */
#include "scheduler/LinkFailureText.h"

#include "_conn/Socket.h"

using namespace Qt::StringLiterals;

// Flags are only ever set, never cleared, so a new attempt needs a fresh TLinkFacts; other
// statuses change nothing.
void TLinkFacts::Observe(TConnStatus AStatus)
{
    switch (AStatus) {
    case stConnected:
        Connected = true;
        break;
    case stDisconnectedFromDevice:
        ClosedByPeer = true;
        break;
    case stConnectTimeout:
        ConnectTimedOut = true;
        break;
    default:
        break;
    }
}

namespace {

QString Endpoint(const TLinkFacts &AFacts)
{
    return u"%1:%2"_s.arg(AFacts.Host).arg(AFacts.Port);
}

QString WithSystemText(const QString &AText, int AError)
{
    // An empty system text leaves AText alone, with no empty bracket.
    const std::string sys = QsSocketErrorText(AError);
    return sys.empty() ? AText : AText + u" ("_s + QString::fromLocal8Bit(sys.c_str()) + u')';
}

QString AnswersText(int ACount)
{
    // 1 gives "1 answer", 0 gives "0 answers" and 3 gives "3 answers".
    return ACount == 1 ? u"1 answer"_s : u"%1 answers"_s.arg(ACount);
}

// " (after 3 answers)" / " after 3 answers" when the count is known.
QString After(int ACount, bool ABracket)
{
    // -1, the unknown count, adds nothing.
    if (ACount < 0)
        return {};
    return ABracket ? u" (after "_s + AnswersText(ACount) + u')' : u" after "_s + AnswersText(ACount);
}

} // namespace

QString LinkFailureReason(const TLinkFacts &AFacts)
{
    // The answer's own fault first: a broken frame is why the device gave up, even when the link
    // then closed.
    switch (AFacts.FailedState) {
    case uecpErrorFrameCRC:
        return u"an answer from %1 failed its CRC check"_s.arg(Endpoint(AFacts)) + After(AFacts.Answers, true);
    case uecpErrorFrameLen:
        return u"a short frame from %1: an answer too short to be valid"_s.arg(Endpoint(AFacts)) +
               After(AFacts.Answers, true);
    case uecpTimeout:
        return (AFacts.AnswerTimeoutMs > 0
                    ? u"no answer from %1 within %2 ms"_s.arg(Endpoint(AFacts)).arg(AFacts.AnswerTimeoutMs)
                    : u"no answer from %1 in time"_s.arg(Endpoint(AFacts))) +
               After(AFacts.Answers, true);
    default:
        break;
    }
    // Both flags are needed; a close without Connected falls through to the "before it was up"
    // line.
    if (AFacts.Connected && AFacts.ClosedByPeer)
        return u"connection closed by the encoder %1"_s.arg(Endpoint(AFacts)) + After(AFacts.Answers, false);
    const int err = AFacts.SocketError;
    // Lookup, refused, no route and time-out are tried in that order. Any other error reads "link
    // ... failed" once connected, otherwise "cannot connect".
    if (err != 0) {
        if (QsSocketLookupFailed(err))
            return WithSystemText(u"name lookup failed for %1"_s.arg(AFacts.Host), err);
        if (QsSocketRefused(err))
            return WithSystemText(u"connection refused by %1"_s.arg(Endpoint(AFacts)), err);
        if (QsSocketNoRoute(err))
            return WithSystemText(u"no route to %1"_s.arg(AFacts.Host), err);
        if (QsSocketTimedOut(err))
            return WithSystemText(u"timed out connecting to %1"_s.arg(Endpoint(AFacts)), err);
        if (AFacts.Connected)
            return WithSystemText(u"link to %1 failed"_s.arg(Endpoint(AFacts)) + After(AFacts.Answers, false), err);
        return WithSystemText(u"cannot connect to %1"_s.arg(Endpoint(AFacts)), err);
    }
    // Reached only without a socket error.
    if (AFacts.ConnectTimedOut)
        return u"timed out connecting to %1"_s.arg(Endpoint(AFacts));
    if (AFacts.ClosedByPeer)
        return u"connection closed by the encoder %1 before it was up"_s.arg(Endpoint(AFacts));
    // Empty means no line: LinkFailureLog returns without writing.
    return {};
}
