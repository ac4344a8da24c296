#pragma once
// Small destructible content for tests: definition and piece files in a temporary game folder,
// stand-in models the definition loader registers, and client-game hooks over a table of entities.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "database/database_public.h"
#include "fixtures/map_fixture.h"
#include "script/script_public.h"
#include "worldobjects/worldobjects_public.h"

namespace destructible_test {

inline void WriteText(const std::string &path, const std::string &text) {
  fixtures::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}
inline void WriteDef(const std::string &name, const std::string &body) {
  WriteText("destructibledef/" + name, "DESTRUCTIBLEDEF" + body);
}
inline void WritePiece(const std::string &name, const std::string &body) {
  WriteText("destructiblepiece/" + name, "DESTRUCTIBLEPIECE" + body);
}

// Models by name: every name registers except those starting "missing"; names starting "phys"
// carry a physics preset.
struct ModelStore {
  std::map<std::string, std::unique_ptr<XModel>> models;
  PhysPreset preset{};
  uint16_t boneNames[2] = {};
  XModel *Get(const std::string &name) {
    if (name.rfind("missing", 0) == 0) return nullptr;
    auto found = models.try_emplace(name).first;
    auto &slot = found->second;
    if (!slot) {
      slot = std::make_unique<XModel>();
      memset(slot.get(), 0, sizeof(XModel));
      slot->name = found->first.c_str();
      for (int k = 0; k < 3; ++k) slot->mins[k] = -2.0f, slot->maxs[k] = 2.0f;
      if (name.rfind("phys", 0) == 0) slot->physPreset = &preset;
      slot->numBones = 2;
      slot->boneNames = boneNames;
    }
    return slot.get();
  }
};
inline ModelStore *&CurrentModels() {
  static ModelStore *store = nullptr;
  return store;
}
inline void *RegisterModel(const char *name) { return CurrentModels() ? CurrentModels()->Get(name) : nullptr; }

// A started file system with loose files, the server's script strings and the model stand-ins.
class DestructibleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    Dvar_SetBoolByName("useFastFile", false);
    if (!scrStringPoolsReady[SCRIPTINSTANCE_SERVER].load()) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    savedHooks_ = info_assetHooks;
    info_assetHooks = info_asset_hooks_t{};
    info_assetHooks.registerModel = RegisterModel;
    CurrentModels() = &models_;
    models_.boneNames[0] = Scr_InternLowercaseString("tag_origin");
    models_.boneNames[1] = Scr_InternLowercaseString("tag_door");
  }
  void TearDown() override {
    info_assetHooks = savedHooks_;
    CurrentModels() = nullptr;
  }
  fixtures::GameFiles files_;
  ModelStore models_;
  info_asset_hooks_t savedHooks_{};
};

}  // namespace destructible_test
