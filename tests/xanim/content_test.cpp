// The packed default content: every model and animation the build wrote loads without a report.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/skel_memory.h"
#include "game/game_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_ik.h"
#include "xanim/xanim_public.h"

namespace {

// The installation's own archive mounted in a sandbox, loose loading, and everything printed.
class DefaultContent : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    if (!Dvar_FindVar("dedicated")) Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
    Dvar_SetBoolByName("useFastFile", false);
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    box.WriteBaseArchive();
    // The installation's own archive, as a second archive of the sandbox's base folder.
    std::filesystem::copy_file(std::string(VK_GAME_DIR) + "/main/vk_00.vkd", box.base + "/main/vk_01.vkd");
    box.Start();
    Hunk_Init();
    printed.clear();
    Com_BeginRedirect(buffer, sizeof(buffer), [](char *b) { printed += b; });
  }
  void TearDown() override {
    Com_EndRedirect();
    Hunk_Clear();
  }
  static std::string printed;
  char buffer[2048];
  vkfixture::FsSandbox box;
};
std::string DefaultContent::printed;

TEST_F(DefaultContent, LoadsWithoutAMessage) {
  XModel *body = XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc);
  XModel *view = XModelFindOrLoad("viewmodel_default", XModelHunkAlloc, XModelHunkAlloc);
  XAnimRecord *stand = XAnimFindData("void", XModelHunkAlloc);
  XAnimRecord *loop = XAnimFindData("void_loop", XModelHunkAlloc);
  EXPECT_EQ(printed, "");
  ASSERT_TRUE(body && view && stand && loop);
  EXPECT_EQ(body->isDefault, 0);
  EXPECT_EQ(view->isDefault, 0);
  EXPECT_EQ(body->numBones, 22);
  EXPECT_EQ(stand->looping, 0);
  EXPECT_EQ(loop->looping, 1);
  // The bones inverse kinematics looks up, all in the body.
  for (const char *bone :
       {"tag_origin",    "j_mainroot",    "j_spinelower",  "j_spineupper",    "j_spine4",   "j_neck",
        "j_head",        "j_clavicle_le", "j_shoulder_le", "j_elbow_le",      "j_wrist_le", "j_clavicle_ri",
        "j_shoulder_ri", "j_elbow_ri",    "j_wrist_ri",    "j_hip_le",        "j_knee_le",  "j_ankle_le",
        "j_hip_ri",      "j_knee_ri",     "j_ankle_ri",    "tag_weapon_right"}) {
    const uint16_t id = Scr_FindString(bone, SCRIPTINSTANCE_SERVER);
    bool found = false;
    for (int b = 0; b < body->numBones; ++b) found = found || body->boneNames[b] == id;
    EXPECT_TRUE(id && found) << bone;
  }
  // Legs of 18 + 18 units in the base pose.
  EXPECT_FLOAT_EQ(body->basePose[19].trans[2] - body->basePose[20].trans[2], 18.0f);
  // The limb bones' x axes run along their limbs, as the limb solver poses them: down the left
  // leg, up the mirrored right leg, along +y for both arms (bones 8, 12, 15, 18).
  const struct {
    int bone;
    float x[3];
  } axes[] = {{8, {0, 1, 0}}, {12, {0, 1, 0}}, {15, {0, 0, -1}}, {18, {0, 0, 1}}};
  for (const auto &a : axes) {
    float inverse[4][3];
    AnimMatToInverseMatrix43(&body->basePose[a.bone], inverse);  // the transposed axes
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(inverse[k][0], a.x[k], 1e-3) << a.bone << " " << k;
  }
}

// Inverse kinematics accepts the body's legs and, with nothing to correct, re-poses its limbs
// where they are.
TEST_F(DefaultContent, TheBodysLimbsAreAcceptedAndKeptByInverseKinematics) {
  DObjInitEmptyDupParts();
  XAnimInit();
  IK_Init();
  IK_ClearStates();
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  constexpr int kEntity = 5;
  memset(&g_entities[kEntity], 0, sizeof(gentity));
  g_entities[kEntity].s.eType = ET_PLAYER;
  const dobj_model_entry_t entry{XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
  DObj obj{};
  DObjCreate(&obj, nullptr, &entry, 1, kEntity + 1);
  obj.flags |= DOBJ_FLAG_SERVER;
  fixtures::SkelMemory memory(2);
  std::vector<dobj_anim_mat_t> frames[2];
  for (int f = 0; f < 2; ++f) {
    Dvar_SetBoolByName("ik_enable", f == 1);
    memory.NextGeneration();
    memory.Prepare(&obj);
    uint32_t all[4] = {};
    DObjCompleteHierarchyBits(&obj, all);
    for (int b = 0; b < obj.boneCount; ++b) all[b >> 5] |= 0x80000000u >> (b & 31);
    IK_SetEntityLastUseTime(1000, kEntity);
    DObjCalcSkel(&obj, all);
    frames[f].assign(obj.boneMats, obj.boneMats + obj.boneCount);
  }
  ASSERT_NE(obj.ikStateIndex, 0);
  EXPECT_EQ(g_ikStates[obj.ikStateIndex - 1].limbsReady, 1);
  EXPECT_NEAR(g_ikStates[obj.ikStateIndex - 1].limbs[IK_LIMB_RIGHT_LEG].lowerLen, 18, 1e-3);
  float offset = IK_GetPelvisOffset(&obj, kEntity);
  EXPECT_EQ(offset, 0.0f);
  for (int b = 0; b < obj.boneCount; ++b)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(frames[1][b].trans[k], frames[0][b].trans[k], 2e-3) << b;
  DObjFree(&obj);
  Dvar_SetBoolByName("ik_enable_player_terrain", true);
  IK_ClearStates();
  memset(&g_entities[kEntity], 0, sizeof(gentity));
}

TEST_F(DefaultContent, DemonstrationAnimationsAndRigs) {
  DObjInitEmptyDupParts();
  XAnimInit();
  const struct {
    const char *name;
    bool looping;
    std::vector<std::pair<std::string, float>> notetracks;
  } anims[] = {
      {"walk_loop", true, {{"footstep_left", 7 / 30.0f}, {"footstep_right", 22 / 30.0f}, {"end", 1}}},
      {"clip_hit", false, {{"swing", 5 / 19.0f}, {"hit", 1}, {"end", 1}}},
      {"clip_jumble", false, {{"late", 15 / 19.0f}, {"early", 3 / 19.0f}, {"end", 1}}},
      {"turn_additive", false, {{"end", 1}}},
  };
  for (const auto &a : anims) {
    const XAnimRecord *rec = XAnimFindData(a.name, XModelHunkAlloc);
    ASSERT_TRUE(rec && !rec->isDefault) << a.name;
    EXPECT_EQ(rec->looping, a.looping ? 1 : 0) << a.name;
    ASSERT_EQ(rec->notetrackCount, a.notetracks.size()) << a.name;
    for (size_t i = 0; i < a.notetracks.size(); ++i) {
      EXPECT_STREQ(Scr_StringIdToText(rec->notetracks[i].name, SCRIPTINSTANCE_SERVER), a.notetracks[i].first.c_str());
      EXPECT_NEAR(rec->notetracks[i].time, a.notetracks[i].second, 1e-6) << a.name << " " << i;
    }
  }
  // The cloth melds onto the rig: its root and hip are duplicates, without a warning.
  DObj rig{};
  const dobj_model_entry_t meld[] = {{XModelFindOrLoad("rig_demo", XModelHunkAlloc, XModelHunkAlloc), 0, 0},
                                     {XModelFindOrLoad("rig_demo_cloth", XModelHunkAlloc, XModelHunkAlloc), 0, 0}};
  DObjCreate(&rig, nullptr, meld, 2, 0);
  EXPECT_EQ(rig.boneCount, 6);
  EXPECT_EQ(rig.dupPartsSize, 16 + 2 * 2 + 1);
  DObjFree(&rig);
  // The full skeleton: a chain of 127 bones and the tail hung from its last bone.
  DObj deep{};
  const uint16_t last = Scr_InternString("c126", SCRIPTINSTANCE_SERVER, 0);
  const dobj_model_entry_t chain[] = {{XModelFindOrLoad("chain_deep", XModelHunkAlloc, XModelHunkAlloc), 0, 0},
                                      {XModelFindOrLoad("chain_deep_tail", XModelHunkAlloc, XModelHunkAlloc), last, 0}};
  DObjCreate(&deep, nullptr, chain, 2, 0);
  EXPECT_EQ(deep.boneCount, 128);
  dobj_anim_mat_t tail;
  DObjGetBoneBaseMatrix(&tail, &deep, 127);
  EXPECT_FLOAT_EQ(tail.trans[0], 126);
  DObjFree(&deep);
  Scr_RemoveRefToString(last, SCRIPTINSTANCE_SERVER);
  EXPECT_EQ(printed, "");
}

}  // namespace
