#pragma once
// A started file system and hunk with the server's script strings, fast files off: the set-up of
// every loose model and animation test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_public.h"
#include "fixtures/model_fixture.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

class LooseContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    // Off before the first case's files start the hunk, which is sized by it: the common dvars an
    // earlier suite registered afresh default it to on, and the fast files' hunk is too small here.
    Dvar_SetBoolByName("useFastFile", false);
    if (!Dvar_FindVar("dedicated")) Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
    if (!Dvar_FindVar("developer")) Dvar_RegisterInt("developer", 0, 0, 2, 0, "Developer");
    R_ModelVertColorEnabled();
  }
  void SetUp() override {
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    Dvar_SetBoolByName("useFastFile", false);
    Dvar_SetIntByName("dedicated", 0);
    Dvar_SetBoolByName("r_modelVertColor", true);
  }
  void TearDown() override { Dvar_SetIntByName("dedicated", 0); }

  // The animation subsystem started, with the stand-in animation "void" to fall back on.
  static void StartAnimations() {
    DObjInitEmptyDupParts();
    XAnimInit();
    modelwriter::Anim stand;
    stand.frameCount = 4;
    fixtures::WriteAnim("void", stand);
  }
  // Writes the animation's loose file and loads its record.
  static void LoadAnimFile(const char *name, const modelwriter::Anim &anim) {
    fixtures::WriteAnim(name, anim);
    ASSERT_TRUE(XAnimFindData(name, XModelHunkAlloc));
  }
  // A list of a root blend over the given primitives (entries 1..n).
  static xanim_list_t *FlatAnimList(const char *name, const std::vector<const char *> &anims) {
    xanim_list_t *list = XAnimCreateAnims(name, static_cast<int>(anims.size()) + 1, XModelHunkAlloc);
    XAnimBlend(list, 0, "root", 1, static_cast<int>(anims.size()), 0);
    for (size_t i = 0; i < anims.size(); ++i) XAnimCreate(list, static_cast<int>(i) + 1, anims[i]);
    return list;
  }
  static const char *Str(uint16_t id) { return Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER); }
  static XModel *Load(const char *name) { return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc); }

  // Everything printed while f runs.
  template <typename F>
  static std::string Printed(F f) {
    std::string text;
    char buffer[4096];
    Com_BeginRedirect(buffer, sizeof(buffer), [](char *b) { Captured() += b; });
    Captured().clear();
    f();
    Com_EndRedirect();
    return Captured();
  }
  static std::string &Captured() {
    static std::string text;
    return text;
  }

  fixtures::GameFiles files_;
};

// The loose rig "rig" with the animation subsystem started; the test's tree and instance are
// released afterwards.
class RigContent : public LooseContent {
 protected:
  void SetUp() override {
    LooseContent::SetUp();
    StartAnimations();
    fixtures::WriteModel("rig", fixtures::ThreeBoneRig("rig"));
  }
  void TearDown() override {
    if (tree_) XAnimReleaseTree(tree_);
    DObjFree(&obj_);
    LooseContent::TearDown();
  }
  void Anim(const char *name, const modelwriter::Anim &anim) { LoadAnimFile(name, anim); }

  xanim_list_t *list_ = nullptr;
  xanim_tree_t *tree_ = nullptr;
  DObj obj_{};
};
