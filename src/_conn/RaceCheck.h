#pragma once

// Qt hands events between threads under its own locks, and Qt is not built with ThreadSanitizer, so
// the checker cannot see that hand-over. Where the program posts an event to another thread itself,
// it tells the checker: the poster releases on the receiver's address after making the event, the
// receiver acquires on it before reading the event. Without the checker these do nothing.

#if defined(__SANITIZE_THREAD__)
#define QS_RACE_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QS_RACE_CHECK 1
#endif
#endif

#if defined(QS_RACE_CHECK)
extern "C" void __tsan_acquire(void *AAddr);
extern "C" void __tsan_release(void *AAddr);
inline void RaceCheckRelease(const void *AAddr)
{
    __tsan_release(const_cast<void *>(AAddr));
}
inline void RaceCheckAcquire(const void *AAddr)
{
    __tsan_acquire(const_cast<void *>(AAddr));
}
#else
inline void RaceCheckRelease(const void *) {}
inline void RaceCheckAcquire(const void *) {}
#endif
