// Notifications: delivery with arguments, waittill with and without variables, waittillmatch,
// endon ending callers and whole threads, the "death_or_disconnect" companion event, and the
// removal of objects that threads wait on or that endons name.
#include "waits_fixture.h"

namespace {

// notify level <event> with the arguments a1, a2 (pushed last first).
constexpr const char *kNotifiers = R"(
notify0:
  NewParamLocal ev
  CheckNoExtraArgs
  PushArgsMark
  PushLocal0
  PushLevel
  Notify
  End
notify1:
  NewParamLocal ev
  NewParamLocal a1
  CheckNoExtraArgs
  PushArgsMark
  PushLocal0
  PushLocal1
  PushLevel
  Notify
  End
notify2:
  NewParamLocal ev
  NewParamLocal a1
  NewParamLocal a2
  CheckNoExtraArgs
  PushArgsMark
  PushLocal0
  PushLocal1
  PushLocal2
  PushLevel
  Notify
  End
)";

// Puts three small notifier routines ahead of each test's script, so a test can raise an event
// from script code without writing its own thread for it. Most tests take a census after loading
// and expect the same census at the end, which shows that threads, registrations and strings have
// all been released.
class NotifyTest : public WaitTest {
 protected:
  void Load(const std::string &body) { asm_.Load(std::string(kNotifiers) + body); }
  // notify level ev [a1 [a2]] from a script thread.
  // An argument: an int, or a text pushed as a string.
  struct arg_t {
    // Neither constructor is explicit, so a braced list such as {1, "two"} can mix ints and texts.
    // The text is kept as a bare pointer and has to outlive the call, as string literals do.
    arg_t(int i) : isText(false), i(i) {}
    arg_t(const char *text) : isText(true), text(text) {}
    bool isText;
    int i = 0;
    const char *text = nullptr;
  };
  // Parameters go on the stack last first, with the event name on top, because the notifier's
  // first NewParamLocal takes the name. Notify("go", {1, "two"}) pushes "two", 1 and "go", then
  // starts notify2 with three parameters. The argument count indexes a table of three labels, so
  // at most two arguments may be passed.
  void Notify(const char *ev, std::vector<arg_t> args = {}) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (it->isText) Scr_PushString(kInst, it->text);
      else Scr_PushInt(kInst, it->i);
    }
    Scr_PushString(kInst, ev);
    static const char *const kNotifierOf[] = {"notify0", "notify1", "notify2"};
    Start(kNotifierOf[args.size()], (int)args.size() + 1);
  }
  // An object has this entry only while something is registered on it; the tests expect it to be
  // gone once the last waiter or endon is.
  static bool HasNotifyList(unsigned int id) { return Scr_FindVariable(kInst, id, SCR_NAME_NOTIFY_LIST) != 0; }
};

TEST_F(NotifyTest, NotifyWithoutListenersLeavesNoTrace) {
  Load("");
  // Taken after loading, so whatever the script itself occupies is part of the reference and only
  // what the run leaves behind can differ.
  const census_t start = Census();
  Notify("nobody", {3});
  EXPECT_FALSE(HasNotifyList(State().levelId));
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, WaittillReceivesArgumentsNewestWaiterFirst) {
  Load(R"(
vars:
  NewParamLocal name
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  NewLocal c
  PushString "go"
  PushLevel
  Waittill
  BindWaittillParam 2
  BindWaittillParam 1
  BindWaittillParam 0
  DropArgs
  PushLocal3
  CallBuiltin1 tick
  Pop
  PushLocal2
  CallBuiltin1 record
  Pop
  PushLocal1
  CallBuiltin1 record
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  End
novars:
  CheckNoExtraArgs
  PushString "go"
  PushLevel
  Waittill
  DropArgs
  PushString "novars"
  CallBuiltin1 tick
  Pop
  End
)");
  // Three listeners register in the order older, novars, newer. With two arguments sent, each vars
  // thread binds a to 1 and b to "two", while c has no argument left and stays undefined.
  const census_t start = Census();
  Scr_PushString(kInst, "older");
  Start("vars", 1);
  Start("novars");
  Scr_PushString(kInst, "newer");
  Start("vars", 1);
  // Registering waiters on the level object must not change its own type.
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, State().levelId), (unsigned)SCR_TYPE_STRUCT);
  EXPECT_TRUE(HasNotifyList(State().levelId));
  // Frames without a notify wake nobody; they also move the clock to 3, which is the tick seen in
  // the log below.
  Frames(3);
  EXPECT_TRUE(Log().empty());
  Notify("go", {1, "two"});
  EXPECT_TRUE(Log().empty());  // they run when the current tick is resumed
  // The registrations go as soon as the notify happens, before any of the woken threads has run.
  EXPECT_FALSE(HasNotifyList(State().levelId));
  Frames(1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"newer@3", "1", "two", "undefined", "novars@3", "older@3", "1", "two",
                                             "undefined"}));
  EXPECT_EQ(Census(), start);
}

// A woken thread's saved stack takes the arguments in its own block while they fit its size class
// (12 << k bytes for class k: 24, 48, 96), and moves to a bigger block only past it.
TEST_F(NotifyTest, ArgumentsStayInTheSavedBlockUpToItsSizeClass) {
  // An empty listener takes 13 bytes and each further value 5. Two held values make 23 bytes,
  // still in the 24-byte class, and one argument makes 28, which needs the 48-byte class and so a
  // move. Three held values start at 28 in the 48-byte class, where four arguments fill it exactly
  // and a fifth gives 53.
  const struct {
    int held;  // values the listener holds on its stack as it waits
    int args;
    bool moves;
  } cases[] = {
      {0, 2, false},  // 13 -> 23 bytes
      {0, 3, true},   // 13 -> 28
      {2, 1, true},   // 23 -> 28
      {3, 4, false},  // 28 -> 48, the class's last byte
      {3, 5, true},   // 28 -> 53
      {8, 8, false},  // 53 -> 93
      {8, 9, true},   // 53 -> 98
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.args) + " arguments");
    Fresh();
    std::string listener = "listener:\n  CheckNoExtraArgs\n";
    // Held values are all 7 and the arguments count up from 1, so the checks below can tell by
    // value which slot holds which.
    for (int i = 0; i < c.held; i++) listener += "  PushByte 7\n";
    listener += "  PushString \"grow\"\n  PushLevel\n  Waittill\n  DropArgs\n  End\n";
    std::string notifier = "notifier:\n  CheckNoExtraArgs\n  PushArgsMark\n";
    for (int i = 0; i < c.args; i++) notifier += "  PushByte " + std::to_string(i + 1) + "\n";
    notifier += "  PushString \"grow\"\n  PushLevel\n  Notify\n  End\n";
    Load(listener + notifier);
    const census_t start = Census();
    // Started directly instead of through Start because the thread's id is needed as a key to find
    // its saved stack. The reference that comes with it is given back below, before the thread
    // ends.
    const unsigned int thread = Scr_ExecThread(kInst, asm_.Handle("listener"), 0);
    // The registration's block, in the event's entry.
    const scr_variable_t *vars = Scr_Vars(kInst);
    // The path to a saved stack runs from the level object to its notify list, then to the entry
    // named by the event's string, then to the key made from the thread's id.
    const unsigned int list = vars[Scr_FindVariable(kInst, State().levelId, SCR_NAME_NOTIFY_LIST)].value;
    const unsigned int entry = vars[Scr_FindVariable(kInst, list, Scr_FindString("grow", kInst))].value;
    const unsigned int before = vars[Scr_FindVariable(kInst, entry, SCR_OBJECT_KEY_BASE + thread)].value;
    // The notifier runs at once, but the woken listener does not go on until the next frame, so
    // its block can still be examined here.
    Start("notifier");
    // Woken: the block is filed in the current tick's entry.
    const unsigned int tick = vars[Scr_FindVariable(kInst, State().timeArrayId, Scr_GetScriptTime(kInst))].value;
    const unsigned int after = vars[Scr_FindVariable(kInst, tick, SCR_OBJECT_KEY_BASE + thread)].value;
    // The block's id changes only if the saved stack had to be moved to another block.
    EXPECT_EQ(after != before, c.moves);
    EXPECT_EQ(Scr_SavedStack(kInst, after)->count, c.held + c.args);
    // The first argument (pushed last) on top, the held values below the arguments.
    EXPECT_EQ(Scr_SavedValue(kInst, after, c.held + c.args - 1).u.intValue, c.args);
    if (c.held) {
      EXPECT_EQ(Scr_SavedValue(kInst, after, c.held - 1).u.intValue, 7);
    }
    // Drop the test's own reference first, so that the thread's end in the next frame releases
    // everything and the census can match.
    Scr_FreeThread(kInst, thread);
    Frames(1);
    EXPECT_EQ(Census(), start);
  }
}

TEST_F(NotifyTest, WaittillMatchWakesOnlyOnMatchingArgumentsAndDeliversNone) {
  Load(R"(
match:
  CheckNoExtraArgs
  NewLocal got
  PushString "a"
  PushByte 2
  PushString "ev"
  PushLevel
  WaittillMatch 2
  DropArgs
  PushString "matched"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  // The match values are "a" and then 2, compared with the notify's arguments in that order. Each
  // attempt is followed by a frame, so a thread woken by mistake would show up in the log before
  // the next attempt.
  Start("match");
  Notify("ev", {"a"});  // one argument for two match values
  Frames(1);
  EXPECT_TRUE(Log().empty());
  Notify("ev", {"a", 3});
  Frames(1);
  EXPECT_TRUE(Log().empty());
  Notify("ev", {2, "a"});  // order matters
  Frames(1);
  EXPECT_TRUE(Log().empty());
  // Three failed attempts leave the registration in place; only the matching notify uses it up.
  EXPECT_TRUE(HasNotifyList(State().levelId));
  Notify("ev", {"a", 2});
  Frames(1);
  // The three earlier attempts each ran one frame, so the match arrives in tick 3.
  EXPECT_EQ(Log(), std::vector<std::string>{"matched@3"});
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, WaittillMatchComparisonErrorIsReportedAndSkipped) {
  Load(R"(
match:
  CheckNoExtraArgs
  PushString "a"
  PushString "ev"
  PushLevel
  WaittillMatch 1
  DropArgs
  PushString "matched"
  CallBuiltin1 tick
  Pop
  End
)");
  Start("match");
  // The error is kept as the last runtime error but not left pending, so the notifier is not
  // stopped by it. The waiter also stays registered, as the matching notify below shows by waking
  // it.
  Notify("ev", {5});  // string against int: a type error, not a match
  EXPECT_NE(std::string(State().lastRuntimeError).find("unmatching types"), std::string::npos)
      << State().lastRuntimeError;
  EXPECT_EQ(Scr_GetPendingError(kInst), nullptr);
  Frames(1);
  EXPECT_TRUE(Log().empty());
  Notify("ev", {"a"});
  Frames(1);
  EXPECT_EQ(Log(), std::vector<std::string>{"matched@1"});
}

TEST_F(NotifyTest, EndonEndsTheFunctionAndItsCalleeAndTheCallerGoesOn) {
  Load(R"(
sleeper:
  CheckNoExtraArgs
  PushFloat 1
  Wait
  PushString "sleeper woke"
  CallBuiltin1 tick
  Pop
  End
guarded:
  CheckNoExtraArgs
  NewLocal g
  PushString "held by a local"
  StoreLocal0
  PushString "stop"
  PushLevel
  Endon
  CallNoArgs sleeper
  Pop
  PushString "guarded after"
  CallBuiltin1 tick
  Pop
  PushByte 9
  Return
root:
  CheckNoExtraArgs
  CallNoArgs guarded
  CallBuiltin1 record
  Pop
  PushString "root goes on"
  CallBuiltin1 tick
  Pop
  End
listener:
  CheckNoExtraArgs
  PushString "never"
  PushLevel
  Waittill
  PushString "listener woke"
  CallBuiltin1 tick
  Pop
  End
guarded2:
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  CallNoArgs listener
  PushString "guarded2 after"
  CallBuiltin1 tick
  Pop
  End
root2:
  CheckNoExtraArgs
  CallNoArgs guarded2
  Pop
  PushString "root2 goes on"
  CallBuiltin1 tick
  Pop
  End
wholethread:
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  PushFloat 1
  Wait
  PushString "whole thread woke"
  CallBuiltin1 tick
  Pop
  End
)");
  // The three threads cover a callee that sleeps, a callee that waits for another event, and an
  // endon set by a thread's first function. In the first two the caller goes on with undefined as
  // the call's result; in the third there is no caller, so the thread simply ends.
  const census_t start = Census();
  Start("root");
  Start("root2");  // waits for an event inside the function that registered the endon
  Start("wholethread");
  Frames(2);
  Notify("stop");
  // The listener under guarded2 was waiting for this event. Had its registration survived the
  // endon, it would wake here and log a line.
  Notify("never");
  // A wait of 0.05 lasts one tick, so the 1 second sleeps would end after 20. Running 40 proves
  // that the ended functions are not resumed later.
  Frames(40);
  // The newer thread, root2, comes first. It pops the call's result unseen, so the single
  // undefined is the one root records.
  EXPECT_EQ(Log(), (std::vector<std::string>{"root2 goes on@2", "undefined", "root goes on@2"}));
  EXPECT_FALSE(HasNotifyList(State().levelId));
  EXPECT_EQ(Scr_FirstChild(State().ownerArrayId, kInst), 0u);
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, EndonWhileRunningEndsTheRunningFunctions) {
  Load(R"(
inner:
  CheckNoExtraArgs
  PushArgsMark
  PushString "stop"
  PushLevel
  Notify
  PushString "inner not reached"
  CallBuiltin1 tick
  Pop
  End
g:
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  CallNoArgs inner
  Pop
  PushString "g not reached"
  CallBuiltin1 tick
  Pop
  PushByte 1
  Return
main:
  CheckNoExtraArgs
  CallNoArgs g
  CallBuiltin1 record
  Pop
  PushString "main goes on"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  // The notify comes from inside g's own callee, so both functions end while they are running, and
  // main goes on within the same Start call. No frame is needed, hence tick 0, and main records
  // undefined instead of the 1 that g would have returned.
  Start("main");
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "main goes on@0"}));
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, FunctionEndCancelsItsEndons) {
  Load(R"(
g:
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  PushString "other"
  PushLevel
  Endon
  End
main:
  CheckNoExtraArgs
  CallNoArgs g
  Pop
  PushFloat 0.05
  Wait
  PushString "main woke"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  Start("main");
  // g set both endons and has returned, so nothing may remain registered. Otherwise the notify
  // below could end something in main's thread, which is still waiting.
  EXPECT_FALSE(HasNotifyList(State().levelId));
  Notify("stop");
  Frames(2);
  EXPECT_EQ(Log(), std::vector<std::string>{"main woke@1"});
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, DeathAlsoWakesDeathOrDisconnectWaitersWhichRunAfter) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  Load(R"(
wait_event:
  NewParamLocal ev
  CheckNoExtraArgs
  NewLocal who
  PushLocal1
  PushSelf
  Waittill
  BindWaittillParam 0
  DropArgs
  PushLocal1
  CallBuiltin1 tick
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  End
names:
  PushString "death"
  PushString "disconnect"
  PushString "death_or_disconnect"
  End
)");
  // The names routine is never started; it is there so that the loaded script contains the event
  // names that are looked up here.
  const scr_string_t death = Scr_FindString("death", kInst);
  const scr_string_t disconnect = Scr_FindString("disconnect", kInst);
  const census_t start = Census();
  Scr_GetEntityObjectId(4, kInst, CLASS_NUM_ENTITY, 0);
  // The death waiter is the older of the two, so running newest first would put it last. The
  // expected log has it first, because waiters of the companion event are woken after those of the
  // event itself.
  Scr_PushString(kInst, "death");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 4, asm_.Handle("wait_event"), 1, 0));
  Scr_PushString(kInst, "death_or_disconnect");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 4, asm_.Handle("wait_event"), 1, 0));
  Scr_PushString(kInst, "attacker");
  // One pushed argument reaches both waiters, and the call takes it off the stack.
  Scr_NotifyEntityNum(kInst, 4, CLASS_NUM_ENTITY, death, 1);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_EQ(State().resultCount, 0);
  Frames(1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"death@0", "attacker", "death_or_disconnect@0", "attacker"}));
  EXPECT_EQ(Census(), start);

  Log().clear();
  Scr_PushString(kInst, "death_or_disconnect");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 4, asm_.Handle("wait_event"), 1, 0));
  // Sent without arguments, so the companion event's waiter gets undefined for its parameter.
  Scr_NotifyEntityNum(kInst, 4, CLASS_NUM_ENTITY, disconnect, 0);
  Frames(1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"death_or_disconnect@1", "undefined"}));
  // An entity without a script object hears nothing.
  Scr_PushInt(kInst, 1);
  // With no object to notify, the argument still has to be taken off the stack.
  Scr_NotifyEntityNum(kInst, 9, CLASS_NUM_ENTITY, death, 1);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, RemovingTheWaitedObjectEndsTheThreadButNotAnEndonFunction) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  Load(R"(
waiter:
  CheckNoExtraArgs
  NewLocal l
  PushString "local"
  StoreLocal0
  PushString "x"
  PushEntityObject 0 2
  Waittill
  DropArgs
  PushString "waiter woke"
  CallBuiltin1 tick
  Pop
  End
endoner:
  CheckNoExtraArgs
  PushString "y"
  PushEntityObject 0 3
  Endon
  PushFloat 0.1
  Wait
  PushString "endoner goes on"
  CallBuiltin1 tick
  Pop
  End
parked_inner:
  CheckNoExtraArgs
  NewLocal l
  PushString "inner local"
  StoreLocal0
  PushString "later"
  PushLevel
  Endon
  PushString "x"
  PushEntityObject 0 2
  Waittill
  DropArgs
  PushString "inner woke"
  CallBuiltin1 tick
  Pop
  End
parked:
  CheckNoExtraArgs
  CallNoArgs parked_inner
  CallBuiltin1 record
  Pop
  PushString "parked caller goes on"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  Scr_GetEntityObjectId(2, kInst, CLASS_NUM_ENTITY, 0);
  Scr_GetEntityObjectId(3, kInst, CLASS_NUM_ENTITY, 0);
  Start("waiter");
  Start("endoner");
  Start("parked");
  // Removing entity 2 ends waiter for good, with its local released, while parked stays suspended
  // because its inner function can still be ended by the endon on level. Removing entity 3 only
  // takes away endoner's endon, so its 0.1 second wait runs out normally in tick 2.
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 2);
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 3);
  Frames(4);
  EXPECT_EQ(Log(), std::vector<std::string>{"endoner goes on@2"});
  // The parked caller resumes when the inner function's endon arrives.
  Log().clear();
  // The awaited entity is long gone, but the endon on level still ends parked_inner, and its
  // caller receives undefined.
  Notify("later");
  Frames(1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "parked caller goes on@4"}));
  EXPECT_EQ(Scr_FirstChild(State().ownerArrayId, kInst), 0u);
  EXPECT_EQ(Census(), start);
}

TEST_F(NotifyTest, FreeAllThreadsReleasesEveryWaitingThreadAndRegistration) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  Load(R"(
inner:
  CheckNoExtraArgs
  PushString "e"
  PushEntityObject 0 1
  Endon
  PushString "x"
  PushLevel
  Waittill
  End
mixed:
  NewParamLocal n
  CheckNoExtraArgs
  PushNewArray
  PushString "z"
  PushLevel
  Endon
  CallNoArgs inner
  PushFloat 3
  Wait
  End
sleeper:
  NewParamLocal v
  CheckNoExtraArgs
  PushString "payload"
  WaittillFrameEnd
  PushFloat 1
  Wait
  End
)");
  // The reference census is taken with the root objects freed as well, since the last call of the
  // test frees them too. They must be allocated again before any thread can use level.
  Scr_FreeAllThreads(kInst, true);
  const census_t empty = Census();
  Scr_AllocRootObjects(kInst);
  Scr_GetEntityObjectId(1, kInst, CLASS_NUM_ENTITY, 0);
  // Each mixed thread holds an array on its stack, an endon on level in the outer function, an
  // endon on entity 1 in the inner one and a waittill on level. No frame is run, so all the
  // threads are still unfinished at the clean-up.
  for (int i = 0; i < 50; i++) {
    Scr_PushInt(kInst, i);
    Start("mixed", 1);
    Scr_PushString(kInst, "arg");
    Start("sleeper", 1);
  }
  EXPECT_TRUE(Scr_IsSystemActive());
  // Removing the entity first takes away the inner endons while their threads still wait on level,
  // so the clean-up also meets threads that have lost some of their registrations.
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 1);
  Scr_FreeAllThreads(kInst, true);
  EXPECT_FALSE(Scr_IsSystemActive());
  EXPECT_EQ(Census(), empty);
}

}  // namespace

namespace {

TEST_F(NotifyTest, EndonAndWaittillOnTheSameEventEndTheThreadOnce) {
  Load(R"(
both:
  CheckNoExtraArgs
  PushString "e"
  PushLevel
  Endon
  PushString "e"
  PushLevel
  Waittill
  PushString "woke"
  CallBuiltin1 tick
  Pop
  End
plain:
  CheckNoExtraArgs
  PushString "e"
  PushLevel
  Waittill
  DropArgs
  PushString "plain woke"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  Start("plain");
  // This thread is registered twice under one event, and the notify must end it without also
  // waking it. The plain waiter, registered earlier under the same event, must still wake as
  // usual.
  Start("both");
  Notify("e", {1});
  Frames(1);
  EXPECT_EQ(Log(), std::vector<std::string>{"plain woke@0"});
  EXPECT_FALSE(HasNotifyList(State().levelId));
  EXPECT_EQ(Census(), start);
}

}  // namespace
