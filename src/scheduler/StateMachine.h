#pragma once

// Step-driven state machines: each NextState call announces the current state, lets the handler do
// its work and pick the next state's id, announces the transition and moves on. Not thread-safe:
// one thread drives a machine.

#include <functional>
#include <vector>

class TCustomContext
{
public:
    TCustomContext() = default;
    virtual ~TCustomContext() = default;

    void *Data() const { return FData; }
    void SetData(void *AValue) { FData = AValue; }
    int Size() const { return FSize; }
    void SetSize(int AValue) { FSize = AValue; }
    int Kind() const { return FKind; }
    void SetKind(int AValue) { FKind = AValue; }

private:
    void *FData = nullptr;
    int FSize = 0;
    int FKind = -1;
};

class TStateBase
{
public:
    explicit TStateBase(int AID);
    virtual ~TStateBase();
    TStateBase(const TStateBase &) = delete;
    TStateBase &operator=(const TStateBase &) = delete;

    int ID() const { return FID; }
    TCustomContext *Context() const { return FContext; }
    // Takes ownership of AValue and frees the previous context (the same object again: nothing).
    virtual void SetContext(TCustomContext *AValue);

private:
    int FID;
    TCustomContext *FContext;
};

class TCustomStateMachine;

class TCustomState : public TStateBase
{
public:
    TCustomState(TCustomStateMachine *AOwner, int AStateID);
    ~TCustomState() override;

    TCustomStateMachine *Owner() const { return FOwner; }
    virtual void SetOwner(TCustomStateMachine *AValue);
    int NextStateID() const { return FNextStateID; }
    void SetNextStateID(int AValue) { FNextStateID = AValue; }

private:
    friend class TCustomStateMachine;
    TCustomStateMachine *FOwner = nullptr;
    int FNextStateID = 0;
};

using TStateEvent = std::function<void(TCustomState *Sender)>;
using TStateExitEvent = std::function<void(TCustomState *Current, TCustomState *Next)>;
// The "class" of AddState's class form: makes a state with the given owner and id.
using TStateClass = std::function<TCustomState *(TCustomStateMachine *AOwner, int AStateID)>;

template <class T> TStateClass StateClass()
{
    return [](TCustomStateMachine *AOwner, int AStateID) -> TCustomState * { return new T(AOwner, AStateID); };
}

class TCustomStateMachine : public TStateBase
{
public:
    explicit TCustomStateMachine(int AMachineID);
    ~TCustomStateMachine() override;

    TCustomState *AddState(TCustomState *AState);
    TCustomState *AddState(const TStateClass &AStateClass, int AStateID);
    // Plain TCustomState.
    TCustomState *AddState(int AStateID);
    void RemoveState(TCustomState *AState);
    TCustomState *getState(int AID) const;
    void NextState();

    TCustomState *CurrentState() const { return FCurrentState; }
    void SetCurrentState(TCustomState *AValue);
    int StateCount() const { return static_cast<int>(FStates.size()); }
    TCustomState *State(int AIndex) const;

    void SetOnStateEnter(TStateEvent AEvent) { FOnStateEnter = std::move(AEvent); }
    void SetOnState(TStateEvent AEvent) { FOnState = std::move(AEvent); }
    void SetOnStateExit(TStateExitEvent AEvent) { FOnStateExit = std::move(AEvent); }

private:
    std::vector<TCustomState *> FStates;
    TCustomState *FCurrentState = nullptr;
    TStateEvent FOnStateEnter;
    TStateEvent FOnState;
    TStateExitEvent FOnStateExit;
};
