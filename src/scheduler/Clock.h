#pragma once

// Where the scheduler gets "now" from: the weekday and the time of day to the second. The program
// uses the system's local time; tests use a clock they set and advance themselves.

#include <atomic>
#include <functional>
#include <mutex>

class IClock
{
public:
    virtual ~IClock() = default;
    // 0 Monday ... 6 Sunday.
    virtual int Weekday() const = 0;
    // Seconds since midnight, 0 ... 86399.
    virtual int SecondOfDay() const = 0;
    // Both at once, so a reading taken across midnight cannot mix two days.
    virtual void Now(int &AWeekday, int &ASecondOfDay) const
    {
        AWeekday = Weekday();
        ASecondOfDay = SecondOfDay();
    }
};

class TSystemClock : public IClock
{
public:
    int Weekday() const override;
    int SecondOfDay() const override;
    void Now(int &AWeekday, int &ASecondOfDay) const override;
    static TSystemClock &Instance();
};

// A clock that stands still until told otherwise. Thread-safe; OnChanged (when set) runs after every
// change, in the changing thread, so a waiting scheduler can look at the new time at once.
class TTestClock : public IClock
{
public:
    TTestClock(int AWeekday = 0, int ASecondOfDay = 0) { Set(AWeekday, ASecondOfDay); }
    TTestClock(int AWeekday, int AHour, int AMinute, int ASecond) { Set(AWeekday, AHour, AMinute, ASecond); }

    int Weekday() const override;
    int SecondOfDay() const override;
    void Now(int &AWeekday, int &ASecondOfDay) const override;

    void Set(int AWeekday, int ASecondOfDay);
    void Set(int AWeekday, int AHour, int AMinute, int ASecond)
    {
        Set(AWeekday, (AHour * 60 + AMinute) * 60 + ASecond);
    }
    // Moves forward (or back, when negative) across midnight and the week's end.
    void Advance(int ASeconds);
    void SetOnChanged(std::function<void()> AFn);

private:
    mutable std::mutex FLock;
    long long FWeekSecond = 0; // 0 ... 7*86400-1
    std::function<void()> FOnChanged;
};
