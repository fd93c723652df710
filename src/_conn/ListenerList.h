#pragma once

// Event receivers as (code, object) pairs. A list is keyed on the code alone: registering code that
// is already listed clears that entry (the entry stays, empty); otherwise a new entry is appended.

#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

template <class... TArgs> struct TMethodEvent
{
    using TCode = std::array<unsigned char, 2 * sizeof(void *)>;

    TCode Code{};
    void *Object = nullptr;
    std::function<void(TArgs...)> Fn;

    explicit operator bool() const { return static_cast<bool>(Fn); }
    void operator()(TArgs... AArgs) const { Fn(std::forward<TArgs>(AArgs)...); }

    // A free receiver: AKey stands for its code.
    static TMethodEvent FromFunction(const void *AKey, std::function<void(TArgs...)> AFn, void *AObject = nullptr)
    {
        TMethodEvent e;
        std::memcpy(e.Code.data(), &AKey, sizeof(AKey));
        e.Object = AObject;
        e.Fn = std::move(AFn);
        return e;
    }
};

// The event for AObject->AMethod; its code is the method, whatever the object.
template <class TClass, class TOwner, class... TArgs>
TMethodEvent<TArgs...> Method(TClass *AObject, void (TOwner::*AMethod)(TArgs...))
{
    static_assert(sizeof(AMethod) <= sizeof(typename TMethodEvent<TArgs...>::TCode), "method pointer too large");
    TMethodEvent<TArgs...> e;
    std::memcpy(e.Code.data(), &AMethod, sizeof(AMethod));
    e.Object = AObject;
    e.Fn = [AObject, AMethod](TArgs... AArgs) { (AObject->*AMethod)(std::forward<TArgs>(AArgs)...); };
    return e;
}

template <class... TArgs> class TListenerList
{
public:
    using TEvent = TMethodEvent<TArgs...>;

    // The toggle rule: clears the entry with the same code, or appends the event.
    void Register(const TEvent &AEvent)
    {
        if (!AEvent)
            return;
        std::lock_guard<std::mutex> guard(FLock);
        for (TEvent &e : FItems) {
            if (e.Fn && e.Code == AEvent.Code) {
                e = TEvent();
                return;
            }
        }
        FItems.push_back(AEvent);
    }
    // Appends only when the code is not yet listed.
    void Add(const TEvent &AEvent)
    {
        if (!AEvent || Contains(AEvent))
            return;
        Register(AEvent);
    }
    // Clears only when the code is listed.
    void Remove(const TEvent &AEvent)
    {
        if (Contains(AEvent))
            Register(AEvent);
    }
    bool Contains(const TEvent &AEvent) const
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (const TEvent &e : FItems)
            if (e.Fn && e.Code == AEvent.Code)
                return true;
        return false;
    }
    // Live receivers (cleared entries do not count).
    int LiveCount() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        int n = 0;
        for (const TEvent &e : FItems)
            n += e.Fn ? 1 : 0;
        return n;
    }
    // All entries, cleared ones included.
    int EntryCount() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return static_cast<int>(FItems.size());
    }
    bool Empty() const { return LiveCount() == 0; }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(FLock);
        FItems.clear();
    }
    // Calls every live receiver in list order; receivers may change the list meanwhile.
    void Call(TArgs... AArgs) const
    {
        std::vector<TEvent> items;
        {
            std::lock_guard<std::mutex> guard(FLock);
            items = FItems;
        }
        for (const TEvent &e : items)
            if (e.Fn)
                e.Fn(AArgs...);
    }

private:
    mutable std::mutex FLock;
    std::vector<TEvent> FItems;
};
