// Shader records of a fast file get their device objects through the GPU interface (null backend)
// at load, give them back with a lost device and with the zone, and get them again on recovery.
#include <gtest/gtest.h>

#include "fixtures/db_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_material.h"
#include "zonewriter/zone_writer_gfx.h"

using namespace zonewriter;

namespace {
constexpr int kTechset = 7;

// The smallest word list the null backend takes for a program: the magic and a header.
std::vector<uint32_t> Program(uint32_t tag) { return {0x07230203u, 0x00010000u, 0, tag, 0}; }

class ZoneDeviceShaders : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    SpineTestInitCommandsAndDvars();
    dx.instance = Gpu_CreateNullInstance(&script);
    ASSERT_EQ(dx.instance->CreateDevice(gpu_device_params_t{}, &dx.device), GPU_OK);
    rendererShaderPath = 0;
    // The release and re-creation walk the zones' sets only when the program runs on fast files.
    fastFiles = Dvar_FindVar("useFastFile");
    ASSERT_TRUE(fastFiles);
    wasFastFiles = fastFiles->current.enabled;
    Dvar_SetBool(fastFiles, true);
    R_ClearDeviceRecords();
  }
  void TearDown() override {
    if (fastFiles) Dvar_SetBool(fastFiles, wasFastFiles);
    if (dx.device) R_ReleaseDeviceShaders(dx.device.get());
    dx.device.reset();
    dx.instance.reset();
    DatabaseTest::TearDown();
  }
  int LeastCalls(const std::string &call) const {
    int n = 0;
    for (const r_device_record_t &r : R_DeviceRecords()) n += r.call == call;
    return n;
  }

  // Writes a zone of one technique set, loads it and finds the set.
  techset_t *LoadSet(const std::shared_ptr<TechsetDesc> &techset) {
    ZoneWriter w;
    w.AddAsset(kTechset, [techset](StreamWriter &s) { WriteTechset(s, *techset); });
    const std::string error = LoadDirect(w.Build());
    EXPECT_EQ(error, "");
    return DB_FindXAssetHeader(ASSET_TYPE_TECHSET, techset->name.c_str(), false, 0).techset;
  }

  gpu_null_script_t script;
  const dvar_t *fastFiles = nullptr;
  bool wasFastFiles = false;
};

TEST_F(ZoneDeviceShaders, LoadLostDeviceAndUnloadGoThroughTheDevice) {
  auto vs = std::make_shared<ShaderDesc>(ShaderDesc{"zone_vs", Program(1), true, 0});
  auto ps = std::make_shared<ShaderDesc>(ShaderDesc{"zone_ps", Program(2), true, 0});
  auto psOtherPath = std::make_shared<ShaderDesc>(ShaderDesc{"zone_ps_other", Program(3), true, 1});
  auto psNoProgram = std::make_shared<ShaderDesc>(ShaderDesc{"zone_ps_none", {}, false, 0});
  PassDesc pass;
  pass.vertexDecl = std::make_shared<VertexDeclDesc>();
  pass.vertexShader = vs;
  pass.pixelShader = ps;
  PassDesc other = pass;  // shares the vertex shader by offset code
  other.pixelShader = psOtherPath;
  PassDesc none = pass;
  none.pixelShader = psNoProgram;
  auto techset = std::make_shared<TechsetDesc>();
  techset->name = "zone_set";
  techset->techniques[0] = std::make_shared<TechniqueDesc>(TechniqueDesc{"lit", 0, {pass}});
  techset->techniques[5] = std::make_shared<TechniqueDesc>(TechniqueDesc{"depth", 0, {other}});
  techset->techniques[6] = std::make_shared<TechniqueDesc>(TechniqueDesc{"none", 0, {none}});
  techset_t *set = LoadSet(techset);
  ASSERT_TRUE(set);
  const material_pass_t &p0 = set->techniques[0]->passes[0];
  const material_pass_t &p5 = set->techniques[5]->passes[0];
  const material_pass_t &p6 = set->techniques[6]->passes[0];
  // The shared vertex shader once, the pixel shader of this path; not the other path's, nor one
  // without a program. The recorder made none of them.
  EXPECT_EQ(script.shadersCreated, 2);
  EXPECT_EQ(script.liveShaders, 2);
  EXPECT_TRUE(p0.vertexShader->prog && p0.pixelShader->prog);
  EXPECT_EQ(p5.vertexShader, p0.vertexShader);
  EXPECT_FALSE(p5.pixelShader->prog);
  EXPECT_FALSE(p6.pixelShader->prog);
  EXPECT_EQ(LeastCalls("vertex shader") + LeastCalls("pixel shader"), 0);
  // A draw finds the object made at load instead of making another.
  gpu_shader_t handle = 0;
  ASSERT_EQ(R_CreateDeviceShader(dx.device.get(), p0.pixelShader, true, &handle), GPU_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p0.pixelShader->prog), handle);
  EXPECT_EQ(script.shadersCreated, 2);

  // Lost device: every object goes, then comes back from the stored programs.
  Material_ReleaseAllTechniqueSets();
  EXPECT_EQ(script.liveShaders, 0);
  EXPECT_FALSE(p0.vertexShader->prog || p0.pixelShader->prog);
  Material_RecreateAllTechniqueSets();
  EXPECT_EQ(script.shadersCreated, 4);
  EXPECT_EQ(script.liveShaders, 2);
  EXPECT_TRUE(p0.vertexShader->prog && p0.pixelShader->prog);
  EXPECT_FALSE(p5.pixelShader->prog);
  EXPECT_EQ(LeastCalls("vertex shader") + LeastCalls("pixel shader"), 0);

  // Unloading the zone gives them back.
  UnloadDirect();
  EXPECT_EQ(script.liveShaders, 0);
  EXPECT_EQ(LeastCalls("release shader"), 0);
}

// A program the device refuses leaves the record without an object; the load goes on.
TEST_F(ZoneDeviceShaders, ARefusedProgramLeavesNoObject) {
  auto vs = std::make_shared<ShaderDesc>(ShaderDesc{"bad_vs", {1, 2, 3, 4, 5}, true, 0});
  auto ps = std::make_shared<ShaderDesc>(ShaderDesc{"good_ps", Program(2), true, 0});
  PassDesc pass;
  pass.vertexDecl = std::make_shared<VertexDeclDesc>();
  pass.vertexShader = vs;
  pass.pixelShader = ps;
  auto techset = std::make_shared<TechsetDesc>();
  techset->name = "bad_set";
  techset->techniques[0] = std::make_shared<TechniqueDesc>(TechniqueDesc{"lit", 0, {pass}});
  techset_t *set = LoadSet(techset);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->techniques[0]->passes[0].vertexShader->prog);
  EXPECT_TRUE(set->techniques[0]->passes[0].pixelShader->prog);
  EXPECT_EQ(script.liveShaders, 1);
  UnloadDirect();
  EXPECT_EQ(script.liveShaders, 0);
}
}  // namespace
