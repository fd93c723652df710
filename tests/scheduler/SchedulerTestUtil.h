#pragma once

#include "common/Common.h"
#include "scheduler/EventEntry.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>
#include <string_view>

// Time of day as the event fields hold it.
inline double T(int h, int m, int s = 0)
{
    return EventTime::Encode(h, m, s);
}

// A moment of the week: weekday 0 Monday ... 6 Sunday, in the week of Monday 1 January 2024.
inline double At(int weekday, int h, int m, int s = 0)
{
    return DateTimeToDays(QDateTime(QDate(2024, 1, 1).addDays(weekday), QTime(h, m, s)));
}

inline QString Hms(double t)
{
    return EventTime::TimeText(t);
}

template <std::size_t N> void SetField(std::array<quint8, N> &field, std::string_view text)
{
    field.fill(0);
    std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}
