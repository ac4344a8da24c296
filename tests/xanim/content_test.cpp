// The packed default content: every model and animation the build wrote loads without a report.
#include <filesystem>

#include "fixtures/fs_fixture.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

TEST(DefaultContent, LoadsWithoutAMessage) {
  Sys_InitMainThread();
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  if (!Dvar_FindVar("dedicated")) Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
  Dvar_SetBoolByName("useFastFile", false);
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  vkfixture::FsSandbox box;
  box.WriteBaseArchive();
  // The installation's own archive, as a second archive of the sandbox's base folder.
  std::filesystem::copy_file(std::string(VK_GAME_DIR) + "/main/vk_00.vkd", box.base + "/main/vk_01.vkd");
  box.Start();
  Hunk_Init();
  static std::string printed;
  char buffer[2048];
  printed.clear();
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *b) { printed += b; });
  XModel *body = XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc);
  XModel *view = XModelFindOrLoad("viewmodel_default", XModelHunkAlloc, XModelHunkAlloc);
  XAnimRecord *stand = XAnimFindData("void", XModelHunkAlloc);
  XAnimRecord *loop = XAnimFindData("void_loop", XModelHunkAlloc);
  Com_EndRedirect();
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
  Hunk_Clear();
}

}  // namespace
