#include "scheduler/StateMachine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class StateMachineTest : public ::testing::Test
{
protected:
    void Hook()
    {
        M.SetOnStateEnter([this](TCustomState *S) { Log.push_back("enter " + std::to_string(S->ID())); });
        M.SetOnState([this](TCustomState *S) {
            Log.push_back("state " + std::to_string(S->ID()));
            if (Next.count(S->ID()))
                S->SetNextStateID(Next[S->ID()]);
        });
        M.SetOnStateExit([this](TCustomState *C, TCustomState *N) {
            Log.push_back("exit " + std::to_string(C->ID()) + ">" + (N ? std::to_string(N->ID()) : "nil"));
        });
    }

    TCustomStateMachine M{99};
    std::vector<std::string> Log;
    std::map<int, int> Next;
};

TEST_F(StateMachineTest, EmptyMachineDoesNothing)
{
    Hook();
    M.NextState();
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(M.CurrentState(), nullptr);
    EXPECT_EQ(M.ID(), 99);
}

TEST_F(StateMachineTest, StaysWhenHandlerKeepsTheId)
{
    Hook();
    M.AddState(0);
    M.AddState(1);
    for (int i = 0; i < 3; ++i)
        M.NextState();
    EXPECT_EQ(M.CurrentState(), M.getState(0));
    EXPECT_EQ(Log, (std::vector<std::string>{"enter 0", "state 0", "enter 0", "state 0", "enter 0", "state 0"}));
}

TEST_F(StateMachineTest, MovesAndAnnouncesTransitions)
{
    Hook();
    M.AddState(10);
    M.AddState(5);
    Next = {{10, 5}, {5, 10}};
    M.NextState();
    EXPECT_EQ(M.CurrentState()->ID(), 5);
    M.NextState();
    EXPECT_EQ(M.CurrentState()->ID(), 10);
    EXPECT_EQ(Log, (std::vector<std::string>{"enter 10", "state 10", "exit 10>5", "enter 5", "state 5", "exit 5>10"}));
}

TEST_F(StateMachineTest, UnknownNextIdExitsToNilAndStays)
{
    Hook();
    M.AddState(1);
    Next = {{1, 42}};
    M.NextState();
    EXPECT_EQ(M.CurrentState(), M.getState(1));
    EXPECT_EQ(Log, (std::vector<std::string>{"enter 1", "state 1", "exit 1>nil"}));
    EXPECT_EQ(M.getState(1)->NextStateID(), 42);
}

TEST_F(StateMachineTest, CurrentStateAcceptsOnlyOwnStates)
{
    TCustomState *a = M.AddState(1);
    TCustomState *b = M.AddState(2);
    TCustomStateMachine other(2);
    TCustomState *foreign = other.AddState(3);
    M.SetCurrentState(foreign);
    EXPECT_EQ(M.CurrentState(), nullptr);
    M.SetCurrentState(b);
    EXPECT_EQ(M.CurrentState(), b);
    M.SetCurrentState(nullptr);
    EXPECT_EQ(M.CurrentState(), b);
    (void)a;
}

TEST_F(StateMachineTest, DestroyingTheCurrentStateRestartsAtTheFirst)
{
    Hook();
    M.AddState(1);
    TCustomState *two = M.AddState(2);
    M.SetCurrentState(two);
    delete two;
    EXPECT_EQ(M.CurrentState(), nullptr);
    EXPECT_EQ(M.StateCount(), 1);
    M.NextState();
    EXPECT_EQ(M.CurrentState()->ID(), 1);
}

TEST_F(StateMachineTest, OwnershipAndMembership)
{
    TCustomState *s = M.AddState(1);
    EXPECT_EQ(M.AddState(s), s);
    EXPECT_EQ(M.StateCount(), 1);
    EXPECT_EQ(M.AddState(static_cast<TCustomState *>(nullptr)), nullptr);
    EXPECT_EQ(s->Owner(), &M);

    // Moving a state to another machine takes it out of this one.
    TCustomStateMachine other(2);
    s->SetOwner(&other);
    EXPECT_EQ(M.StateCount(), 0);
    EXPECT_EQ(other.StateCount(), 1);
    EXPECT_EQ(other.getState(1), s);

    // RemoveState does not free; a free-standing state is the caller's.
    other.RemoveState(s);
    EXPECT_EQ(other.StateCount(), 0);
    EXPECT_EQ(s->Owner(), nullptr);
    delete s;

    TCustomState *classMade = M.AddState(StateClass<TCustomState>(), 7);
    EXPECT_EQ(classMade->Owner(), &M);
    EXPECT_EQ(M.getState(7), classMade);
    EXPECT_EQ(M.getState(8), nullptr);
}

TEST(ContextTest, DefaultsAndOwnership)
{
    TCustomContext c;
    EXPECT_EQ(c.Data(), nullptr);
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(c.Kind(), -1);

    TStateBase base(3);
    ASSERT_NE(base.Context(), nullptr);
    EXPECT_EQ(base.Context()->Kind(), -1);
    auto *mine = new TCustomContext;
    mine->SetKind(5);
    base.SetContext(mine);
    base.SetContext(mine); // same object: kept, not freed
    EXPECT_EQ(base.Context()->Kind(), 5);
}

} // namespace
