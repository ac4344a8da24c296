// Animation trees of scripts: "#using_animtree" and animation references compiled into placeholder
// chains, tree files parsed, pruned and built into lists, and every placeholder patched with the
// tree and entry index.
#include <set>

#include "compiler_test_util.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/model_fixture.h"
#include "scr_shared.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

scr_function_t NoFunctions(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}
scr_method_t NoMethods(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

class AnimTreeFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    if (!Dvar_FindVar("developer")) Dvar_RegisterInt("developer", 0, 0, 2, 0, "Developer");
  }
  void SetUp() override {
    Dvar_SetBoolByName("useFastFile", false);
    for (scr_instance_t inst : {SCRIPTINSTANCE_SERVER, SCRIPTINSTANCE_CLIENT}) {
      ScrTestFreshInstance(inst);
      Scr_SetBuiltinLookups(inst, NoFunctions, NoMethods);
      scrDebugSwitches[inst] = {};
      scrDebugSwitches[inst].debugInfo = 1;
    }
    ScrTestSources().clear();
    XAnimInit();
    modelwriter::Anim stand;
    stand.frameCount = 4;
    modelwriter::Anim loop = stand;
    loop.looping = true;
    fixtures::WriteAnim("void_loop", loop);
    for (const char *name :
         {"void", "a", "b", "c", "d", "x", "y", "z", "walk", "run", "idle", "c1", "c2", "f1", "f2", "p1", "q"})
      fixtures::WriteAnim(name, stand);
    serverState = 0;
  }
  void TearDown() override {
    for (scr_instance_t inst : {SCRIPTINSTANCE_SERVER, SCRIPTINSTANCE_CLIENT}) {
      Scr_EndLoadAnimTrees(inst);
      Scr_SetBuiltinLookups(inst, nullptr, nullptr);
      scrDebugSwitches[inst] = {};
    }
    serverState = 0;
  }
  static void Tree(const std::string &name, const std::string &text) {
    vkfixture::WriteFile(fixtures::GamePath("animtrees/" + name + ".atr"), text);
  }
  // Compiles f() holding one statement per reference and builds the trees; "" or the error.
  std::string Build(const std::string &source, scr_instance_t inst = kInst, bool checksum = false) {
    compiled_ = ScrCompile(inst, source);
    if (!compiled_.ok) return "compile: " + compiled_.error;
    try {
      RecoveryPoint recovery;
      Scr_BuildAnimTrees(inst, 0, XModelHunkAlloc, checksum);
    } catch (const com_error_exception_t &) {
      std::string error = Scr_LastCompileErrorText();
      const char *message = Com_GetErrorMessage();
      if (message && (error.empty() || !strstr(message, "compile error"))) error = message;
      Com_ResetErrorState();
      return error;
    }
    return "";
  }
  // The patched operands of the PushAnimation opcodes, in code order.
  std::vector<uint32_t> Patched(scr_instance_t inst = kInst) const {
    const std::string code = ScrDisassemble(inst, Scr_CompileState(inst).code);
    std::vector<uint32_t> out;
    for (size_t at = code.find("PushAnimation "); at != std::string::npos; at = code.find("PushAnimation ", at + 1))
      out.push_back(static_cast<uint32_t>(std::stoul(code.substr(at + 14))));
    return out;
  }
  static std::string Refs(std::initializer_list<const char *> names, const char *tree = "t") {
    std::string s = std::string("#using_animtree( \"") + tree + "\" );\nf()\n{\n";
    for (const char *n : names) s += std::string("  v = %") + n + ";\n";
    return s + "}\n";
  }
  // The entry of a primitive by its record name, -1 when the list lacks it.
  static int EntryOf(const xanim_list_t *list, const char *name) {
    for (uint32_t i = 0; i < list->size; ++i)
      if (list->entries[i].primitive && list->entries[i].parts && !strcmp(list->entries[i].parts->name, name))
        return static_cast<int>(i);
    return -1;
  }

  fixtures::GameFiles files_;
  ScrCompileResult compiled_;
};

TEST_F(AnimTreeFiles, EveryParseErrorIsACompileErrorWithItsText) {
  const struct {
    const char *text, *error;
  } cases[] = {
      {"a\na\n", "duplicate animation"},
      {"a b\n", "FIXME: aliases not yet implemented"},
      {"a ;\n", "bad token"},
      {"a\n;\n", "bad token"},
      {"a : fast\n{\nb\n}\n", "unknown anim property"},
      {"a : loopsync\nb\n", "properties cannot be applied to primitive animations"},
      {"a\n{ b\n}\n", "token not allowed after '{'"},
      {"{\nb\n}\n", "no animation specified for this block"},
      {"a\n{\nb\n", "unexpected end of file"},
      {"a\n{\nb\n} c\n", "token not allowed after '}'"},
      {"a\n}\n", "bad token"},
  };
  for (const auto &c : cases) {
    Tree("t", c.text);
    EXPECT_EQ(Build(Refs({"a"})), c.error) << c.text;
  }
  // The report quotes the tree file's line.
  Tree("t", "a\nb\n  ;\n");
  std::string printed;
  {
    char buffer[4096];
    static std::string *sink;
    sink = &printed;
    Com_BeginRedirect(buffer, sizeof(buffer), [](char *b) { *sink += b; });
    Build(Refs({"a"}));
    Com_EndRedirect();
  }
  EXPECT_NE(printed.find("bad token"), std::string::npos) << printed;
  EXPECT_NE(printed.find("animtrees/t.atr"), std::string::npos) << printed;
  EXPECT_NE(printed.find("line 3"), std::string::npos) << printed;
  EXPECT_EQ(Build(Refs({"a"}, "missing")), "unknown anim tree 'missing'");
}

// Trees past the bounds a build can take are refused with an error, not built: more blocks nested
// than a native frame a level allows (a file of 200,000 would overflow the stack), and more entries
// than a list's 16-bit links can index (a kept block of 70 blocks of 1,000 animations: 70,072
// entries with the root).
TEST_F(AnimTreeFiles, TreesTooDeepOrTooLargeAreRefused) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; i++) text += "n" + std::to_string(i) + "\n{\n";
    text += "b\n";
    for (int i = 0; i < depth; i++) text += "}\n";
    return text;
  };
  Tree("t", nested(1000));
  EXPECT_EQ(Build(Refs({"n0"})), "");
  for (int depth : {1001, 200000}) {
    Tree("t", nested(depth));
    EXPECT_EQ(Build(Refs({"n0"})), "anim tree nested too deep") << depth;
  }
  // Names repeat in different blocks: only a referenced name must be unique in its tree.
  std::string wide = "big : forceload\n{\n";
  for (int block = 0; block < 70; block++) {
    wide += "b" + std::to_string(block) + "\n{\n";
    for (int i = 0; i < 1000; i++) wide += "w" + std::to_string(i) + "\n";
    wide += "}\n";
  }
  Tree("t", wide + "}\n");
  EXPECT_EQ(Build(Refs({"big"})), "too many animations in anim tree 't'");
}

TEST_F(AnimTreeFiles, SiblingsAreIndexedInReverseWithAdditiveBlocksLast) {
  Tree("t", "// layers\n"
            "a\n"
            "lay : additive\n"
            "{\n"
            "  x\n"
            "}\n"
            "b\n"
            "blend /* plain */\n"
            "{\n"
            "  y\n"
            "  z\n"
            "}\n");
  ASSERT_EQ(Build(Refs({"a", "b", "lay", "blend", "x", "y", "z", "a", "root"})), "");
  // root 0; its children from the last back: blend 1, b 2, a 3, then the additive lay 4; blend's
  // children z 5, y 6; lay's x 7.
  const uint32_t tree = 1u << 16;
  EXPECT_EQ(Patched(), (std::vector<uint32_t>{tree | 3, tree | 2, tree | 4, tree | 1, tree | 7, tree | 6, tree | 5,
                                              tree | 3, tree | 0}));
  const xanim_list_t *list = Scr_GetAnimTreeList(kInst, 0, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size, 8u);
  EXPECT_EQ(list->entries[0].blend.firstChild, 1);
  EXPECT_EQ(list->entries[0].numAnims, 4);
  EXPECT_EQ(list->entries[4].blend.flags & XANIM_FLAG_ADDITIVE, XANIM_FLAG_ADDITIVE);
  EXPECT_EQ(list->entries[1].blend.firstChild, 5);
  EXPECT_EQ(EntryOf(list, "z"), 5);
  EXPECT_EQ(Scr_FindAnimTreeList("t"), list);
  // #animtree is the tree's index.
  ScrCompileResult r = ScrCompile(kInst, "#using_animtree( \"u\" ); #using_animtree( \"t\" ); f() { v = #animtree; }");
  EXPECT_NE(r.code.find("PushByte 2"), std::string::npos) << r.code;
}

TEST_F(AnimTreeFiles, UnreferencedEntriesArePrunedUnlessCompleteOrForceloadKeepThem) {
  Tree("t", "walk\n"
            "run\n"
            "idle\n"
            "keepall : complete\n"
            "{\n"
            "  c1\n"
            "  c2\n"
            "}\n"
            "skipped : complete\n"
            "{\n"
            "  d\n"
            "}\n"
            "always : forceload\n"
            "{\n"
            "  f1\n"
            "  f2\n"
            "}\n"
            "looper : loopsync\n"
            "{\n"
            "  p1\n"
            "}\n"
            "plain\n"
            "{\n"
            "  q\n"
            "}\n");
  ASSERT_EQ(Build(Refs({"walk", "keepall", "looper"})), "");
  const xanim_list_t *list = Scr_GetAnimTreeList(kInst, 0, 1);
  ASSERT_TRUE(list);
  std::set<std::string> kept;
  for (uint32_t i = 0; i < list->size; ++i)
    if (list->entries[i].primitive) kept.insert(list->entries[i].parts->name);
  EXPECT_EQ(kept, (std::set<std::string>{"walk", "c1", "c2", "f1", "f2", "void_loop"}));
  // root, walk, keepall (2), always (2), looper (its pruned child gives way to "void_loop").
  EXPECT_EQ(list->size, 1u + 1 + 3 + 3 + 2);

  // Nothing referenced at all: the root and "void".
  Tree("v", "walk\nrun\n");
  ASSERT_EQ(Build("#using_animtree( \"v\" ); f() { v = #animtree; }"), "");
  list = Scr_GetAnimTreeList(kInst, 0, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size, 2u);
  EXPECT_STREQ(list->entries[1].parts->name, "void");

  // With com_animCheck every entry stays.
  animCheckSwitch = 1;
  ASSERT_EQ(Build(Refs({"walk"}, "v")), "");
  animCheckSwitch = 0;
  EXPECT_EQ(Scr_GetAnimTreeList(kInst, 0, 1)->size, 3u);
}

TEST_F(AnimTreeFiles, DuplicateAndUndefinedAnimationsAreErrors) {
  Tree("t", "a\nb\n{\n  a\n}\n");
  EXPECT_EQ(Build(Refs({"a", "b"})), "\x15"
                                     "duplicate animation 'a' in 'animtrees/t.atr'");
  Tree("t", "a\n");
  EXPECT_EQ(Build(Refs({"a", "nothere"})), "animation 'nothere' not defined in anim tree 't'");
  // A client script's tree is resolved from the client instance's registry the same way.
  EXPECT_EQ(Build(Refs({"a", "nothere"}), SCRIPTINSTANCE_CLIENT), "animation 'nothere' not defined in anim tree 't'");
  ASSERT_EQ(Build(Refs({"a", "a"}), SCRIPTINSTANCE_CLIENT), "");
  EXPECT_EQ(Patched(SCRIPTINSTANCE_CLIENT), (std::vector<uint32_t>{0x10001, 0x10001}));
}

TEST_F(AnimTreeFiles, TheLayoutChecksumGrowsOnlyWhileTheServerRunsAGame) {
  Tree("t", "a\nb\n{\n  c\n}\n");
  Scr_ResetAnimTreeChecksum(kInst);
  ASSERT_EQ(Build(Refs({"a", "b", "c"}), kInst, true), "");
  EXPECT_EQ(Scr_GetAnimTreeChecksum(kInst), 0u);
  serverState = 2;
  ASSERT_EQ(Build(Refs({"a", "b", "c"}), kInst, false), "");
  EXPECT_EQ(Scr_GetAnimTreeChecksum(kInst), 0u);
  ASSERT_EQ(Build(Refs({"a", "b", "c"}), kInst, true), "");
  // root: n 0, first child 1, 2 children, flags 0; b (blend) at 1: n 1, child 3, 1 child; c 3; a 2.
  uint32_t sum = 0;
  for (uint32_t v : {0u, 1u, 2u, 0u, 1u, 3u, 1u, 0u, 3u, 2u}) sum = sum * 31 + v;
  EXPECT_EQ(Scr_GetAnimTreeChecksum(kInst), sum);
}

TEST_F(AnimTreeFiles, PlaceholdersOutsideTheCodeAreRegisteredSlots) {
  Tree("multiplayer", "stand\nwalk\n");
  fixtures::WriteAnim("stand", modelwriter::Anim{});
  uint32_t slots[3] = {7, 7, 7};
  ScrCompile(kInst, Refs({"walk"}, "multiplayer"));
  Scr_AddMultiplayerAnimReference(&slots[0], "WALK", 0);
  Scr_AddMultiplayerAnimReference(&slots[1], "stand", 0);
  Scr_AddMultiplayerAnimReference(&slots[2], "walk", 0);
  Scr_PrecacheAnimTrees(0, XModelHunkAlloc, false);
  EXPECT_EQ(slots[0], 0x10001u);
  EXPECT_EQ(slots[1], 0x10002u);
  EXPECT_EQ(slots[2], 0x10001u);
  EXPECT_EQ(Patched(), (std::vector<uint32_t>{0x10001}));
}

}  // namespace
