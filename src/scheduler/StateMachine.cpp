#include "scheduler/StateMachine.h"

#include <algorithm>

TStateBase::TStateBase(int AID) : FID(AID), FContext(new TCustomContext) {}

TStateBase::~TStateBase()
{
    delete FContext;
}

void TStateBase::SetContext(TCustomContext *AValue)
{
    if (AValue == FContext)
        return;
    delete FContext;
    FContext = AValue;
}

TCustomState::TCustomState(TCustomStateMachine *AOwner, int AStateID) : TStateBase(AStateID)
{
    if (AOwner)
        AOwner->AddState(this);
}

TCustomState::~TCustomState()
{
    if (FOwner)
        FOwner->RemoveState(this);
}

void TCustomState::SetOwner(TCustomStateMachine *AValue)
{
    if (AValue == FOwner)
        return;
    TCustomStateMachine *old = FOwner;
    FOwner = nullptr;
    if (old)
        old->RemoveState(this);
    FOwner = AValue;
    if (AValue)
        AValue->AddState(this);
}

TCustomStateMachine::TCustomStateMachine(int AMachineID) : TStateBase(AMachineID) {}

TCustomStateMachine::~TCustomStateMachine()
{
    FCurrentState = nullptr;
    // Each state removes itself from the list as it goes.
    while (!FStates.empty())
        delete FStates.back();
}

TCustomState *TCustomStateMachine::AddState(TCustomState *AState)
{
    if (!AState)
        return nullptr;
    if (std::find(FStates.begin(), FStates.end(), AState) == FStates.end())
        FStates.push_back(AState);
    if (AState->FOwner != this) {
        // Leave the previous machine first, then belong here (SetOwner would re-add us).
        TCustomStateMachine *old = AState->FOwner;
        AState->FOwner = this;
        if (old)
            old->RemoveState(AState);
    }
    return AState;
}

TCustomState *TCustomStateMachine::AddState(const TStateClass &AStateClass, int AStateID)
{
    return AStateClass ? AStateClass(this, AStateID) : nullptr;
}

TCustomState *TCustomStateMachine::AddState(int AStateID)
{
    return new TCustomState(this, AStateID);
}

void TCustomStateMachine::RemoveState(TCustomState *AState)
{
    auto it = std::find(FStates.begin(), FStates.end(), AState);
    if (it == FStates.end())
        return;
    if (FCurrentState == AState)
        FCurrentState = nullptr;
    FStates.erase(it);
    if (AState->FOwner == this)
        AState->FOwner = nullptr;
}

TCustomState *TCustomStateMachine::getState(int AID) const
{
    for (TCustomState *s : FStates)
        if (s->ID() == AID)
            return s;
    return nullptr;
}

TCustomState *TCustomStateMachine::State(int AIndex) const
{
    if (AIndex < 0 || AIndex >= StateCount())
        return nullptr;
    return FStates[static_cast<std::size_t>(AIndex)];
}

void TCustomStateMachine::SetCurrentState(TCustomState *AValue)
{
    if (!AValue || AValue == FCurrentState)
        return;
    if (std::find(FStates.begin(), FStates.end(), AValue) == FStates.end())
        return;
    FCurrentState = AValue;
}

void TCustomStateMachine::NextState()
{
    if (!FCurrentState) {
        if (FStates.empty())
            return;
        FCurrentState = FStates.front();
    }
    TCustomState *current = FCurrentState;
    if (FOnStateEnter)
        FOnStateEnter(current);
    current->SetNextStateID(current->ID());
    if (FOnState)
        FOnState(current);
    // The handler may have removed or destroyed states; look the next one up afresh.
    TCustomState *next = getState(current->NextStateID());
    if (next != current && FOnStateExit)
        FOnStateExit(current, next);
    if (next)
        FCurrentState = next;
}
