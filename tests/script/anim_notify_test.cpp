// Notetrack notifies of the animation trees reaching script threads that wait on the entity: the
// watcher is assembled byte code, and the same thread compiled from script source.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler_test_util.h"

#include "database/database_public.h"
#include "fixtures/map_fixture.h"
#include "fixtures/model_fixture.h"
#include "gfx/gfx_public.h"
#include "scr_asm.h"
#include "scr_shared.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kEntity = 4;

// self waittill("walknote", note); record(note); forever.
constexpr const char *kWatcher = R"(
watch:
  CheckNoExtraArgs
  NewLocal note
again:
  PushString "walknote"
  PushSelf
  Waittill
  BindWaittillParam 0
  DropArgs
  PushLocal0
  CallBuiltin1 record
  Pop
  LoopBack again
  End
)";

// The same watcher as script source.
constexpr const char *kWatcherSource = R"(
watch()
{
  for ( ;; )
  {
    self waittill( "walknote", note );
    record( note );
  }
}
)";

std::vector<std::string> &Log() {
  static std::vector<std::string> log;
  return log;
}
DObj *g_obj;
std::string g_clearOn;
std::string g_freeOn;

// record(note): logs the note; on the chosen one it clears the walk at once or frees its node.
void Record() {
  const std::string note = Scr_GetDebugString(kInst, 0);
  Log().push_back(note);
  if (note == g_clearOn) XAnimClearTreeGoalWeights(1, g_obj, 0);
  xanim_tree_t *tree = g_obj->animTree;
  if (note == g_freeOn) XAnimFreeInfo(tree, XAnimFindInfo_r(tree, 1, tree->root));
}
scr_function_t LookupRecord(const char **name, int *developerOnly) {
  *developerOnly = 0;
  return !strcmp(*name, "record") ? &Record : nullptr;
}
scr_method_t NoMethods(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

// Loose animation files with fast files off, and a fresh server script instance. The parameter
// says whether the watcher is compiled from source (else assembled).
class TreeNotifies : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    if (!Dvar_FindVar("developer")) Dvar_RegisterInt("developer", 0, 0, 2, 0, "Developer");
  }
  void SetUp() override {
    Dvar_SetBoolByName("useFastFile", false);
    ScrTestFreshInstance(kInst);
    Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
    Scr_ClearBuiltins(kInst);
    Log().clear();
    g_clearOn.clear();
    g_freeOn.clear();
    const uint32_t watcher = LoadWatcher();
    XAnimInit();
    modelwriter::Anim stand;
    stand.frameCount = 4;
    fixtures::WriteAnim("void", stand);
    modelwriter::Anim walk;
    walk.frameCount = 10;
    walk.looping = true;
    walk.notetracks = {{"left", 2}, {"mid", 4}, {"right", 7}};
    fixtures::WriteAnim("walk", walk);
    XAnimFindData("walk", XModelHunkAlloc);
    list_ = XAnimCreateAnims("notes", 2, XModelHunkAlloc);
    XAnimBlend(list_, 0, "root", 1, 1, 0);
    XAnimCreate(list_, 1, "walk");
    tree_ = XAnimAllocTree(list_);
    DObjCreate(&obj_, tree_, nullptr, 0, kEntity + 1);
    g_obj = &obj_;
    Scr_GetEntityObjectId(kEntity, kInst, CLASS_NUM_ENTITY, 0);
    Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, kEntity, watcher, 0, 0));
    notify_ = Scr_InternString("walknote", kInst, 0);
    XAnimSetGoalWeight(1, &obj_, 1, 0, 1, notify_, 0, false);
    Scr_RemoveRefToString(notify_, kInst);
  }
  void TearDown() override {
    XAnimReleaseTree(tree_);
    DObjFree(&obj_);
    Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
  }
  // The watcher's code loaded as the program; its handle.
  uint32_t LoadWatcher() {
    if (!GetParam()) {
      asm_.AddFunction("record", Record);
      asm_.Load(kWatcher);
      return asm_.Handle("watch");
    }
    Scr_SetBuiltinLookups(kInst, LookupRecord, NoMethods);
    compiled_ = ScrCompile(kInst, kWatcherSource, {"watch"});
    EXPECT_TRUE(compiled_.ok) << compiled_.error;
    Scr_SetProgram(kInst, compiled_.bytes.data(), static_cast<uint32_t>(compiled_.bytes.size()));
    return static_cast<uint32_t>(compiled_.handles["watch"]);
  }
  float Freq() const { return list_->entries[1].parts->frequency; }

  fixtures::GameFiles files_;
  ScrAsm asm_{kInst};
  ScrCompileResult compiled_;
  xanim_list_t *list_ = nullptr;
  xanim_tree_t *tree_ = nullptr;
  DObj obj_{};
  uint16_t notify_ = 0;
};

TEST_P(TreeNotifies, WaitingThreadHearsEveryNotetrackInOrder) {
  XAnimSetTime(tree_, 1, 0.1f);
  XAnimUpdateTree(&obj_, 0.8f / Freq(), 1);
  // Due threads run between notifies: the thread is back in its waittill for the next one.
  EXPECT_EQ(Log(), (std::vector<std::string>{"left", "mid"}));
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(Log(), (std::vector<std::string>{"left", "mid", "right"}));
}

TEST_P(TreeNotifies, AdvanceToNotifyStopsAtEachNotetrack) {
  XAnimSetTime(tree_, 1, 0.1f);
  const float dt = 0.8f / Freq();
  XAnimUpdateWeightsOnly(&obj_, 0);
  std::vector<float> times;
  int calls = 0;
  while (XAnimAdvanceTreeToNotify(&obj_, dt, true) && calls < 10) {
    ++calls;
    times.push_back(XAnimGetTime(tree_, 1));
    Scr_RunDueThreadsProfiled(kInst);
  }
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(times.size(), 3u);
  // Each stop lies 0.001 s past its notetrack.
  const float expected[] = {0.2f, 0.4f, 0.7f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(times[i], expected[i] + 0.001f * Freq(), 1e-4) << i;
  EXPECT_NEAR(XAnimGetTime(tree_, 1), 0.9f, 1e-5);
  EXPECT_EQ(Log(), (std::vector<std::string>{"left", "mid", "right"}));
}

// At a tiny rate the stop 0.001 s past a notetrack is below the time's precision there, so a
// stop moves no time: the call takes the rest of the step and the notetrack is heard once. Stopping
// there again and again never ended.
TEST_P(TreeNotifies, AdvanceToNotifyEndsWhereTheStopMovesNoTime) {
  XAnimSetGoalWeight(1, &obj_, 1, 0, 1e-6f, notify_, 0, false);
  const float justBefore = std::nextafter(0.4f, 0.0f);
  XAnimSetTime(tree_, 1, justBefore);
  XAnimUpdateWeightsOnly(&obj_, 0);
  int calls = 0;
  while (XAnimAdvanceTreeToNotify(&obj_, 1.0f, true) && calls < 10) {
    ++calls;
    Scr_RunDueThreadsProfiled(kInst);
  }
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(calls, 1);  // the one stop that reached the notetrack's time
  EXPECT_FLOAT_EQ(XAnimGetTime(tree_, 1), justBefore + 1e-6f * Freq());
  EXPECT_EQ(Log(), (std::vector<std::string>{"mid"}));
}

// A woken thread clears the stepped animation while its notetracks are being sent: the pass goes
// on without following stale links and the node fades away on the next update.
TEST_P(TreeNotifies, ThreadClearingTheAnimationMidwayIsSafe) {
  g_clearOn = "left";
  XAnimSetTime(tree_, 1, 0.1f);
  XAnimUpdateTree(&obj_, 0.8f / Freq(), 3);
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(Log().front(), "left");
  EXPECT_EQ(XAnimGetWeight(tree_, 1), 0);
  XAnimUpdateTree(&obj_, 0.1f, 3);
  EXPECT_EQ(XAnimFindInfo_r(tree_, 1, tree_->root), 0);
  EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 2);
}

}  // namespace

namespace {
// The same with the node freed outright: the walk stops at the freed node and never writes to it.
TEST_P(TreeNotifies, ThreadFreeingTheNodeMidwayStopsTheWalk) {
  g_freeOn = "left";
  XAnimSetTime(tree_, 1, 0.1f);
  XAnimUpdateTree(&obj_, 0.8f / Freq(), 3);
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(Log(), (std::vector<std::string>{"left"}));
  EXPECT_EQ(XAnimFindInfo_r(tree_, 1, tree_->root), 0);
  int count = 0;
  XAnimGetNotetrackHits(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 2);
}
INSTANTIATE_TEST_SUITE_P(Watchers, TreeNotifies, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
  return info.param ? "Compiled" : "Assembled";
});
}  // namespace
