#include "scheduler/Clock.h"

#include <QDateTime>

namespace {
constexpr long long SecsPerDay = 86400;
constexpr long long SecsPerWeek = 7 * SecsPerDay;
} // namespace

void TSystemClock::Now(int &AWeekday, int &ASecondOfDay) const
{
    const QDateTime now = QDateTime::currentDateTime();
    AWeekday = now.date().dayOfWeek() - 1; // Qt: 1 Monday ... 7 Sunday
    ASecondOfDay = now.time().msecsSinceStartOfDay() / 1000;
}

int TSystemClock::Weekday() const
{
    int day = 0, sec = 0;
    Now(day, sec);
    return day;
}

int TSystemClock::SecondOfDay() const
{
    int day = 0, sec = 0;
    Now(day, sec);
    return sec;
}

TSystemClock &TSystemClock::Instance()
{
    static TSystemClock clock;
    return clock;
}

void TTestClock::Now(int &AWeekday, int &ASecondOfDay) const
{
    std::lock_guard<std::mutex> guard(FLock);
    AWeekday = static_cast<int>(FWeekSecond / SecsPerDay);
    ASecondOfDay = static_cast<int>(FWeekSecond % SecsPerDay);
}

int TTestClock::Weekday() const
{
    int day = 0, sec = 0;
    Now(day, sec);
    return day;
}

int TTestClock::SecondOfDay() const
{
    int day = 0, sec = 0;
    Now(day, sec);
    return sec;
}

void TTestClock::Set(int AWeekday, int ASecondOfDay)
{
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> guard(FLock);
        long long v = (static_cast<long long>(AWeekday) * SecsPerDay + ASecondOfDay) % SecsPerWeek;
        FWeekSecond = v < 0 ? v + SecsPerWeek : v;
        changed = FOnChanged;
    }
    if (changed)
        changed();
}

void TTestClock::Advance(int ASeconds)
{
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> guard(FLock);
        long long v = (FWeekSecond + ASeconds) % SecsPerWeek;
        FWeekSecond = v < 0 ? v + SecsPerWeek : v;
        changed = FOnChanged;
    }
    if (changed)
        changed();
}

void TTestClock::SetOnChanged(std::function<void()> AFn)
{
    std::lock_guard<std::mutex> guard(FLock);
    FOnChanged = std::move(AFn);
}
