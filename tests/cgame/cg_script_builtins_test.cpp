// The client scripts' built-ins called as the interpreter calls them, with their parameters on the
// client instance's stack: the tables, random numbers, math, texts, the client-side slots, effects
// and sounds, and their errors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "cgame/cg_events.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vehicles.h"
#include "client/client_public.h"
#include "effects/effects_public.h"

namespace {

// Runs each built-in on the client script instance with real parameters on its stack, then checks
// what came back and what changed in the client game's globals. The fixture rebuilds the instance
// and empties local client 0's entity arrays before each test. A test passes C++ values to the
// call helpers, which push them, run the built-in, copy the top stack value or the error text out
// and bring the stack back to its old depth. Tests that change other globals whose contents would
// outlive their locals or string ids, such as the map's lights or the wheel names, put them back
// at their end.
constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

// A fresh client instance with its root objects, as at a level start.
inline void FreshClientInstance() {
  // The old variables go first, since the strings and variables are then set up anew. The root
  // objects come last because they are allocated in the instance that was just reset.
  Scr_ShutdownInstanceVariables(SCRIPTINSTANCE_CLIENT);
  Scr_InitStrings(SCRIPTINSTANCE_CLIENT);
  Scr_InitVariables(SCRIPTINSTANCE_CLIENT);
  Scr_ResetInstance(SCRIPTINSTANCE_CLIENT);
  Scr_AllocRootObjects(SCRIPTINSTANCE_CLIENT);
}


// A type of its own because std::variant cannot hold a raw array, and so that a braced triple in a
// parameter list is pushed as a vector.
struct vec_t {
  float x, y, z;
};
// Wraps the number so that an entity is told from a plain int: ent_t{4} is pushed as entity 4's
// script object, while a bare 7 is pushed as the integer 7.
struct ent_t {
  int number;
};
using param_t = std::variant<int, float, std::string, vec_t, ent_t>;

// What a built-in gave back: its error ("" none) and its result.
struct call_result_t {
  // The error text ends at 1023 characters, the room CallWith gives it. With an error set, the
  // fields below keep their defaults.
  std::string error;
  // Tells which one of the fields below was filled. It stays undefined after an error or a call
  // without a result, so it also tells a returned 0 from no result at all.
  unsigned int type = SCR_TYPE_UNDEFINED;
  int i = 0;
  float f = 0;
  std::string s;
  float v[3] = {0, 0, 0};
  // One text for each element of a returned array: strings as they are, entities as "ent" and
  // their number, anything else as "?". That lets a test compare a mixed array with a plain list.
  std::vector<std::string> array;
};

class ClientScriptBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshClientInstance();
    // The class arrays are set up before the entity fields are registered. The tests that look
    // entities up by a key such as targetname need those fields.
    for (int c = 0; c < CLASS_NUM_COUNT; ++c) Scr_InitClassArrays(kClient, c);
    CScr_AddEntityFields();
    // Only local client 0 is reset, and it is the one the tests use. The in-use marks must be
    // cleared along with the slots, or a spawn would not start again at slot 0.
    for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
    for (client_side_entity_t &r : cg_clientSideEntities[0]) r = client_side_entity_t{};
    memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
    // Without a next snapshot the built-ins that ask for the local player must refuse, which one
    // of the tests relies on.
    cgArray[0].nextSnap = nullptr;
  }
  void TearDown() override {
    // The arrays are globals, so they are emptied afterwards too. Otherwise code that runs after
    // this fixture would find its entities, with targetname ids from an instance that is set up
    // anew.
    for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
    for (client_side_entity_t &r : cg_clientSideEntities[0]) r = client_side_entity_t{};
    memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
  }

  // Picks the push by the type the variant holds: get_if gives null for every other type, so
  // exactly one branch runs.
  static void PushParam(const param_t &p) {
    if (const int *i = std::get_if<int>(&p)) Scr_PushInt(kClient, *i);
    else if (const float *f = std::get_if<float>(&p)) Scr_PushFloat(kClient, *f);
    else if (const std::string *s = std::get_if<std::string>(&p)) Scr_PushString(kClient, s->c_str());
    else if (const ent_t *e = std::get_if<ent_t>(&p))
      Scr_PushObject(kClient, Scr_GetEntityObjectId(e->number, kClient, CLASS_NUM_ENTITY, 0));
    else {
      // The vector is what remains after the other four types. A type added to param_t needs its
      // own branch above, since std::get throws when the variant holds something else.
      const vec_t &v = std::get<vec_t>(p);
      const float f[3] = {v.x, v.y, v.z};
      Scr_PushVector(kClient, f);
    }
  }

  // For plain functions. The entity number 0 passed on only fills the reference that goes with
  // each call.
  static call_result_t Call(scr_function_t fn, const std::vector<param_t> &params) {
    return CallWith(fn, nullptr, 0, params);
  }
  // For methods: self is the number of the entity the method is called on.
  static call_result_t CallMethod(scr_method_t fn, int self, const std::vector<param_t> &params) {
    return CallWith(nullptr, fn, self, params);
  }
  // Does the work for both helpers above, which pass null for whichever of fn and method they do
  // not use. The stack ends as deep as it began, whether the built-in succeeded or failed.
  static call_result_t CallWith(scr_function_t fn, scr_method_t method, int self, const std::vector<param_t> &params) {
    call_result_t r;
    // Taken before any parameter is pushed, so that the loop at the end removes the parameters and
    // the results alike.
    const int top = Scr_StackDepth(kClient);
    // Pushed from last to first, so that the first parameter ends on top, where a built-in looks
    // for parameter 0. For {5, 7} the 7 goes first and the 5 lies above it.
    for (auto it = params.rbegin(); it != params.rend(); ++it) PushParam(*it);
    char error[1024];
    // Gives the number of results and writes the error text, which is empty when the call went
    // well.
    const int results = Scr_CallBuiltin(kClient, fn, method, scr_entref_t{static_cast<uint16_t>(self), 0, 0},
                                        static_cast<int>(params.size()), error, sizeof(error));
    r.error = error;
    if (r.error.empty() && results > 0) {
      // Text, floats and array elements are copied out while the value still lies on the stack.
      // The pops below may release what it refers to.
      const scr_value_t v = *Scr_StackTop(kClient);
      r.type = v.type;
      if (v.type == SCR_TYPE_INT) r.i = v.u.intValue;
      if (v.type == SCR_TYPE_FLOAT) r.f = v.u.floatValue;
      if (v.type == SCR_TYPE_STRING) r.s = Scr_StringIdToText(static_cast<scr_string_t>(v.u.stringValue), kClient);
      if (v.type == SCR_TYPE_VECTOR) memcpy(r.v, Scr_VectorFloats(kClient, v.u.vectorValue), sizeof(r.v));
      // An object that is not an array, such as an entity or a struct, leaves only its type in the
      // result.
      if (v.type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(kClient, v.u.pointerValue) == SCR_TYPE_ARRAY) {
        const unsigned int size = Scr_GetArraySize(kClient, v.u.pointerValue);
        // Reads the indices 0 to size - 1, so the array must be numbered without gaps, as the
        // lists these built-ins return are.
        for (unsigned int i = 0; i < size; ++i) {
          const scr_value_t e = Scr_GetVariableValue(kClient, Scr_FindArrayIndex(kClient, v.u.pointerValue, static_cast<int>(i)));
          if (e.type == SCR_TYPE_STRING)
            r.array.push_back(Scr_StringIdToText(static_cast<scr_string_t>(e.u.stringValue), kClient));
          else if (e.type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(kClient, e.u.pointerValue) == SCR_TYPE_ENTITY)
            r.array.push_back("ent" + std::to_string(Scr_GetEntityIdRef(kClient, e.u.pointerValue).entnum));
          else
            r.array.push_back("?");
        }
      }
    }
    // Whatever is left of the call goes.
    while (Scr_StackDepth(kClient) > top) Scr_PopValue(kClient);
    return r;
  }
};

// The first and last entries are checked by position, so a name added at the end of a table or a
// changed count shows here.
TEST_F(ClientScriptBuiltins, TheTablesHoldEveryNameWithItsDeveloperFlag) {
  EXPECT_STREQ(client_script_functions[0].name, "print");
  EXPECT_STREQ(client_script_functions[CG_SCRIPT_FUNCTION_COUNT - 1].name, "setdvarbool");
  EXPECT_STREQ(client_script_methods[CG_SCRIPT_METHOD_COUNT - 1].name, "getrighttreadhealth");
  const struct {
    const char *name;
    bool method, found;
    int developer;
  } cases[] = {{"println", false, true, 1},      {"randomint", false, true, 0}, {"getdebugdvarint", false, true, 1},
               {"getentnum", true, true, 1},     {"makelight", true, true, 0},  {"nosuchthing", false, false, -1},
               {"setlightcolor", false, false, -1}};
  for (const auto &c : cases) {
    std::string text = c.name;
    // The lookup takes the pointer's address and may change it, so each case hands over a pointer
    // of its own.
    const char *name = text.c_str();
    // Starts at -1, which is also what the cases that find nothing expect afterwards.
    int developer = -1;
    const bool found = c.method ? CScr_GetMethod(&name, &developer) != nullptr : CScr_GetFunction(&name, &developer) != nullptr;
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(developer, c.developer) << c.name;
  }
  // Shared handlers.
  EXPECT_EQ(client_script_functions[65].handler, client_script_functions[66].handler);
}

TEST_F(ClientScriptBuiltins, RandomNumbersDrawFromTheSharedStateAndCheckTheirRanges) {
  com_randomSeed = 0x89abcdef;
  // The maximum itself is never drawn, so a maximum of 1 leaves only 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(CScr_RandomInt, {1}).i, 0);
  // The first draw of the seed: the state's top bits.
  com_randomSeed = 0x89abcdef;
  // One step of the generator, wrapping at 32 bits: from this seed the state becomes 1872998646.
  // Its top 15 bits, 1872998646 >> 17, are 14289, and a maximum of 32768 lets all 15 through
  // unchanged.
  const uint32_t next = 0x89abcdefu * 214013u + 2531011u;
  EXPECT_EQ(Call(CScr_RandomInt, {32768}).i, static_cast<int>(next >> 17));
  EXPECT_EQ(com_randomSeed, next);
  EXPECT_EQ(Call(CScr_RandomInt, {0}).error, "RandomInt parm must be positive integer.\n");
  // The upper end is left out, so equal ends are an empty range and an error, and 5 to 7 can only
  // give 5 or 6.
  EXPECT_EQ(Call(CScr_RandomIntRange, {5, 5}).error, "RandomIntRange range must be positive integer.\n");
  const call_result_t r = Call(CScr_RandomIntRange, {5, 7});
  EXPECT_TRUE(r.i == 5 || r.i == 6);
  // The span is 4000000000, more than an int holds (2147483647), so a width computed as an int
  // would overflow and could give numbers outside the range.
  for (int i = 0; i < 50; ++i) {
    const int wide = Call(CScr_RandomIntRange, {-2000000000, 2000000000}).i;
    EXPECT_TRUE(wide >= -2000000000 && wide < 2000000000) << wide;
  }
  // Unlike the int range, equal float ends are allowed and give that value. Only a maximum below
  // the minimum is refused.
  EXPECT_FLOAT_EQ(Call(CScr_RandomFloatRange, {2.0f, 2.0f}).f, 2.0f);
  EXPECT_EQ(Call(CScr_RandomFloatRange, {3.0f, 2.0f}).error, "Scr_RandomFloatRange range must be positive float.\n");
}

// The range runs from just above -180 up to 180 itself: 540 - 360 gives 180, and 181 - 360 gives
// -179. The absolute form then drops the sign, so 270 becomes -90 and ends as 90.
TEST_F(ClientScriptBuiltins, AnglesClampIntoTheirRanges) {
  const struct {
    scr_function_t fn;
    float in, out;
  } cases[] = {{CScr_AngleClamp180, 540, 180},   {CScr_AngleClamp180, -90, -90},   {CScr_AngleClamp180, 181, -179},
               {CScr_AbsAngleClamp180, 270, 90}, {CScr_AbsAngleClamp180, -90, 90}, {CScr_AbsAngleClamp180, 180, 180}};
  for (const auto &c : cases) EXPECT_NEAR(Call(c.fn, {c.in}).f, c.out, 1e-3) << c.in;
}

TEST_F(ClientScriptBuiltins, IntTruncatesAndReadsTextAndRefusesOtherTypes) {
  // Cuts toward zero, not down: -2.7 gives -2 where rounding down would give -3.
  EXPECT_EQ(Call(CScr_Int, {-2.7f}).i, -2);
  EXPECT_EQ(Call(CScr_Int, {2.7f}).i, 2);
  // Text is read as far as its leading digits go; what follows them is no error.
  EXPECT_EQ(Call(CScr_Int, {std::string("12ab")}).i, 12);
  EXPECT_EQ(Call(CScr_Int, {7}).i, 7);
  EXPECT_EQ(Call(CScr_Int, {vec_t{1, 2, 3}}).error, "cannot cast vector to int");
}

TEST_F(ClientScriptBuiltins, TextsSplitAndCut) {
  // Each space ends a piece, so two in a row leave an empty one between them.
  EXPECT_EQ(Call(CScr_SplitArgs, {std::string("a  b")}).array, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Call(CScr_SplitArgs, {std::string("one")}).array, (std::vector<std::string>{"one"}));
  // The end index is left out of the piece: 2 to 4 of "abcdef" is "cd". A missing end or one past
  // the text means up to its end, while a negative start or one at or past the length gives an
  // empty text, without an error.
  const struct {
    std::vector<param_t> params;
    const char *out;
  } cases[] = {{{std::string("abcdef"), 2, 4}, "cd"}, {{std::string("abcdef"), 2}, "cdef"},
               {{std::string("abcdef"), 4, 40}, "ef"}, {{std::string("abcdef"), -1, 3}, ""},
               {{std::string("abcdef"), 6}, ""},       {{std::string("abcdef"), 60, 70}, ""}};
  for (const auto &c : cases) {
    const call_result_t r = Call(CScr_GetSubStr, c.params);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.s, c.out);
  }
}

TEST_F(ClientScriptBuiltins, VectorsAndDefinednessFollowTheirRules) {
  const call_result_t zero = Call(CScr_VectorNormalize, {vec_t{0, 0, 0}});
  EXPECT_EQ(zero.error, "");
  // A division by the zero length would give NaN, which equals nothing, so this comparison would
  // fail.
  EXPECT_EQ(zero.v[0] + zero.v[1] + zero.v[2], 0.0f);
  EXPECT_EQ(Call(CScr_VectorNormalize, {vec_t{0, 0, 0}, vec_t{1, 0, 0}}).error, "wrong number of arguments to vectornormalize!");
  // The length of (0, 3, 4) is 5, so the last component becomes 4 / 5.
  EXPECT_NEAR(Call(CScr_VectorNormalize, {vec_t{0, 3, 4}}).v[2], 0.8f, 1e-6);
  // The first two points are the line. When they are the same there is no direction to project on,
  // so the call is refused.
  EXPECT_EQ(Call(CScr_VectorFromLineToPoint, {vec_t{1, 1, 1}, vec_t{1, 1, 1}, vec_t{0, 0, 0}}).error,
            "The two points on the line must be different from each other");
  EXPECT_EQ(Call(CScr_IsDefined, {1}).i, 1);
  // A struct is defined.
  const int top = Scr_StackDepth(kClient);
  // Param_t has no struct, so this call is made by hand. Once the object is pushed, the reference
  // from its allocation is given back and the stack alone holds it until the pop.
  const unsigned int id = Scr_AllocStruct(kClient);
  Scr_PushObject(kClient, id);
  Scr_RemoveRefToObject(kClient, id);
  char error[256];
  ASSERT_EQ(Scr_CallBuiltin(kClient, CScr_IsDefined, nullptr, scr_entref_t{}, 1, error, sizeof(error)), 1);
  EXPECT_EQ(Scr_StackTop(kClient)->u.intValue, 1);
  while (Scr_StackDepth(kClient) > top) Scr_PopValue(kClient);
  // An entity that was removed is not.
  const unsigned int entity = Scr_GetEntityObjectId(20, kClient, CLASS_NUM_ENTITY, 0);
  // The extra reference keeps the object alive while its entity is freed, so that the id can still
  // be pushed. It is given back once the stack holds one.
  Scr_AddRefToObject(kClient, entity);
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kClient, 20);
  Scr_PushObject(kClient, entity);
  Scr_RemoveRefToObject(kClient, entity);
  ASSERT_EQ(Scr_CallBuiltin(kClient, CScr_IsDefined, nullptr, scr_entref_t{}, 1, error, sizeof(error)), 1);
  EXPECT_EQ(Scr_StackTop(kClient)->u.intValue, 0);
  while (Scr_StackDepth(kClient) > top) Scr_PopValue(kClient);

}

TEST_F(ClientScriptBuiltins, DvarsReadAsTextAndSetdvarboolCreatesMissingOnes) {
  // A dvar that does not exist reads as 0 or as empty text. The name must therefore be one that
  // nothing registers.
  EXPECT_EQ(Call(CScr_GetDvarInt, {std::string("cg_nosuchdvar_for_scripts")}).i, 0);
  EXPECT_EQ(Call(CScr_GetDvar, {std::string("cg_nosuchdvar_for_scripts")}).s, "");
  EXPECT_EQ(Call(CScr_SetDvarBool, {std::string("cg_scriptmadedvar"), 5}).error, "");
  const dvar_t *made = Dvar_FindVar("cg_scriptmadedvar");
  ASSERT_NE(made, nullptr);
  // Any number other than 0 is stored as "1". The value is read as text, since the script made the
  // dvar and no code registered it with a type.
  EXPECT_STREQ(made->current.string, "1");
  EXPECT_EQ(made->flags & DVAR_EXTERNAL, DVAR_EXTERNAL);
  EXPECT_EQ(Call(CScr_GetDvarInt, {std::string("cg_scriptmadedvar")}).i, 1);
}

TEST_F(ClientScriptBuiltins, TheLocalPlayerNeedsANextSnapshot) {
  // This is the question a script can ask safely at any time: it answers 0 where the two calls
  // below stop with an error.
  EXPECT_EQ(Call(CScr_ClientHasSnapshot, {0}).i, 0);
  EXPECT_EQ(Call(CScr_GetLocalClientEyePos, {0}).error, "getlocalclienteyepos: the client has no snapshot yet");
  EXPECT_EQ(Call(CScr_GetLocalClientAngles, {0}).error, "getlocalclientangles: the client has no snapshot yet");
}

TEST_F(ClientScriptBuiltins, FakeEntitiesTakeTheLowestFreeSlotAndRefuseSlotsOutsideThePool) {
  // Fills the whole pool, so each spawn must give the next number. The spawn after the last one
  // answers -1, with no error.
  for (int i = 0; i < CG_CLIENT_SIDE_ENTITIES; ++i) ASSERT_EQ(Call(CScr_SpawnFakeEnt, {0}).i, i);
  EXPECT_EQ(Call(CScr_SpawnFakeEnt, {0}).i, -1);
  EXPECT_EQ(Call(CScr_DeleteFakeEnt, {0, 7}).error, "");
  // Slot 7 is the only free one, so it must be the one given out again.
  EXPECT_EQ(Call(CScr_SpawnFakeEnt, {0}).i, 7);
  // A client-side entity is numbered after the ordinary ones: slot 7 is entity 1031, as slot 0 is
  // 1024.
  EXPECT_EQ(cg_clientSideEntities[0][7].cent.nextState.number, CG_FIRST_CLIENT_SIDE_ENTITY + 7);
  EXPECT_EQ(Call(CScr_SetFakeEntOrg, {0, 3, vec_t{1, 2, 3}}).error, "");
  EXPECT_EQ(cg_clientSideEntities[0][3].cent.pose.origin[2], 3.0f);
  // One below the pool, the first one past its end, and one far outside. Each call that takes a
  // slot has to refuse them before it touches the array.
  for (int slot : {-1, 512, 100000}) {
    EXPECT_EQ(Call(CScr_DeleteFakeEnt, {0, slot}).error, "client-side entity slot " + std::to_string(slot) + " is not in 0 to 511");
    EXPECT_NE(Call(CScr_SetFakeEntOrg, {0, slot, vec_t{0, 0, 0}}).error, "");
    EXPECT_NE(Call(CScr_PlayLoopSound, {0, slot, std::string("demo_hum")}).error, "");
  }
  EXPECT_EQ(Call(CScr_SpawnFakeEnt, {3}).error, "local client 3 does not exist");
}

TEST_F(ClientScriptBuiltins, EffectsCheckTheirIndexDirectionsAndRepeat) {
  // The expected text is compared whole, so a case also fixes which check speaks first: a zero up
  // vector is reported as such, not as two vectors in the same direction.
  const struct {
    scr_function_t fn;
    std::vector<param_t> params;
    std::string error;
  } cases[] = {
      {CScr_PlayFx, {0, 0, vec_t{0, 0, 0}}, "CScr_PlayFX: invalid effect id 0"},
      {CScr_PlayFx, {0, 196, vec_t{0, 0, 0}}, "CScr_PlayFX: invalid effect id 196"},
      {CScr_PlayFx, {0, 5}, "Incorrect number of parameters"},
      {CScr_PlayFx, {0, 5, vec_t{0, 0, 0}, vec_t{0, 0, 1}, vec_t{0, 0, 1}},
       "forward and up vectors are the same direction or exact opposite directions (effect = not successfully loaded)\n"},
      {CScr_PlayFx, {0, 5, vec_t{0, 0, 0}, vec_t{1, 0, 0}, vec_t{0, 0, 0}},
       "playFx called with (0 0 0) up direction (effect = not successfully loaded)\n"},
      {CScr_PlayFx, {0, 5, vec_t{0, 0, 0}, vec_t{0, 0, 0}},
       "playFx called with (0 0 0) forward direction (effect = not successfully loaded)\n"},
      {CScr_PlayFx, {0, 5, vec_t{0, 0, 0}, vec_t{1, 0, 0}, vec_t{0, 0, 1}}, ""},
      {CScr_PlayLoopedFx, {0, 1, 5, 0.0004f, vec_t{0, 0, 0}},
       "playLoopedFx called with repeat < 0.001 seconds (effect = not successfully loaded)\n"},
      {CScr_PlayLoopedFx, {0, 1, 300, 1.0f, vec_t{0, 0, 0}}, "CScr_PlayFX: invalid effect id 300"},
      {CScr_PlayLoopedFx, {0, 1, 5, 2.0f, vec_t{4, 5, 6}}, ""},
      {CScr_LoadFx, {std::string("fx/smoke")}, "effect name should start after the 'fx' folder."},
  };
  for (const auto &c : cases) EXPECT_EQ(Call(c.fn, c.params).error, c.error) << c.error;
  // The looped effect's second parameter is its slot, here 1. The last case in the table is
  // accepted and fills it: 2.0 seconds are stored as a period of 2000 ms.
  const centity_t &looped = cg_clientSideEntities[0][1].cent;
  EXPECT_EQ(looped.nextState.eType, 9);
  EXPECT_EQ(looped.nextState.lerp.u.loopFx.period, 2000);
  // A repeat past about 11 days is held there, so that the clock plus it stays in range.
  EXPECT_EQ(Call(CScr_PlayLoopedFx, {0, 1, 5, 1e10f, vec_t{4, 5, 6}}).error, "");
  // 1e10 seconds would be 1e13 ms, far more than an int holds.
  EXPECT_EQ(looped.nextState.lerp.u.loopFx.period, 1000000000);
  // With effects off nothing is spawned.
  const dvar_t *enable = Dvar_FindVar("fx_enable");
  // Registered here when nothing has done so yet, so that the test does not depend on the effects
  // system having started.
  if (!enable) enable = Dvar_RegisterBool("fx_enable", true, DVAR_NOFLAG, "Enable effects");
  Dvar_SetBool(enable, false);
  EXPECT_EQ(Call(CScr_SpawnFx, {0, 5, vec_t{0, 0, 0}, 0.0f}).i, 0);
  // Switched on again for the second half, and left on for the tests that follow.
  Dvar_SetBool(enable, true);
  EXPECT_GT(Call(CScr_SpawnFx, {0, 5, vec_t{0, 0, 0}, 0.0f}).i, 0);
}

TEST_F(ClientScriptBuiltins, TracersFollowTheChanceUnlessForced) {
  const dvar_t *chance = Dvar_FindVar("cg_tracerchance");
  if (!chance) chance = Dvar_RegisterFloat("cg_tracerchance", 0.2f, 0.0f, 1.0f, DVAR_NOFLAG, "Tracer chance");
  Dvar_SetFloat(chance, 0.0f);
  // The log is emptied after the setup, so that it counts only the tracers of the calls below.
  CG_InitLocalEntities(0);
  cg_scriptFxLog.clear();
  // With a chance of 0 none of the twenty may appear. The third parameter then forces one past the
  // chance.
  for (int i = 0; i < 20; ++i) Call(CScr_BulletTracer, {vec_t{0, 0, 0}, vec_t{1, 0, 0}});
  EXPECT_TRUE(cg_scriptFxLog.empty());
  Call(CScr_BulletTracer, {vec_t{0, 0, 0}, vec_t{1, 0, 0}, 1});
  EXPECT_EQ(cg_scriptFxLog.size(), 1u);
}

// The client game's clock follows the server's, which may jump across the whole int range between
// a sound's start and the question: its playback time is held at the range's ends.
TEST_F(ClientScriptBuiltins, PlaybackTimesAcrossAClockJumpAreHeld) {
  // The clock is a global the fixture does not reset, so it is put back at the end.
  const int saved = cgArray[0].time;
  struct Case {
    // In the second case the true difference is 4294967290 and in the third -4294967295. Neither
    // fits an int, so they are held at INT_MAX and INT_MIN instead of wrapping to a small number.
    int start, now, ms;
  } cases[] = {{1000, 1250, 250}, {INT_MIN + 5, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, INT_MIN}, {-10, 10, 20}};
  int handle = 780;
  for (const Case &c : cases) {
    cgArray[0].time = c.start;
    // Noting a channel records the clock as its start, so the clock is set first. Each case takes
    // a new handle and so cannot find an earlier case's start.
    CG_ScriptNoteChannel(++handle, -1);
    cgArray[0].time = c.now;
    EXPECT_EQ(Call(CScr_GetPlaybackTime, {handle}).i, c.ms) << c.start << " to " << c.now;
  }
  cgArray[0].time = saved;
}

TEST_F(ClientScriptBuiltins, SoundControlsClampAndLoopFadesAreChecked) {
  // The volume and pitch calls below act on a noted channel, so handle 77 is made known first.
  CG_ScriptNoteChannel(77, -1);
  EXPECT_EQ(Call(CScr_SetSoundVolume, {77, 1.5f}).error, "");
  // Volume is held at 1 at most, and pitch between 0.1 and 2, without an error to the script.
  EXPECT_EQ(CG_ScriptFindChannel(77)->volume, 1.0f);
  EXPECT_EQ(Call(CScr_SetSoundPitch, {77, 0.05f}).error, "");
  EXPECT_FLOAT_EQ(CG_ScriptFindChannel(77)->pitch, 0.1f);
  Call(CScr_SetSoundPitch, {77, 3.0f});
  EXPECT_FLOAT_EQ(CG_ScriptFindChannel(77)->pitch, 2.0f);
  // With a rate only the target moves.
  Call(CScr_SetSoundVolumeRate, {77, 0.5f});
  Call(CScr_SetSoundVolume, {77, 0.25f});
  // The current volume stays at 1 and is left to approach the new target at the rate set above.
  EXPECT_EQ(CG_ScriptFindChannel(77)->volume, 1.0f);
  EXPECT_EQ(CG_ScriptFindChannel(77)->targetVolume, 0.25f);
  EXPECT_FLOAT_EQ(Call(CScr_GetSoundVolume, {12345}).f, 0.0f);
  EXPECT_EQ(Call(CScr_SetSoundVolume, {77}).error, "setsoundvolume takes two parameters.");
  EXPECT_EQ(Call(CScr_SetBusFadeTime, {0.0f}).error, "");
  // A fade time of 0 is kept as rate 0 instead of dividing by it. Otherwise the rate is one over
  // the time: 0.5 seconds give 2.
  for (float rate : cg_scriptBusFadeRates) EXPECT_EQ(rate, 0.0f);
  Call(CScr_SetBusFadeTime, {0.5f});
  EXPECT_EQ(cg_scriptBusFadeRates[0], 2.0f);
  EXPECT_EQ(Call(CScr_GetBusName, {1000}).s, "");
  EXPECT_EQ(Call(CScr_GetBusName, {-1}).s, "");
  EXPECT_EQ(Call(CScr_PlayLoopSound, {0, 4, std::string("demo_hum"), 40.0f}).error,
            "playloopsound: invalid fade value 40.000000. it must be between 0 and 32 seconds.");
  // NaN is neither below 0 nor above 32, so two such comparisons would let it through. It must be
  // refused as not lying within the range.
  EXPECT_EQ(Call(CScr_PlayLoopSound, {0, 4, std::string("demo_hum"), std::numeric_limits<float>::quiet_NaN()}).error,
            "playloopsound: invalid fade value nan. it must be between 0 and 32 seconds.");
  EXPECT_EQ(Call(CScr_StopLoopSound, {0, 4, 2.0f}).error, "");
  // The upper 16 bits hold the fade in ms as a signed number, negative for a stop: 2 seconds are
  // -2000. The limit of 32 seconds keeps it within 16 bits, as 32000 is below 32767.
  EXPECT_EQ(static_cast<int16_t>(cg_clientSideEntities[0][4].cent.nextState.loopSound >> 16), -2000);
  EXPECT_EQ(Call(CScr_SetReverb, {std::string("bad_priority"), std::string("room")}).error,
            "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n");
  EXPECT_EQ(Call(CScr_SetReverb, {std::string("snd_enveffectsprio_level"), std::string("room")}).error, "");
}

// A client script's names may be of any length: each call's log line holds the whole name, where
// the formatting buffer overran and dropped the connection.
TEST_F(ClientScriptBuiltins, SoundLogLinesHoldALongNameWhole) {
  // Longer than a 1024-byte buffer, so a line formatted into one could not hold it.
  const std::string name(1100, 'a');
  const vec_t origin{1, 2, 3};
  const struct {
    const char *line;
    // Kept as a function so that the call runs inside the loop, after the log was cleared and with
    // the trace naming its case.
    std::function<call_result_t()> call;
  } cases[] = {
      {"playsound ",
       [&] {
         return Call(CScr_PlaySound, {0, name, origin});
       }},
      {"playsound ",
       [&] {
         return CallMethod(CScrMethod_PlaySound, 0, {0, name, origin});
       }},
      {"playlocalsound ",
       [&] {
         return Call(CScr_PlayLocalSound, {0, name});
       }},
      {"stoplocalsound ",
       [&] {
         return Call(CScr_StopLocalSound, {0, name});
       }},
      {"playloopsound ",
       [&] {
         return Call(CScr_PlayLoopSound, {0, 4, name});
       }},
      {"setreverb 1 ",
       [&] {
         return Call(CScr_SetReverb, {std::string("snd_enveffectsprio_level"), name});
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    cg_scriptSoundLog.clear();
    EXPECT_EQ(c.call().error, "");
    ASSERT_FALSE(cg_scriptSoundLog.empty());
    // Only the start of the line is compared, since a call may log more after the name, such as
    // the origin.
    EXPECT_EQ(cg_scriptSoundLog.back().substr(0, strlen(c.line) + name.size()), c.line + name);
  }
}

TEST_F(ClientScriptBuiltins, EntitiesAreFoundInNumberOrderAndByTheirStringKey) {
  // Entities carry the id of an interned string, so the name has to be interned in the same
  // instance the built-in searches.
  const scr_string_t shared = Scr_InternString("pair", kClient, 0);
  // The higher number is set up first, so that the expected order can only come from the numbers.
  for (int n : {9, 3}) {
    cg_entitiesArray[0][n].flags |= CENT_VALID;
    cg_entitiesArray[0][n].nextState.number = n;
  }
  cg_entitiesArray[0][3].nextState.targetname = shared;
  ASSERT_EQ(Call(CScr_SpawnFakeEnt, {0}).i, 0);
  // The client-side entity shares the name with entity 3. The search must cover both arrays, and
  // it lists the client-side one, 1024, after the ordinary ones.
  cg_clientSideEntities[0][0].cent.nextState.targetname = shared;
  EXPECT_EQ(Call(CScr_GetEntArray, {0}).array, (std::vector<std::string>{"ent3", "ent9", "ent1024"}));
  EXPECT_EQ(Call(CScr_GetEntArray, {0, std::string("pair"), std::string("targetname")}).array,
            (std::vector<std::string>{"ent3", "ent1024"}));
  // A name that was never interned cannot belong to an entity, so the answer is an empty array and
  // no error.
  EXPECT_TRUE(Call(CScr_GetEntArray, {0, std::string("never_interned_name"), std::string("targetname")}).array.empty());
  EXPECT_EQ(Call(CScr_GetEnt, {0, std::string("pair"), std::string("targetname")}).error,
            "getent used with more than one entity");
  // Origin is a field of entities but holds a vector, so it is refused with another error than a
  // key that does not exist.
  EXPECT_EQ(Call(CScr_GetEnt, {0, std::string("pair"), std::string("origin")}).error, "key is not internally a string");
  EXPECT_EQ(Call(CScr_GetEnt, {0, std::string("pair")}).error, "illegal call to getent()\n");
  EXPECT_EQ(Call(CScr_GetEntArray, {0, std::string("pair"), std::string("nosuchkey")}).error,
            "key 'nosuchkey' does not internally belong to entities");
  // A long key is cut to the error's room instead of overrunning a formatting buffer.
  const std::string longKey(1100, 'k');
  EXPECT_EQ(Call(CScr_GetEntArray, {0, std::string("pair"), longKey}).error,
            ("key '" + longKey + "' does not internally belong to entities").substr(0, 1023));
  // Entity 4 was never marked valid, so its number is refused, while entity 9 was marked above.
  EXPECT_EQ(Call(CScr_GetEntNum, {0, 4}).error, "GetEntNum used on nonexistant ent.");
  EXPECT_EQ(Call(CScr_GetEntNum, {0, 9}).error, "");
}

TEST_F(ClientScriptBuiltins, IsAliveAcceptsActorsAndVehiclesOnly) {
  // Type 1 stands for an entity of the wrong kind here and type 14 for a vehicle. The same two
  // entities serve the wheel checks below.
  cg_entitiesArray[0][2].nextState.eType = 1;
  cg_entitiesArray[0][4].nextState.eType = 14;
  EXPECT_EQ(Call(CScr_IsAlive, {ent_t{2}}).error, "IsAlive called on the wrong kind of entity");
  EXPECT_EQ(Call(CScr_IsAlive, {ent_t{4}}).i, 1);
  EXPECT_EQ(Call(CScr_IsAlive, {7}).error, "IsAlive param isn't an entity.");
  // A vehicle's wheel without a surface is "none"; a bad wheel name is an error.
  static const char *const kWheels[CG_WHEEL_NAMES] = {"front_left",  "front_right", "back_left",
                                                      "back_right",  "middle_left", "middle_right"};
  // A wheel name is matched by its string id, and its place in this list is the wheel's index, so
  // the order must stay as it is.
  for (int i = 0; i < CG_WHEEL_NAMES; ++i) cg_scriptNames.wheels[i] = Scr_InternString(kWheels[i], kClient, 0);
  EXPECT_EQ(CallMethod(CScrMethod_GetWheelSurface, 4, {std::string("front_right")}).s, "none");
  EXPECT_NE(CallMethod(CScrMethod_GetWheelSurface, 4, {std::string("top")}).error.find("Bad wheel name."), std::string::npos);
  EXPECT_EQ(CallMethod(CScrMethod_GetWheelSurface, 2, {std::string("front_right")}).error,
            "GetWheelSurface not called on a vehicle.");
  // The ids belong to this test's instance, whose strings are set up anew for the next test, so
  // they must not stay behind.
  cg_scriptNames = cg_script_names_t{};
}

TEST_F(ClientScriptBuiltins, AClientVehicleGivesItsSpeedAndWheelSurfaces) {
  static const char *const kWheels[CG_WHEEL_NAMES] = {"front_left",  "front_right", "back_left",
                                                      "back_right",  "middle_left", "middle_right"};
  for (int i = 0; i < CG_WHEEL_NAMES; ++i) cg_scriptNames.wheels[i] = Scr_InternString(kWheels[i], kClient, 0);
  centity_t &car = cg_entitiesArray[0][4];
  car.nextState.number = 4;
  car.nextState.eType = 14;
  // A delta of (0, 3, 4) has a length of 5, the speed expected below.
  Vec3Set(car.currentState.lerp.pos.trDelta, 0, 3, 4);
  // Without a client vehicle the trajectory's delta gives the speed.
  EXPECT_FLOAT_EQ(CallMethod(CScrMethod_GetSpeed, 4, {}).f, 5.0f);
  cg_client_vehicle_t physics{};
  // Wheels 1 and 4 are left at 0, which reads as "none". Surfaces 31 and -1 lie outside the names
  // and read as "default", while 30 still has a name of its own.
  physics.wheelSurfType[0] = 13;
  physics.wheelSurfType[2] = 31;
  physics.wheelSurfType[3] = -1;
  physics.wheelSurfType[5] = 30;
  // The pointer is kept, not a copy: the loop below changes the speed in place and expects the
  // next call to see it.
  CG_SetClientVehicle(0, 4, &physics);
  // The speed is given without its sign, and anything under 2 counts as standing still: -1.9 gives
  // 0 while 2.0 stays 2.
  struct SpeedCase {
    float speed, result;
  } speeds[] = {{250.0f, 250.0f}, {-120.0f, 120.0f}, {1.9f, 0.0f}, {-1.9f, 0.0f}, {2.0f, 2.0f}};
  for (const SpeedCase &c : speeds) {
    physics.speed = c.speed;
    EXPECT_FLOAT_EQ(CallMethod(CScrMethod_GetSpeed, 4, {}).f, c.result) << c.speed;
  }
  struct WheelCase {
    const char *wheel, *surface;
  } wheels[] = {{"front_left", cg_surfaceNames[13]}, {"front_right", "none"}, {"back_left", "default"},
                {"back_right", "default"},           {"middle_right", cg_surfaceNames[30]}};
  for (const WheelCase &c : wheels) EXPECT_EQ(CallMethod(CScrMethod_GetWheelSurface, 4, {std::string(c.wheel)}).s, c.surface) << c.wheel;
  // The vehicle is a local of this test, so its pointer must be taken back before it goes out of
  // scope.
  CG_SetClientVehicle(0, 4, nullptr);
  cg_scriptNames = cg_script_names_t{};
}

TEST_F(ClientScriptBuiltins, Print3dAndLineFillTheClientDebugListsWhileTheRendererRuns) {
  // The debug lists take entries only while the renderer counts as started; the end of the test
  // checks the opposite.
  CL_SetRendererStarted(true);
  ASSERT_EQ(Call(CScr_Print3d, {vec_t{1, 2, 3}, std::string("here")}).error, "");
  ASSERT_EQ(Call(CScr_Print3d, {vec_t{4, 5, 6}, std::string("there"), vec_t{1, 0, 0}, 0.5f, 2.0f, 7}).error, "");
  ASSERT_EQ(Call(CScr_Line, {vec_t{0, 0, 0}, vec_t{10, 0, 0}}).error, "");
  ASSERT_EQ(Call(CScr_Line, {vec_t{0, 0, 0}, vec_t{0, 10, 0}, vec_t{0, 1, 0}, 0.25f, 1, 30}).error, "");
  ASSERT_EQ(clDebug.clStrings.num, 2);
  // The short form fills in the rest: opaque white, scale 1 and a duration of 1.
  const debug_string_t &plain = clDebug.clStrings.strings[0];
  EXPECT_EQ(std::string(plain.text), "here");
  EXPECT_FLOAT_EQ(plain.origin[2], 3.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(plain.color[i], 1.0f);
  EXPECT_FLOAT_EQ(plain.scale, 1.0f);
  EXPECT_EQ(plain.duration, 1);
  const debug_string_t &full = clDebug.clStrings.strings[1];
  EXPECT_FLOAT_EQ(full.color[0], 1.0f);
  EXPECT_FLOAT_EQ(full.color[1], 0.0f);
  // The alpha is a parameter of its own after the colour and lands in the fourth component.
  EXPECT_FLOAT_EQ(full.color[3], 0.5f);
  EXPECT_FLOAT_EQ(full.scale, 2.0f);
  EXPECT_EQ(full.duration, 7);
  ASSERT_EQ(clDebug.clLines.num, 2);
  const debug_line_t &line = clDebug.clLines.lines[0];
  EXPECT_FLOAT_EQ(line.end[0], 10.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(line.color[i], 1.0f);
  EXPECT_EQ(line.depthTest, 0);
  // A line without a duration gets 0, where a text gets 1.
  EXPECT_EQ(line.duration, 0);
  const debug_line_t &green = clDebug.clLines.lines[1];
  EXPECT_FLOAT_EQ(green.color[1], 1.0f);
  EXPECT_FLOAT_EQ(green.color[3], 0.25f);
  EXPECT_EQ(green.depthTest, 1);
  EXPECT_EQ(green.duration, 30);
  // Wrong counts are errors; without the renderer nothing is kept.
  EXPECT_EQ(Call(CScr_Print3d, {vec_t{1, 2, 3}}).error, "illegal call to print3d()");
  EXPECT_EQ(Call(CScr_Line, {vec_t{1, 2, 3}}).error, "illegal call to line()");
  CL_SetRendererStarted(false);
  ASSERT_EQ(Call(CScr_Print3d, {vec_t{1, 2, 3}, std::string("gone")}).error, "");
  ASSERT_EQ(Call(CScr_Line, {vec_t{0, 0, 0}, vec_t{10, 0, 0}}).error, "");
  // The calls above gave no error, yet the counts stay at the two entries from before.
  EXPECT_EQ(clDebug.clStrings.num, 2);
  EXPECT_EQ(clDebug.clLines.num, 2);
  CL_ShutdownDebugData();
}

TEST_F(ClientScriptBuiltins, LightsKeepToWhatTheMapCompiled) {
  com_primary_light_t lights[3] = {};
  lights[2].radius = 300.0f;
  lights[2].colour[0] = 0.5f;
  lights[2].colour[1] = 0.25f;
  // The cone is stored as the cosine of half its angle: 60 degrees give cos 30, about 0.866, and
  // the inner 30 give cos 15, about 0.966. The narrower cone has the larger cosine.
  lights[2].outerCos = cosf(0.5f * 60.0f * 0.017453292f);
  lights[2].innerCos = cosf(0.5f * 30.0f * 0.017453292f);
  lights[2].direction[2] = -1.0f;
  // The map's globals are pointed at a local array for this test, so the copy must be put back
  // before the array is gone.
  const com_map_t saved = comWorld;
  comWorld.primaryLightCount = 3;
  comWorld.primaryLights = lights;
  cg_entitiesArray[0][6].nextState.number = 6;
  // The entity is not a light until makelight gives it type 10, so the light calls before that are
  // refused.
  EXPECT_EQ(CallMethod(CScrMethod_GetLightRadius, 6, {}).error, "Function can only be called on a 'light' entity");
  EXPECT_EQ(CallMethod(CScrMethod_GetLightColor, 6, {}).error, "Function can only be called on a 'light' entity.");
  // The map has three lights, so only an index below 3 can be accepted.
  EXPECT_EQ(CallMethod(CScrMethod_MakeLight, 6, {5}).error, "makelight: 5 names no primary light of the map");
  EXPECT_EQ(CallMethod(CScrMethod_MakeLight, 6, {2}).error, "");
  EXPECT_EQ(cg_entitiesArray[0][6].nextState.eType, 10);
  EXPECT_FLOAT_EQ(CallMethod(CScrMethod_GetLightIntensity, 6, {}).f, 0.5f);
  // The intensity is the largest component, 0.5, and the colour is what remains after dividing by
  // it: 0.25 / 0.5 gives 0.5 for green.
  EXPECT_NEAR(CallMethod(CScrMethod_GetLightColor, 6, {}).v[1], 0.5f, 0.01f);
  // A script may shrink a light but not widen it past what the map was compiled with, here a
  // radius of 300.
  EXPECT_EQ(CallMethod(CScrMethod_SetLightRadius, 6, {301.0f}).error, "radius must be less than the bsp radius (300)");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightRadius, 6, {-5.0f}).error, "radius must be >= 0");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightRadius, 6, {100.0f}).error, "");
  EXPECT_FLOAT_EQ(CallMethod(CScrMethod_GetLightRadius, 6, {}).f, 100.0f);
  // Three limits in turn: 120.001 breaks the fixed range, 90 lies within it but beyond the
  // compiled 60, and an inner cone of 70 exceeds its outer one of 60.
  EXPECT_EQ(CallMethod(CScrMethod_SetLightFovRange, 6, {120.001f}).error, "outer fov must be in the range of 1 to 120");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightFovRange, 6, {90.0f}).error,
            "outer fov cannot be larger than the fov when the map was compiled");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightFovRange, 6, {60.0f, 70.0f}).error,
            "inner fov must be in the range of 0 to outer fov");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightFovRange, 6, {50.0f, 20.0f}).error, "");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightExponent, 6, {101}).error, "exponent must be in the range from 0 to 100");
  EXPECT_EQ(CallMethod(CScrMethod_SetLightIntensity, 6, {-1.0f}).error, "intensity must be >= 0");
  comWorld = saved;
}

}  // namespace
