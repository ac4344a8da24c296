// Names that were never precached, asked for by a script after the level initialised: script
// errors with their fixed texts that end the calling thread.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../script/interp_fixture.h"
#include "game/game_public.h"
#include "server/server_public.h"

namespace {

class PrecacheErrors : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    Loc_RegisterDvars();
    G_InitConstConfigstrings();
    asm_.AddFunction("modelindex",
                     [] { Scr_PushInt(SCRIPTINSTANCE_SERVER, G_ModelIndex(Scr_GetString(SCRIPTINSTANCE_SERVER, 0))); });
    asm_.AddFunction("materialindex", [] {
      Scr_PushInt(SCRIPTINSTANCE_SERVER, G_MaterialIndex(Scr_GetString(SCRIPTINSTANCE_SERVER, 0)));
    });
    asm_.AddFunction("effectindex", [] {
      Scr_PushInt(SCRIPTINSTANCE_SERVER, G_FindConfigstringIndex(Scr_GetString(SCRIPTINSTANCE_SERVER, 0),
                                                                 CS_EFFECT_NAMES, MAX_EFFECT_NAMES, 0, "effect"));
    });
    asm_.AddFunction("locindex", [] {
      Scr_PushInt(SCRIPTINSTANCE_SERVER, G_LocalizedStringIndex(Scr_GetString(SCRIPTINSTANCE_SERVER, 0)));
    });
    level.initializing = 0;
  }
  void TearDown() override {
    SV_ClearConfigstrings();
    InterpTest::TearDown();
  }
  // One function per call: "<builtin>_<n>" calls the built-in on the n-th name.
  void LoadCalls(const std::vector<std::pair<std::string, std::string>> &calls) {
    std::string code;
    for (size_t i = 0; i < calls.size(); ++i)
      code += calls[i].first + "_" + std::to_string(i) + ":\n CheckNoExtraArgs\n PushString \"" + calls[i].second +
              "\"\n CallBuiltin1 " + calls[i].first + "\n Return\n";
    asm_.Load(code);
    // The table is set up after the program's strings exist.
    SV_InitConfigstrings();
  }
  // The result of the n-th call, or -1 when the thread ended with an error.
  int Call(const std::string &label) {
    scr_value_t v = RunForResult(label);
    return v.type == SCR_TYPE_INT ? v.u.intValue : -1;
  }
};

TEST_F(PrecacheErrors, UnknownNamesAfterInitialisationAreScriptErrors) {
  const struct {
    const char *builtin;
    const char *name;
    const char *message;
  } cases[] = {
      {"modelindex", "never_precached", "model 'never_precached' not precached"},
      {"materialindex", "Some_Material", "material \"some_material\" not precached"},
      {"effectindex", "fx/boom", "effect \"fx/boom\" not precached"},
  };
  LoadCalls({{"modelindex", cases[0].name},
             {"materialindex", cases[1].name},
             {"effectindex", cases[2].name},
             {"effectindex", "FX/Known"}});
  const char *labels[] = {"modelindex_0", "materialindex_1", "effectindex_2"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Call(labels[i]), -1) << cases[i].name;
    EXPECT_STREQ(State().lastRuntimeError, cases[i].message) << cases[i].name;
  }
  // Names registered earlier are found afterwards (effects ignore case: their range is folded).
  const int slot = G_FindConfigstringIndex("fx/known", CS_EFFECT_NAMES, MAX_EFFECT_NAMES, 1, "effect");
  EXPECT_GT(slot, 0);
  EXPECT_EQ(Call("effectindex_3"), slot);
}

TEST_F(PrecacheErrors, LocalizedStringsAreErrorsOnlyWhenBothWarningDvarsAreOn) {
  LoadCalls({{"locindex", "MPUI_NEVER"}});
  Dvar_SetBoolByName("loc_warnings", true);
  Dvar_SetBoolByName("loc_warningsAsErrors", true);
  EXPECT_EQ(Call("locindex_0"), -1);
  EXPECT_STREQ(State().lastRuntimeError, "localized string \"MPUI_NEVER\" not precached");
  Dvar_SetBoolByName("loc_warningsAsErrors", false);
  EXPECT_GT(Call("locindex_0"), 0);
}

}  // namespace
