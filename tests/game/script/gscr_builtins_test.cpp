// The server's built-in lookup, and its built-ins called from byte code.
#include <gtest/gtest.h>

#include "../../script/scr_asm.h"
#include "game/script/game_script_public.h"
#include "script/scr_local.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

TEST(GScrBuiltins, LookupGivesTheTablesNameAndDeveloperFlag) {
  const struct {
    const char *name;
    bool found;
    int developer;
  } cases[] = {{"isdefined", true, 0}, {"println", true, 1}, {"nosuchfunction", false, -1}};
  for (const auto &c : cases) {
    std::string text = c.name;  // the compiler's own copy
    // The lookup takes the name by address and points it at the table's own string, so the
    // caller's copy need not outlive the call. That is why the pointers are compared below as well
    // as the text.
    const char *name = text.c_str();
    // The start value shows that a failed lookup leaves the flag alone: "nosuchfunction" expects
    // -1 still.
    int developer = -1;
    scr_function_t fn = GScr_FindFunction(&name, &developer);
    EXPECT_EQ(fn != nullptr, c.found) << c.name;
    EXPECT_EQ(developer, c.developer) << c.name;
    if (c.found) {
      EXPECT_NE(name, text.c_str()) << c.name;
      EXPECT_STREQ(name, c.name);
    }
  }
  const char *name = "isdefined";
  int developer = -1;
  // Functions and methods are looked up apart: a function's name is not found as a method.
  EXPECT_EQ(GScr_FindMethod(&name, &developer), nullptr);
}

TEST(GScrBuiltins, IsDefined) {
  Scr_InitStrings(kInst);
  Scr_InitVariables(kInst);
  Scr_Inst(kInst).varsActive = false;
  Scr_ResetInstance(kInst);
  Scr_AllocRootObjects(kInst);
  ScrAsm code(kInst);
  const char *name = "isdefined";
  int developer;
  // The built-in is registered under its name before the text below refers to it.
  code.AddFunction("isdefined", GScr_FindFunction(&name, &developer));
  // Each call's result becomes one decimal digit: 0 + 1 * 10 + 1 * 100 = 110, so a wrong answer
  // shows which call gave it. The last call shows that zero counts as defined.
  code.Load(R"(
main:
  CheckNoExtraArgs
  PushUndefined
  CallBuiltin1 isdefined        ; 0
  PushLevel
  CallBuiltin1 isdefined        ; 1
  PushByte 10
  Multiply
  Add
  PushZero
  CallBuiltin1 isdefined        ; 1
  PushByte 100
  Multiply
  Add
  Return
)");
  Scr_ExecThreadForResult(kInst, code.Handle("main"));
  EXPECT_EQ(Scr_GetInt(kInst, 0), 110);
  Scr_ReleaseParams(kInst);
}

}  // namespace
