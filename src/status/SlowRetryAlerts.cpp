/*
 * Turns successive scheduler pictures into tray balloons about devices entering or leaving slow
 * retry. Update compares each device's slow-retry flag with the one kept from the previous picture
 * and queues at most one pending change per device ID. A change that reverses one not yet shown
 * cancels it, and devices that drop out of the picture lose their pending news. The first queued
 * change starts a collection window, and NextDue adds the minimum gap since the last balloon. Once
 * that time has passed, Take empties the whole queue into one balloon that lists entered devices
 * before recovered ones, each in arrival order.
 */
#include "status/SlowRetryAlerts.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The label is captured when a change is queued, so a balloon names the device as it was then,
// even if it is renamed before the balloon shows.
QString Label(const TDeviceSnapshot &ADevice)
{
    return ADevice.Group + u" / "_s + ADevice.Name + u" ("_s + ADevice.Host + u':' + QString::number(ADevice.Port) +
           u')';
}

// "A, B, C and 47 more"; every name when AShown < 0.
QString NameList(const QStringList &ANames, int AShown)
{
    // Example: five names with AShown 3 give "A, B, C and 2 more"; with AShown 5 or more, or -1,
    // all five are joined with commas.
    if (AShown < 0 || ANames.size() <= AShown)
        return ANames.join(u", "_s);
    return ANames.mid(0, AShown).join(u", "_s) + u" and "_s + QString::number(ANames.size() - AShown) + u" more"_s;
}

// Singular only for exactly one.
QString Encoders(qsizetype ACount)
{
    return ACount == 1 ? u"1 encoder"_s : QString::number(ACount) + u" encoders"_s;
}

} // namespace

// The new flags are built in a local map and swapped in at the end, so a device missing from
// ASnapshot is forgotten and later compared as not slow.
void TSlowRetryAlerts::Update(const TSchedulerSnapshot &ASnapshot, TEpochMs ANow)
{
    QHash<quint32, TDeviceSeen> seen;
    seen.reserve(ASnapshot.Devices.size());
    for (const TDeviceSnapshot &d : ASnapshot.Devices) {
        // For an ID not seen before, value() returns a default TDeviceSeen with SlowRetry false,
        // so a device already in slow retry in the first picture queues chEntered.
        const TDeviceSeen was = FSeen.value(d.ID);
        seen.insert(d.ID, {d.SlowRetry, Label(d)});
        std::optional<TChange> change;
        if (d.SlowRetry && !was.SlowRetry)
            change = chEntered;
        // Back only when it answered; leaving slow retry because the schedule stopped is no news.
        else if (!d.SlowRetry && was.SlowRetry && d.LastResult == TSnapTaskResult::Confirmed)
            change = chRecovered;
        else if (!d.SlowRetry && was.SlowRetry)
            FPending.remove(d.ID);
        // A device that left slow retry without a confirmed result has just had any queued entry
        // removed, so it is neither announced nor left waiting.
        if (!change)
            continue;
        // A change that undoes one not yet announced cancels it: nothing happened, seen from outside.
        if (auto it = FPending.find(d.ID); it != FPending.end() && it->Change != *change) {
            FPending.erase(it);
            continue;
        }
        // Inserts or replaces the entry. FOrder++ gives each queued change a larger number, which
        // restores arrival order that QHash iteration does not keep. Retries and NextAttempt are
        // captured for the single-device wording.
        FPending.insert(d.ID, {*change, Label(d), d.Retries, d.NextAttempt, FOrder++});
    }
    // Devices removed from the schedule take their news with them.
    for (auto it = FPending.begin(); it != FPending.end();)
        it = seen.contains(it.key()) ? std::next(it) : FPending.erase(it);
    // FSeen is replaced only after the removal loop, which needs the new ID set.
    FSeen = std::move(seen);
    // FFirstPending keeps its first value while later changes join, so a steady trickle cannot
    // push the balloon back; it resets whenever cancellations or removals empty the queue.
    if (FPending.isEmpty())
        FFirstPending = 0;
    else if (FFirstPending == 0)
        FFirstPending = ANow;
}

// Example with the defaults: a first change at 100000 and the last balloon at 80000 give
// max(105000, 140000) = 140000. Before any balloon, only the 5000 ms window applies.
TEpochMs TSlowRetryAlerts::NextDue() const
{
    // 0 means nothing waits; callers must not read it as a time.
    if (FPending.isEmpty())
        return 0;
    TEpochMs due = FFirstPending + FOptions.CollectMs;
    if (FAnyBalloon)
        due = std::max(due, FLastBalloon + FOptions.MinGapMs);
    return due;
}

// Returns nothing before NextDue. Otherwise it clears the queue and records ANow, so the next
// balloon waits at least MinGapMs.
std::optional<TAlertBalloon> TSlowRetryAlerts::Take(TEpochMs ANow)
{
    const TEpochMs due = NextDue();
    if (due == 0 || ANow < due)
        return std::nullopt;

    QList<TPending> entered, recovered;
    for (const TPending &p : std::as_const(FPending))
        (p.Change == chEntered ? entered : recovered).append(p);
    const auto byOrder = [](const TPending &A, const TPending &B) { return A.Order < B.Order; };
    std::sort(entered.begin(), entered.end(), byOrder);
    std::sort(recovered.begin(), recovered.end(), byOrder);
    FPending.clear();
    FFirstPending = 0;
    FLastBalloon = ANow;
    FAnyBalloon = true;

    const auto names = [](const QList<TPending> &AList) {
        QStringList out;
        for (const TPending &p : AList)
            out << p.Label;
        return out;
    };
    TAlertBalloon b;
    // The balloon is a warning as soon as one device entered, even when others recovered in the
    // same balloon.
    b.Warning = !entered.isEmpty();
    QStringList parts, logParts;
    // Only a lone entering device gets its retry count and, when NextAttempt is set, the local
    // clock time of its next attempt.
    if (entered.size() == 1) {
        const TPending &p = entered.front();
        QString next;
        if (p.NextAttempt != 0)
            next = u"; next attempt at "_s + QDateTime::fromMSecsSinceEpoch(p.NextAttempt).toString(u"HH:mm:ss"_s);
        parts << p.Label + u" does not answer after "_s + QString::number(p.Retries) + u" attempts"_s + next;
        logParts << parts.back();
    } else if (!entered.isEmpty()) {
        // The balloon text stops after NamesShown names; the log line below passes -1 so that it
        // names every device.
        parts << Encoders(entered.size()) + u" do not answer: "_s + NameList(names(entered), FOptions.NamesShown);
        logParts << Encoders(entered.size()) + u" do not answer: "_s + NameList(names(entered), -1);
    }
    if (!recovered.isEmpty()) {
        const QString verb = recovered.size() == 1 ? u" answers again"_s : u" answer again"_s;
        if (recovered.size() == 1) {
            parts << recovered.front().Label + verb;
            logParts << parts.back();
        } else {
            parts << Encoders(recovered.size()) + verb + u": "_s + NameList(names(recovered), FOptions.NamesShown);
            logParts << Encoders(recovered.size()) + verb + u": "_s + NameList(names(recovered), -1);
        }
    }
    if (!entered.isEmpty() && !recovered.isEmpty())
        b.Title = u"Encoders in slow retry and back"_s;
    else if (!entered.isEmpty())
        b.Title = entered.size() == 1 ? u"Encoder in slow retry"_s : u"Encoders in slow retry"_s;
    else
        b.Title = recovered.size() == 1 ? u"Encoder back"_s : u"Encoders back"_s;
    // Example: one device entered and two recovered give "X does not answer after 3 attempts.\n2
    // encoders answer again: Y, Z.". The log line joins the same parts with ". " after the title.
    b.Text = parts.join(u".\n"_s) + u'.';
    b.LogLine = b.Title + u": "_s + logParts.join(u". "_s) + u'.';
    return b;
}
