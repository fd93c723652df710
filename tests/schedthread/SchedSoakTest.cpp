// The running schedule under random encoder faults, short: every encoder comes back into the
// schedule by itself once the faults end.

#include "SoakHarness.h"

#include <gtest/gtest.h>

TEST(SchedSoak, TenEncodersUnderRandomFaultsCarryTheScheduleWithinOneRetryPause)
{
    soak::TSoakOptions o;
    o.Encoders = 10;
    // From 10:00:25 to 10:01:10 the faults span the end of a whole-group event (10:00:30) and the
    // start of a targeted one (10:01:00), so batches meet them.
    o.StartSecond = 10 * 3600 + 25;
    o.FaultSeconds = 40;
    o.SettleSeconds = 45;
    o.Seed = 20261213;
    o.FaultRate = 0.15;
    o.MaxFaultSeconds = 10;
    o.MaxRetries = 2;
    // Short pauses, so one whole retry pause fits the test.
    o.SlowFirstMs = 1000;
    o.SlowCapMs = 4000;
    o.RssEverySeconds = 0;
    const soak::TSoakResult r = soak::TSoakRun(o).Run();
    EXPECT_GE(r.FaultsStarted, 10);
    // The faults left encoders behind: the schedule's change at 10:01:00 met some of them.
    EXPECT_GE(r.WrongAtEnd, 1);
    std::string stragglers;
    for (const std::string &s : r.Stragglers)
        stragglers += s + "\n";
    ASSERT_TRUE(r.Converged) << stragglers;
    // One capped pause, the attempt's own batch (a silent link is given up after its frame
    // time-outs) and the seconds around a change of the schedule, when nobody is compared.
    EXPECT_LE(r.Percentile(1.0), o.SlowCapMs / 1000.0 + 12.0);
    std::printf("faults %d, wrong at the end %d, batches %lld, convergence median %.1f s, p95 %.1f s, max %.1f s\n", r.FaultsStarted,
                r.WrongAtEnd, r.Batches, r.Percentile(0.5), r.Percentile(0.95), r.Percentile(1.0));
}
