// The built-in tables: lookup rules, developer flags, the rows that do nothing, the placeholder of
// families not built yet, and spawnstruct.
#include <gtest/gtest.h>

#include <string>

#include "../../script/interp_fixture.h"
#include "game/script/game_script_public.h"

namespace {

scr_function_t Function(const char *text, int *developer = nullptr) {
  std::string copy = text;
  const char *name = copy.c_str();
  int dev = -1;
  scr_function_t fn = GScr_GetFunction(&name, &dev);
  if (fn) {
    EXPECT_STREQ(name, text);
  }
  if (developer) *developer = dev;
  return fn;
}

scr_method_t Method(const char *text, int *developer = nullptr) {
  std::string copy = text;
  const char *name = copy.c_str();
  int dev = -1;
  scr_method_t fn = GScr_GetMethod(&name, &dev);
  if (developer) *developer = dev;
  return fn;
}

TEST(GScrTables, LookupRulesAndDeveloperFlags) {
  const struct {
    const char *name;
    bool method;
    bool found;
    int developer;
  } cases[] = {
      {"createprintchannel", false, true, 1}, {"iprintln", false, true, 0},        {"getentbynum", false, true, 1},
      {"setdebugsideswitch", false, true, 1}, {"spawn", false, true, 0},           {"weaponfiretime", false, true, 0},
      {"isvalidgametype", false, true, 0},    {"getentnum", true, true, 1},        {"setmodel", true, true, 0},
      {"makegrenadedud", true, true, 0},      {"SetModel", true, false, 0},        {"IsDefined", false, false, -1},
      {"spawnstruct", true, false, 0},        {"nosuchbuiltin", false, false, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int developer = -2;
    const bool found = c.method ? Method(c.name, &developer) != nullptr : Function(c.name, &developer) != nullptr;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(developer, c.developer);
  }
  // A name in both tables names two built-ins.
  EXPECT_NE(reinterpret_cast<void *>(Function("radiusdamage")), reinterpret_cast<void *>(Method("radiusdamage")));
  EXPECT_NE(Method("logstring"), nullptr);
  // Rows that do nothing share the engine's empty handler.
  for (const char *name : {"logstring", "precacherumble", "setarchive", "endlobby", "fgetarg"})
    EXPECT_EQ(Function(name), &Com_DoNothing) << name;
  // Each unbuilt row has a handler of its own, so the compiler keeps them apart.
  EXPECT_TRUE(GScr_IsBuiltinPlaceholder("getnode", false));
  EXPECT_TRUE(GScr_IsBuiltinPlaceholder("getnodearray", false));
  EXPECT_NE(Function("getnode"), Function("getnodearray"));
  EXPECT_FALSE(GScr_IsBuiltinPlaceholder("getent", false));
  EXPECT_FALSE(GScr_IsBuiltinPlaceholder("logstring", true));
}

class GScrTableCalls : public InterpTest {};

TEST_F(GScrTableCalls, AnUnbuiltBuiltInFailsLoudlyNamingItselfAndSpawnStructGivesAStruct) {
  asm_.AddFunction("getnode", Function("getnode"));
  asm_.AddFunction("spawnstruct", Function("spawnstruct"));
  asm_.Load(R"(
unbuilt:
  CheckNoExtraArgs
  CallBuiltin0 getnode
  PushByte 7
  Return
makestruct:
  CheckNoExtraArgs
  CallBuiltin0 spawnstruct
  Return
)");
  RunForResult("unbuilt");
  EXPECT_STREQ(State().lastRuntimeError, "function 'getnode' is not available yet");
  scr_value_t s = RunForResult("makestruct");
  ASSERT_EQ(s.type, (unsigned)SCR_TYPE_OBJECT);
  EXPECT_EQ(Scr_GetObjectTypeById(SCRIPTINSTANCE_SERVER, s.u.pointerValue), (unsigned)SCR_TYPE_STRUCT);
  // The returned value holds the only reference (ours, taken by the runner).
  EXPECT_EQ(Scr_ObjectRefCount(SCRIPTINSTANCE_SERVER, s.u.pointerValue), 0u);
  Scr_RemoveRefToObject(SCRIPTINSTANCE_SERVER, s.u.pointerValue);
}

}  // namespace
