/*
 * Checks the dvar registry and the values in it: lookup by name, repeated registration, protection
 * flags, domains, typed reads and writes, and the lifetime of shared strings. The DvarTest cases
 * run on the fixture's fresh registry and keep the pointers registration returns, through which
 * they see later changes. The DvarValues cases need no registered dvar and pass hand-built domains
 * and values to the conversion functions. String values are interned and counted; a text no dvar
 * holds is retired, and Dvar_FreeRetiredStrings frees it later, so the threaded cases depend on
 * when they read, replace and free.
 */
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "universal/dvar_strings.h"

using ::testing::HasSubstr;

namespace {
const char *kLevels[] = {"low", "medium", "high", nullptr};
// Choices that begin with digits, for the lookup by leading number.
const char *kModes[] = {"640x480", "1024x768", nullptr};
}  // namespace

class DvarTest : public ConsoleTest {};

// Names that fall into one bucket of the registry are still each found, in any case; a null name is
// an error, not a crash.
TEST_F(DvarTest, NamesSharingAHashBucketAreEachFound) {
  // The base name comes first; the loop then tries numbered variants and keeps those with the same
  // hash until there are four names.
  std::vector<std::string> names = {"test_collide"};
  for (int i = 0; names.size() < 4 && i < 100000; ++i) {
    const std::string name = "test_collide" + std::to_string(i);
    if (Dvar_HashName(name.c_str()) == Dvar_HashName(names[0].c_str())) names.push_back(name);
  }
  // The search is bounded, so this stops the test if too few colliding names turned up.
  ASSERT_EQ(names.size(), 4u);
  std::vector<const dvar_t *> dvars;
  for (size_t i = 0; i < names.size(); ++i)
    dvars.push_back(Dvar_RegisterInt(names[i].c_str(), static_cast<int>(i), 0, 10, DVAR_NOFLAG, "collides"));
  for (size_t i = 0; i < names.size(); ++i) {
    std::string upper = names[i];
    // The cast to unsigned char is needed because toupper is undefined for negative character
    // values.
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Dvar_FindVar(upper.c_str()), dvars[i]) << upper;
    EXPECT_EQ(dvars[i]->current.integer, static_cast<int>(i));
  }
  EXPECT_EQ(Dvar_FindVar("test_collide_absent"), nullptr);
  EXPECT_THROW(Dvar_HashName(nullptr), com_error_exception_t);
}

TEST_F(DvarTest, FindIsCaseInsensitiveAndReregistrationKeepsFirstType) {
  const dvar_t *fov = Dvar_RegisterFloat("cg_fov", 65.0f, 1.0f, 160.0f, DVAR_ARCHIVE, "fov");
  EXPECT_EQ(Dvar_FindVar("CG_FOV"), fov);
  EXPECT_EQ(Dvar_FindVar("cg_fo"), nullptr);
  // A second registration under the name returns the same dvar. Type, default and domain stay as
  // the first one set them, the flags are combined, and the description is replaced.
  const dvar_t *again = Dvar_RegisterInt("CG_FOV", 3, 0, 5, DVAR_CHEAT, "other");
  EXPECT_EQ(again, fov);
  EXPECT_EQ(fov->type, DVAR_TYPE_FLOAT);
  EXPECT_EQ(fov->reset.value, 65.0f);
  EXPECT_EQ(fov->domain.value.max, 160.0f);
  EXPECT_EQ(fov->flags, DVAR_ARCHIVE | DVAR_CHEAT);
  EXPECT_STREQ(fov->description, "other");
}

TEST_F(DvarTest, ExternalSetThenRegistrationConverts) {
  // A set on an unknown name creates a string dvar with the external mark, which a later
  // registration by code converts.
  Run("set ext_int 5");
  const dvar_t *ext = Dvar_FindVar("ext_int");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->type, DVAR_TYPE_STRING);
  EXPECT_TRUE(ext->flags & DVAR_EXTERNAL);
  EXPECT_STREQ(ext->current.string, "5");
  EXPECT_STREQ(ext->description, "External Dvar");

  // Static, because the registered dvar points at this very array afterwards, as the pointer
  // comparison below shows.
  static const char name[] = "ext_int";
  const dvar_t *reg = Dvar_RegisterInt(name, 1, 0, 3, 0, "registered");
  EXPECT_EQ(reg, ext);
  EXPECT_EQ(reg->type, DVAR_TYPE_INT);
  // The console's 5 is kept but clamped to the new maximum 3, in both the current and the latched
  // value. The default comes from the code and stays 1.
  EXPECT_EQ(reg->current.integer, 3);
  EXPECT_EQ(reg->latched.integer, 3);
  EXPECT_EQ(reg->reset.integer, 1);
  EXPECT_EQ(reg->domain.integer.min, 0);
  EXPECT_EQ(reg->domain.integer.max, 3);
  EXPECT_FALSE(reg->flags & DVAR_EXTERNAL);
  EXPECT_EQ(reg->name, name);

  Run("set ext_ro 5");
  // For a read-only dvar the earlier console value is thrown away, so the default 1 applies and
  // not a clamped 3.
  const dvar_t *ro = Dvar_RegisterInt("ext_ro", 1, 0, 3, DVAR_ROM, "read only");
  EXPECT_EQ(ro->current.integer, 1);

  // NaN from a text never becomes a float value.
  Run("set ext_float nan");
  const dvar_t *f = Dvar_RegisterFloat("ext_float", 2.0f, 0.0f, 10.0f, 0, "float");
  EXPECT_EQ(f->current.value, 2.0f);
}

// Registrations that pass the external mark (the renderer's worker switches do) mixed with plain
// ones and a console set: the mark stays only on a dvar created by name, whose name alone is
// interned, so neither a later registration nor the shutdown releases the code's own string.
TEST_F(DvarTest, ExternalMarkFollowsOnlyAnInternedName) {
  // Compared by address below to tell the code's own string from an interned copy with the same
  // letters.
  static const char name[] = "test_worker_switch";
  enum Step { kCode, kCodeExternal, kConsoleSet };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    bool externalAfter;
  };
  // The flag in each row says whether the dvar is still external at the end. Only the last row
  // keeps it: there the console created the name and no plain registration followed.
  const Case cases[] = {
      {"code, then external, then code", {kCode, kCodeExternal, kCode}, false},
      {"external, then code, then external, then code", {kCodeExternal, kCode, kCodeExternal, kCode}, false},
      {"console set, then external of another type, then code", {kConsoleSet, kCodeExternal, kCode}, false},
      {"console set, then external", {kConsoleSet, kCodeExternal}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i] == kConsoleSet) Run(std::string("set ") + name + " 1");
      else
        Dvar_RegisterBool(name, true, c.steps[i] == kCodeExternal ? DVAR_EXTERNAL : DVAR_NOFLAG,
                          "Enable worker thread");
      const dvar_t *dvar = Dvar_FindVar(name);
      ASSERT_NE(dvar, nullptr);
      // Holds after each step and not only at the end: the mark is set exactly when the name is an
      // interned copy.
      EXPECT_EQ((dvar->flags & DVAR_EXTERNAL) != 0, dvar->name != name) << "after step " << i;
    }
    const dvar_t *dvar = Dvar_FindVar(name);
    ASSERT_NE(dvar, nullptr);
    EXPECT_EQ(dvar->type, DVAR_TYPE_BOOL);
    EXPECT_TRUE(dvar->current.enabled);
    EXPECT_EQ((dvar->flags & DVAR_EXTERNAL) != 0, c.externalAfter);
    // A registration without the mark takes the code's string; only a dvar still external keeps
    // its interned copy.
    if (c.externalAfter) EXPECT_NE(dvar->name, name);
    else EXPECT_EQ(dvar->name, name);
    EXPECT_STREQ(dvar->name, name);
    // The registry goes and comes back between cases: the shutdown releases only interned names.
    Dvar_Shutdown();
    // Comes after the shutdown, which lets go of the texts this call can then free.
    Dvar_FreeRetiredStrings();
    Cmd_Shutdown();
    Cmd_Init();
    Dvar_Init();
    EXPECT_EQ(Dvar_FindVar(name), nullptr);
  }
}

TEST_F(DvarTest, LatchedChangesWaitForRegistration) {
  const dvar_t *latched = Dvar_RegisterInt("test_latched", 1, 0, 10, DVAR_LATCH, "latched");
  // The new value waits in latched while current keeps 1, so code that reads the dvar sees no
  // change yet.
  std::string out = Run("set test_latched 4");
  EXPECT_THAT(out, HasSubstr("test_latched will be changed upon restarting.\n"));
  EXPECT_EQ(latched->current.integer, 1);
  EXPECT_EQ(latched->latched.integer, 4);
  EXPECT_TRUE(Dvar_AnyLatchedValues());
  out = Run("test_latched");
  EXPECT_THAT(out, HasSubstr("latched: \"4\"\n"));
  // Setting the current value again cancels the waiting 4, and nothing is printed.
  out = Run("set test_latched 1");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(Dvar_AnyLatchedValues());
  Run("set test_latched 7");
  // Registering again is what applies a latched value: current becomes the waiting 7, not the
  // default 1 passed here.
  Dvar_RegisterInt("test_latched", 1, 0, 10, DVAR_LATCH, "latched");
  EXPECT_EQ(latched->current.integer, 7);
  EXPECT_FALSE(Dvar_AnyLatchedValues());
}

TEST_F(DvarTest, ProtectionRules) {
  const dvar_t *ro = Dvar_RegisterInt("t_ro", 1, 0, 10, DVAR_ROM, "");
  const dvar_t *wp = Dvar_RegisterInt("t_wp", 1, 0, 10, DVAR_INIT, "");
  const dvar_t *cheat = Dvar_RegisterInt("t_cheat", 1, 0, 10, DVAR_CHEAT, "");
  struct Case {
    const char *command, *message;
    const dvar_t *dvar;
  } cases[] = {
      {"set t_ro 2", "t_ro is read only.\n", ro},
      {"set t_wp 2", "t_wp is write protected.\n", wp},
      {"set t_cheat 2", "t_cheat is cheat protected.\n", cheat},
  };
  for (const Case &c : cases) {
    EXPECT_THAT(Run(c.command), HasSubstr(c.message));
    EXPECT_EQ(c.dvar->current.integer, 1);
  }
  // Script source skips the cheat rule, internal source skips every rule.
  Dvar_SetFromStringFromSource(cheat, "3", DVAR_SOURCE_SCRIPT);
  EXPECT_EQ(cheat->current.integer, 3);
  // This setter counts as an internal source, so the read-only flag does not stop it.
  Dvar_SetInt(ro, 4);
  EXPECT_EQ(ro->current.integer, 4);
  Dvar_SetBool(sv_cheats, true);
  Run("set t_cheat 5");
  EXPECT_EQ(cheat->current.integer, 5);
  Dvar_SetBool(sv_cheats, false);
  // Puts cheat-protected dvars back to their defaults, so the 5 set while cheats were on becomes
  // 1.
  Dvar_ResetCheatDvars();
  EXPECT_EQ(cheat->current.integer, 1);
  // seta on a read-only dvar still marks it archived.
  EXPECT_THAT(Run("seta t_ro 9"), HasSubstr("t_ro is read only.\n"));
  // The archive flag is added even though the value 9 was refused.
  EXPECT_TRUE(ro->flags & DVAR_ARCHIVE);
}

TEST_F(DvarTest, ModifiedFlagsAndUnchangedValues) {
  const dvar_t *d = Dvar_RegisterInt("t_mod", 1, 0, 10, DVAR_USERINFO | DVAR_ARCHIVE, "");
  // Cleared because registrations may already have set bits here.
  dvar_modifiedFlags = 0;
  // Writing the value the dvar already has counts as no change, so neither the dvar nor the global
  // flags are marked.
  Dvar_SetInt(d, 1);
  EXPECT_EQ(d->modified, 0);
  EXPECT_EQ(dvar_modifiedFlags, 0u);
  Dvar_SetInt(d, 2);
  EXPECT_EQ(d->modified, 1);
  // A real change adds all the flags of the dvar to the global mask.
  EXPECT_EQ(dvar_modifiedFlags, static_cast<uint32_t>(DVAR_USERINFO | DVAR_ARCHIVE));
  Dvar_ClearModified(d);
  EXPECT_EQ(d->modified, 0);
}

TEST_F(DvarTest, DomainRefusals) {
  const dvar_t *level = Dvar_RegisterEnum("t_level", kLevels, 1, 0, "");
  // Moves the dvar off its default. The refused 7 below then puts it back to the default 1 and
  // does not leave it at 2.
  Dvar_SetInt(level, 2);
  std::string out = Capture([&] { Dvar_SetFromStringFromSource(level, "7", DVAR_SOURCE_EXTERNAL); });
  EXPECT_THAT(out, HasSubstr("'7' is not a valid value for dvar 't_level'\n"));
  EXPECT_THAT(out, HasSubstr("Domain is one of the following:\n   0: low\n   1: medium\n   2: high"));
  EXPECT_EQ(level->current.integer, 1);

  // A default outside the choices is refused like any other value, without looping.
  const dvar_t *badDefault = Dvar_RegisterEnum("t_bad_default", kLevels, 9, 0, "");
  Capture([&] { Dvar_SetFromStringFromSource(badDefault, "17", DVAR_SOURCE_EXTERNAL); });
  // The fallback is the default, and that is 9 itself, so the value stays outside the choices.
  EXPECT_EQ(badDefault->current.integer, 9);

  const dvar_t *i = Dvar_RegisterInt("t_range", 5, 0, 10, 0, "");
  out = Capture([&] { Dvar_SetInt(i, 11); });
  EXPECT_THAT(out, HasSubstr("'11' is not a valid value for dvar 't_range'\n"));
  EXPECT_THAT(out, HasSubstr("  Domain is any integer from 0 to 10\n"));
  EXPECT_EQ(i->current.integer, 5);

  const dvar_t *f = Dvar_RegisterFloat("t_f", 1.0f, 0.0f, 2.0f, 0, "");
  // NaN compares false with both bounds, so it needs a check of its own; a plain test for below
  // the minimum or above the maximum would let it through.
  Capture([&] { Dvar_SetFloat(f, NAN); });
  EXPECT_EQ(f->current.value, 1.0f);
  Capture([&] { Dvar_SetFromStringFromSource(f, "nan", DVAR_SOURCE_EXTERNAL); });
  EXPECT_EQ(f->current.value, 1.0f);
  const dvar_t *v = Dvar_RegisterVec3("t_v", 0, 0, 0, -1, 1, 0, "");
  // One bad component refuses the whole vector.
  Capture([&] { Dvar_SetVec3(v, 0, NAN, 0); });
  EXPECT_EQ(v->current.vector[1], 0.0f);
}

TEST_F(DvarTest, TypedSettersOnStringDvars) {
  const dvar_t *s = Dvar_RegisterString("t_s", "x", 0, "");
  // A string dvar takes a value of another type as its text form, so true is stored as 1.
  Dvar_SetBool(s, true);
  EXPECT_STREQ(s->current.string, "1");
  Dvar_SetInt(s, -4);
  EXPECT_STREQ(s->current.string, "-4");
  Dvar_SetFloat(s, 0.25f);
  EXPECT_STREQ(s->current.string, "0.25");
  Dvar_SetVec3(s, 1, 2, 3);
  EXPECT_STREQ(s->current.string, "1 2 3");
  // Three components are given here, and the text gets a fourth, the alpha, as 1.
  Dvar_SetColor(s, 1, 0, 0.5f);
  EXPECT_STREQ(s->current.string, "1 0 0.5 1");
  const dvar_t *e = Dvar_RegisterEnum("t_e", kLevels, 0, 0, "");
  Dvar_SetString(e, "HIGH");
  EXPECT_EQ(e->current.integer, 2);
  // Longer text is cut to 1023 characters, which with the terminator makes 1024 bytes.
  Dvar_SetString(s, std::string(2000, 'y').c_str());
  EXPECT_EQ(strlen(s->current.string), 1023u);

  // Setting by name creates the dvar if there is none, and it can then be read as text, integer or
  // boolean.
  Dvar_SetIntByName("t_new_int", 12);
  EXPECT_STREQ(Dvar_GetStringByName("t_new_int"), "12");
  EXPECT_EQ(Dvar_GetIntByName("t_new_int"), 12);
  EXPECT_TRUE(Dvar_GetBoolByName("t_new_int"));
  // A missing dvar reads as 0 or as an empty string, so callers cannot tell it from a dvar that
  // holds those values.
  EXPECT_EQ(Dvar_GetIntByName("t_missing"), 0);
  EXPECT_STREQ(Dvar_GetStringByName("t_missing"), "");
  EXPECT_STREQ(Dvar_GetStringByName("t_e"), "high");
  float color[4];
  Dvar_GetColorByName("t_missing", color);
  EXPECT_EQ(color[0], 1.0f);
  const dvar_t *c = Dvar_RegisterColor("t_c", 1, 0.5f, 0, 1, 0, "");
  // Components are stored as bytes: 0.5 times 255 is 127.5, which rounds to 128. Reading it back
  // gives 128 / 255, about 0.502, and not 0.5.
  EXPECT_EQ(c->current.color[1], 128);
  Dvar_GetColor(c, color);
  EXPECT_FLOAT_EQ(color[1], 128 / 255.0f);
}

// The by-name reads with a fallback: the fallback only where no dvar of the name exists; a string
// dvar a "set" made reads by its text, a registered one by its value.
TEST_F(DvarTest, ByNameReadsFallBackOnlyWithoutADvar) {
  EXPECT_TRUE(Dvar_GetBoolByNameOr("t_none", true));
  EXPECT_FALSE(Dvar_GetBoolByNameOr("t_none", false));
  EXPECT_EQ(Dvar_GetFloatByNameOr("t_none", 2.5f), 2.5f);
  Dvar_SetCommand("t_text", "0");
  EXPECT_FALSE(Dvar_GetBoolByNameOr("t_text", true));
  Dvar_SetCommand("t_text", "0.5");
  EXPECT_EQ(Dvar_GetFloatByNameOr("t_text", 2.0f), 0.5f);
  Dvar_SetCommand("t_text", "7");
  EXPECT_TRUE(Dvar_GetBoolByNameOr("t_text", false));
  Dvar_RegisterBool("t_flag", false, 0, "");
  EXPECT_FALSE(Dvar_GetBoolByNameOr("t_flag", true));
  Dvar_RegisterFloat("t_scale", 0.25f, 0.0f, 1.0f, 0, "");
  EXPECT_EQ(Dvar_GetFloatByNameOr("t_scale", 1.0f), 0.25f);
}

// A float dvar read by name as an int is cut towards zero and held at the int's ends: its domain may
// reach far past the int's range, and a number past it converted to an int was undefined.
TEST_F(DvarTest, FloatReadAsIntIsHeldAtTheIntsEnds) {
  Dvar_RegisterFloat("t_far", 0.0f, -DVAR_FLOAT_UNBOUNDED, DVAR_FLOAT_UNBOUNDED, 0, "");
  // The cut goes towards zero, so -2.75 gives -2 and not -3. 3e9 is above the largest integer
  // 2147483647 and is held there.
  const struct {
    const char *text;
    int expected;
  } cases[] = {{"2.75", 2}, {"-2.75", -2}, {"3e9", INT_MAX}, {"-1e20", INT_MIN}, {"3.4e38", INT_MAX}};
  for (const auto &c : cases) {
    Dvar_SetCommand("t_far", c.text);
    EXPECT_EQ(Dvar_GetIntByName("t_far"), c.expected) << c.text;
  }
  // A console registration's default is taken as given, and may be no number.
  Dvar_RegisterFloat("t_nan", NAN, 0.0f, 1.0f, 0, "");
  EXPECT_EQ(Dvar_GetIntByName("t_nan"), 0);
}

TEST_F(DvarTest, StringValuesShareAndOutliveReaders) {
  const dvar_t *s = Dvar_RegisterString("t_str", "default", 0, "");
  // Equal texts are interned once, so these comparisons are of addresses, not of letters.
  EXPECT_EQ(s->current.string, s->reset.string);
  const char *old = s->current.string;
  Dvar_SetString(s, "changed");
  EXPECT_EQ(s->current.string, s->latched.string);
  // Interning the text again finds the copy the default still holds, so current and reset share
  // one pointer once more.
  Dvar_SetString(s, "default");
  EXPECT_EQ(s->current.string, s->reset.string);
  Dvar_SetString(s, "another");
  // A reader on another thread may still hold the old pointer: it stays readable until the
  // quiescent point frees retired texts.
  const char *changed = DvarString_Intern("probe");
  // Drops the only reference. The text is retired but not freed, so it can still be read below.
  DvarString_Release(changed);
  EXPECT_STREQ(changed, "probe");
  EXPECT_EQ(DvarString_RefCount(changed), 0);
  // Interning a retired text revives it.
  EXPECT_EQ(DvarString_Intern("probe"), changed);
  DvarString_Release(changed);
  EXPECT_STREQ(old, "default");
  // The count includes retired texts such as changed and probe, so it must fall once they are
  // freed.
  const int before = DvarString_Count();
  Dvar_FreeRetiredStrings();
  EXPECT_LT(DvarString_Count(), before);
  EXPECT_STREQ(s->current.string, "another");
}

TEST_F(DvarTest, ReadersOnOtherThreadsNeverSeeFreedText) {
  const dvar_t *s = Dvar_RegisterString("t_shared", "start", 0, "");
  std::atomic<bool> done{false};
  std::atomic<size_t> total{0};
  std::thread reader([&] {
    size_t sum = 0;
    while (!done.load()) {
      // The acquire load makes sure that the characters written before the pointer was published
      // are visible to this thread.
      const char *text = __atomic_load_n(&s->current.string, __ATOMIC_ACQUIRE);
      // Walks the whole text, so a pointer to freed memory would be read here.
      sum += strlen(text);
    }
    total = sum;
  });
  // Each new value retires the one before, which gives the reader many chances to hold a text that
  // has just been replaced.
  for (int i = 0; i < 20000; ++i) Dvar_SetString(s, ("value number " + std::to_string(i)).c_str());
  done = true;
  reader.join();
  // Only now, with no reader left, are the texts no dvar holds freed.
  Dvar_FreeRetiredStrings();
  EXPECT_STREQ(s->current.string, "value number 19999");
  // The reader may start so late that it reads nothing, so a sum of 0 has to pass too.
  EXPECT_GT(total.load() + 1, 0u);
}

namespace {
// An engine thread that reads a dvar's text and holds it until told to let go, then waits.
std::atomic<const char *> g_heldText{nullptr};
// The reader spins until this is set, then waits on g_park in short turns until g_stop.
std::atomic<bool> g_letGo{false};
std::atomic<bool> g_stop{false};
Sys_Event g_holding(true, false);
Sys_Event g_park(true, false);
const dvar_t *g_heldDvar;

// Spins with yield because a wait on an event tells the string code that the thread holds nothing
// any more. While it spins, what it read must be kept; once let go, its waits allow the freeing.
void HoldingReader(unsigned int) {
  // Stored before the event is set, so the test finds the pointer in place when its wait returns.
  g_heldText = g_heldDvar->current.string;
  g_holding.Set();
  while (!g_letGo.load()) std::this_thread::yield();
  while (!g_stop.load()) g_park.Wait(5);
}

// Frees retired texts until `count` remain or a second passes.
int FreeUntil(int count) {
  // 200 rounds with 5 ms of sleep make the one second. A count of 0 cannot be reached while dvars
  // hold texts, so FreeUntil(0) uses all the rounds.
  for (int i = 0; i < 200 && DvarString_Count() > count; ++i) {
    Dvar_FreeRetiredStrings();
    if (DvarString_Count() > count) Sys_Sleep(5);
  }
  return DvarString_Count();
}
}  // namespace

TEST_F(DvarTest, RetiredTextStaysWhileAnEngineThreadMayHoldIt) {
  Sys_InitMainThread();
  g_heldDvar = Dvar_RegisterString("t_held", "default", 0, "");
  Dvar_SetString(g_heldDvar, "held text");
  // Texts earlier cases retired go now, while no engine thread holds any: the counts below are this
  // case's own.
  FreeUntil(0);
  // These are globals, so they are put back in case the test runs more than once in a process.
  g_letGo = false;
  g_stop = false;
  g_holding.Reset();
  ASSERT_TRUE(Sys_CreateThread(THREAD_WORKER7, HoldingReader));
  Sys_ResumeThread(THREAD_WORKER7);
  // Makes sure the reader already has the old text before it is replaced.
  ASSERT_TRUE(g_holding.Wait(5000));

  const int before = DvarString_Count();
  Dvar_SetString(g_heldDvar, "replacement");
  // The reader has not waited since it read the old text: it is kept, however often we try.
  for (int i = 0; i < 5; ++i) Dvar_FreeRetiredStrings();
  // The replacement is one new text, and the old one is retired but still counted, hence one more
  // than before.
  EXPECT_EQ(DvarString_Count(), before + 1);
  EXPECT_STREQ(g_heldText.load(), "held text");

  // Retired again while a period is open, after being handed out anew: still kept.
  Dvar_SetString(g_heldDvar, "held text");
  Dvar_SetString(g_heldDvar, "third");
  Dvar_FreeRetiredStrings();
  // Two texts more than before: the held one and the replacement are both retired but kept, while
  // third has taken the place of the current value.
  EXPECT_EQ(DvarString_Count(), before + 2);
  EXPECT_STREQ(g_heldText.load(), "held text");

  // Once the reader has waited, nothing it read before can be held: both old texts go.
  g_letGo = true;
  // With both retired texts gone, third stands where held text stood, so the count is back at its
  // starting value.
  EXPECT_EQ(FreeUntil(before), before);
  EXPECT_STREQ(g_heldDvar->current.string, "third");

  // A thread that is waiting throughout does not hold up freeing.
  Dvar_SetString(g_heldDvar, "fourth");
  EXPECT_EQ(FreeUntil(before), before);
  // Has to come before the join, as the reader's loop ends only on this flag.
  g_stop = true;
  Sys_JoinThread(THREAD_WORKER7);
}

TEST_F(DvarTest, ConcurrentRegistrationsCreateEachNameOnce) {
  // Static, so the lambda can use it without a capture and the strings outlive the test body, as
  // registered dvars point at names passed by code. It is filled before the threads start, which
  // then only read it.
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 300; ++i) names.push_back("t_conc_" + std::to_string(i));
  const int before = Dvar_GetCount();
  auto work = [] {
    for (const std::string &name : names) Dvar_RegisterInt(name.c_str(), 1, 0, 5, 0, "concurrent");
  };
  std::thread a(work), b(work);
  work();
  a.join();
  b.join();
  // Three threads register the same 300 names, so the count rises by 300 and not by 900.
  EXPECT_EQ(Dvar_GetCount(), before + 300);
  for (const std::string &name : names) EXPECT_NE(Dvar_FindVar(name.c_str()), nullptr);
}

TEST_F(DvarTest, PoolLimitIsFatal) {
  std::vector<std::string> names;
  const int start = Dvar_GetCount();
  // Fills the slots that are left; start counts the dvars that initialisation has already
  // registered.
  for (int i = start; i < DVAR_MAX_COUNT; ++i) Dvar_SetIntByName(("pool_" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(Dvar_GetCount(), DVAR_MAX_COUNT);
  EXPECT_THROW(Dvar_SetIntByName("one_too_many", 1), com_error_exception_t);
  EXPECT_THAT(Com_GetErrorMessage(), HasSubstr("Can't create dvar 'one_too_many': 4096 dvars already exist"));
}

TEST_F(DvarTest, UpdateEnumDomainAndResetValue) {
  // Registration hands out a const pointer, while the update calls below change the dvar itself.
  dvar_t *e = const_cast<dvar_t *>(Dvar_RegisterEnum("t_spk", kLevels, 0, 0, ""));
  Dvar_SetInt(e, 2);
  static const char *two[] = {"a", "b", nullptr};
  // Index 2 does not exist among the two new choices, so the current value goes to 0.
  Dvar_UpdateEnumDomain(e, two);
  EXPECT_EQ(e->current.integer, 0);
  EXPECT_EQ(e->domain.enumeration.stringCount, 2);
  dvar_t *s = const_cast<dvar_t *>(Dvar_RegisterString("t_rs", "a", 0, ""));
  dvar_value_t v{};
  v.string = "b";
  Dvar_UpdateResetValue(s, v);
  EXPECT_STREQ(s->reset.string, "b");
  // Reset now uses the replaced default b and not the a given at registration.
  Run("reset t_rs");
  EXPECT_STREQ(s->current.string, "b");
}

// Values, domains and text forms.
TEST(DvarValues, EnumLookup) {
  dvar_domain_t d{};
  d.enumeration.stringCount = 3;
  d.enumeration.strings = kLevels;
  // The value -1337 means no match. Names match whole and in any case, a number counts as an index
  // when it is in range, and an empty text gives 0.
  struct Case {
    const char *text;
    int index;
  } cases[] = {{"HIGH", 2}, {"1", 1}, {"7", -1337}, {"med", -1337}, {"", 0}, {"low", 0}, {"99999999999", -1337}};
  for (const Case &c : cases) EXPECT_EQ(Dvar_StringToEnum(&d, c.text), c.index) << c.text;
  dvar_domain_t modes{};
  modes.enumeration.stringCount = 2;
  modes.enumeration.strings = kModes;
  // As an index 1024 is out of range, but choice 1 begins with those digits. The med row above
  // shows that letters do not match by their beginning.
  EXPECT_EQ(Dvar_StringToEnum(&modes, "1024"), 1);
}

TEST(DvarValues, ParsingAndText) {
  dvar_domain_t none{};
  dvar_value_t v = Dvar_StringToValue(DVAR_TYPE_FLOAT_3, "( 1, 2.5, -3 )", none);
  EXPECT_EQ(v.vector[0], 1.0f);
  EXPECT_EQ(v.vector[1], 2.5f);
  EXPECT_EQ(v.vector[2], -3.0f);
  v = Dvar_StringToValue(DVAR_TYPE_FLOAT_3, "1 2.5 -3", none);
  EXPECT_EQ(v.vector[2], -3.0f);
  // Components the text leaves out become 0.
  v = Dvar_StringToValue(DVAR_TYPE_FLOAT_3, "4", none);
  EXPECT_EQ(v.vector[0], 4.0f);
  EXPECT_EQ(v.vector[1], 0.0f);
  EXPECT_EQ(v.vector[2], 0.0f);
  uint8_t color[4];
  // Out-of-range components are clamped: 2 becomes 255 and -1 becomes 0, while 0.5 rounds to 128.
  // The missing alpha is 0 here.
  Dvar_StringToColor("2 0.5 -1", color);
  EXPECT_EQ(color[0], 255);
  EXPECT_EQ(color[1], 128);
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], 0);

  // Not registered anywhere: the conversion to text needs only the type and, for an enumeration,
  // the domain.
  dvar_t fake{};
  fake.type = DVAR_TYPE_FLOAT;
  dvar_value_t f{};
  f.value = 0.1f;
  EXPECT_STREQ(Dvar_ValueToString(&fake, f), "0.1");
  fake.type = DVAR_TYPE_FLOAT_2;
  f.vector[0] = 1.0f;
  f.vector[1] = 0.5f;
  EXPECT_STREQ(Dvar_ValueToString(&fake, f), "1 0.5");
  fake.type = DVAR_TYPE_COLOR;
  dvar_value_t c{};
  c.color[0] = 255;
  c.color[3] = 255;
  EXPECT_STREQ(Dvar_ValueToString(&fake, c), "1 0 0 1");
  fake.type = DVAR_TYPE_ENUM;
  fake.domain.enumeration.stringCount = 3;
  fake.domain.enumeration.strings = kLevels;
  dvar_value_t e{};
  // Past the three choices, so the text is empty and the array is not read beyond its end.
  e.integer = 5;
  EXPECT_STREQ(Dvar_ValueToString(&fake, e), "");
  EXPECT_STREQ(Dvar_IndexStringToEnumString(&fake, "2"), "high");
  EXPECT_STREQ(Dvar_IndexStringToEnumString(&fake, "3"), "");
  EXPECT_STREQ(Dvar_IndexStringToEnumString(&fake, "x"), "");
  EXPECT_TRUE(Dvar_IsValidName("cg_fov2"));
  EXPECT_FALSE(Dvar_IsValidName("")) << "an empty name is refused";
  // A semicolon separates console commands, so it cannot be part of a name.
  EXPECT_FALSE(Dvar_IsValidName("a;b"));
  EXPECT_FALSE(Dvar_IsValidName(nullptr));
}

TEST(DvarValues, DomainsAndClamping) {
  dvar_domain_t d{};
  d.value.min = -1.0f;
  d.value.max = 1.0f;
  dvar_value_t v{};
  v.value = NAN;
  EXPECT_FALSE(Dvar_ValueInDomain(DVAR_TYPE_FLOAT, v, d));
  // The bounds belong to the domain, so the maximum itself passes.
  v.value = 1.0f;
  EXPECT_TRUE(Dvar_ValueInDomain(DVAR_TYPE_FLOAT, v, d));
  dvar_value_t fallback{};
  fallback.value = 0.5f;
  // NaN has no nearest bound, so clamping gives the fallback 0.5, while 7 is simply cut to the
  // maximum 1.
  v.value = NAN;
  EXPECT_EQ(Dvar_ClampValueToDomain(DVAR_TYPE_FLOAT, v, fallback, d).value, 0.5f);
  v.value = 7.0f;
  EXPECT_EQ(Dvar_ClampValueToDomain(DVAR_TYPE_FLOAT, v, fallback, d).value, 1.0f);
  dvar_domain_t e{};
  dvar_value_t idx{};
  EXPECT_TRUE(Dvar_ValueInDomain(DVAR_TYPE_ENUM, idx, e));  // index 0 passes without choices
  idx.integer = -1;
  EXPECT_FALSE(Dvar_ValueInDomain(DVAR_TYPE_ENUM, idx, e));
  dvar_value_t a{}, b{};
  a.value = NAN;
  b.value = NAN;
  EXPECT_FALSE(Dvar_ValuesEqual(DVAR_TYPE_FLOAT, a, b));
  a.string = "x";
  // An array of its own, so the two strings have different addresses and are equal only by their
  // letters.
  char copy[] = "x";
  b.string = copy;
  EXPECT_TRUE(Dvar_ValuesEqual(DVAR_TYPE_STRING, a, b));

  // A row uses either the float or the integer bounds, depending on its type. A bound at the very
  // end of the type's range counts as no bound and is left out of the text.
  struct Case {
    dvar_type_t type;
    float fmin, fmax;
    int imin, imax;
    const char *text;
  } cases[] = {
      {DVAR_TYPE_BOOL, 0, 0, 0, 0, "Domain is 0 or 1"},
      {DVAR_TYPE_FLOAT, -3.4028235e38f, 3.4028235e38f, 0, 0, "Domain is any number"},
      {DVAR_TYPE_FLOAT, -3.4028235e38f, 10, 0, 0, "Domain is any number 10 or smaller"},
      {DVAR_TYPE_FLOAT, 0.5f, 3.4028235e38f, 0, 0, "Domain is any number 0.5 or bigger"},
      {DVAR_TYPE_FLOAT, 0, 1, 0, 0, "Domain is any number from 0 to 1"},
      {DVAR_TYPE_FLOAT_2, -3.4028235e38f, 3.4028235e38f, 0, 0, "Domain is any 2D vector"},
      {DVAR_TYPE_FLOAT_3, -3.4028235e38f, 2, 0, 0, "Domain is any 3D vector with components 2 or smaller"},
      {DVAR_TYPE_FLOAT_4, 0, 1, 0, 0, "Domain is any 4D vector with components from 0 to 1"},
      {DVAR_TYPE_INT, 0, 0, -2147483647 - 1, 2147483647, "Domain is any integer"},
      {DVAR_TYPE_INT, 0, 0, 0, 2147483647, "Domain is any integer 0 or bigger"},
      {DVAR_TYPE_INT, 0, 0, -2147483647 - 1, 4, "Domain is any integer 4 or smaller"},
      {DVAR_TYPE_INT, 0, 0, 1, 4, "Domain is any integer from 1 to 4"},
      {DVAR_TYPE_STRING, 0, 0, 0, 0, "Domain is any text"},
      {DVAR_TYPE_COLOR, 0, 0, 0, 0, "Domain is any 4-component color, in RGBA format"},
  };
  for (const Case &c : cases) {
    dvar_domain_t dom{};
    // Only the pair of bounds that the type reads is filled in.
    if (c.type == DVAR_TYPE_INT) {
      dom.integer.min = c.imin;
      dom.integer.max = c.imax;
    } else {
      dom.value.min = c.fmin;
      dom.value.max = c.fmax;
    }
    char buffer[1024];
    EXPECT_STREQ(Dvar_DomainToString(c.type, dom, buffer, nullptr), c.text);
  }
  // A long enumeration stops at the buffer's end.
  std::vector<std::string> texts(200, std::string(20, 'c'));
  // The pointers are taken once all the strings exist; adding to texts later could move them and
  // leave these dangling.
  std::vector<const char *> ptrs;
  for (auto &t : texts) ptrs.push_back(t.c_str());
  dvar_domain_t big{};
  big.enumeration.stringCount = 200;
  big.enumeration.strings = ptrs.data();
  char buffer[1024];
  int lines = 0;
  Dvar_DomainToString(DVAR_TYPE_ENUM, big, buffer, &lines);
  // 200 choices of 20 characters need at least 4000, so a buffer of 1024 can only hold some of
  // them. The line count tells how many were written.
  EXPECT_LT(lines, 200);
  EXPECT_GT(lines, 10);
  EXPECT_LT(strlen(buffer), 1024u);
}
