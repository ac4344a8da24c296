// Reflection probes on the real backend in a small closed room: six walls, each a glowing surface
// of its own colour, around the map's one probe. Generation renders the probe's six faces through
// the scene; each face's middle looks at one wall. A reflective panel on the floor takes its
// probe's light in the direction it faces (up), so after generation it shows the ceiling's colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/map_fixture.h"
#include "gfx/r_probes.h"
#include "gfx/rb_demo_map_fixture.h"
#include "gfx/world_fixture.h"

namespace {
using vkdemomap::Rgb;

constexpr const char *kRoom = "maps/mp/probe_room.d3dbsp";
// The probe the map writer's helpers place first stands at (100, 0, 0): the room's middle.
constexpr float kCentre[3] = {100, 0, 0};
constexpr float kHalf = 64;
constexpr uint16_t kGlow = 0, kMirror = 1;  // the map's material indices

// The walls in the cube's face order (+x, -x, +y, -y, +z, -z): the wall each face looks at, in red,
// green, blue. Every channel is full or empty, so a swapped channel order shows.
const uint8_t kWallColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};

// A square across the room on the plane axis = side (the other two axes over the room's extent),
// drawn from both sides.
worldfix::Surface Wall(int axis, float side) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  worldfix::Surface s;
  s.material = kGlow;
  const float corners[4][2] = {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}};
  for (const auto &c : corners) {
    mapwriter::Vec3 p{};
    p[axis] = kCentre[axis] + side;
    p[u] = kCentre[u] + c[0];
    p[v] = kCentre[v] + c[1];
    s.verts.push_back(p);
  }
  s.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  return s;
}

// The room's map: the six walls, then the reflective panel lying on the floor off the middle (the
// -z face's middle looks past it at the floor), lit by a black lightmap so it shows its probe's
// light alone.
std::vector<uint8_t> RoomMap() {
  mapwriter::MapDescription desc = fixtures::SmallWorld();
  desc.materials[kGlow].name = "glow";
  desc.materials[kMirror].name = "mirror";
  worldfix::RendererLumps r;
  for (int face = 0; face < 6; ++face) r.surfaces.push_back(Wall(face / 2, face % 2 ? -kHalf : kHalf));
  worldfix::Surface panel = worldfix::Quad(kMirror, kCentre[0] + 20, kCentre[1] + 20, kCentre[0] + 50,
                                           kCentre[1] + 50, kCentre[2] - kHalf + 2);
  panel.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  panel.lightmap = 0;
  panel.probe = 1;
  r.surfaces.push_back(panel);
  r.lightmaps = worldfix::Lightmap(0);
  r.probeCount = 1;
  std::vector<mapwriter::BspLump> lumps = worldfix::Lumps(desc, r);
  // The walls' vertex colours: blue, green, red, alpha at byte 24 of each 68-byte vertex.
  mapwriter::BspLump *verts = fixtures::FindLump(lumps, RL_VERTICES);
  if (!verts) return {};
  for (int face = 0; face < 6; ++face)
    for (int corner = 0; corner < 4; ++corner) {
      uint8_t *colour = &verts->bytes[static_cast<size_t>(face * 4 + corner) * 68 + 24];
      for (int k = 0; k < 3; ++k) colour[k] = kWallColours[face][2 - k];
      colour[3] = 255;
    }
  return mapwriter::AssembleBsp(desc.version, lumps);
}

class ProbeRoomOnDevice : public vkdemomap::DemoMapDeviceTest {
 protected:
  ProbeRoomOnDevice() : DemoMapDeviceTest("probe_room_cache", false) {}
  void TearDown() override {
    Dvar_SetBoolByName("r_reflectionProbeRegenerateAll", false);
    Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = savedFrameBuffer_;
    DemoMapDeviceTest::TearDown();
  }
  // The device at a probe face's size drawing into the back buffer the capture reads, and the room
  // loaded as a client loads a map (from the per-user folder's players game directory).
  void StartRoom() {
    std::string whyNot;
    frame_.instance = ValidatedVulkanInstance(&whyNot);
    if (!frame_.instance) VK_NO_VULKAN_DEVICE(whyNot);
    messagesBefore_ = Gpu_ValidationMessageCount();
    source_ = Image_FileSystemSource(FS_THREAD_MAIN);
    const uint32_t size = PROBE_FACE_VIEW_SIZE;
    frame_.Use(MakeDevice(frame_.instance.get(), size, size), size, size, source_.get());
    if (HasFatalFailure()) return;
    ASSERT_EQ(dx.device->CreateImage(size, size, GPU_FORMAT_D24S8, 1, &depth_), GPU_OK);
    savedFrameBuffer_ = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = depth_;
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color = dx.device->BackBuffer();
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    R_StartMaterialSystem();
    R_CreateModelLightingImage();
    Hunk_Init();
    hunk_ = true;
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    const std::vector<uint8_t> map = RoomMap();
    ASSERT_FALSE(map.empty());
    vkfixture::WriteFile(std::string(Dvar_GetStringByName("fs_localAppData")) + "/players/" + kRoom,
                         std::string(map.begin(), map.end()));
    Com_LoadBsp(kRoom);
    uint32_t checksum = 0;
    const int dedicated = Dvar_GetIntByName("dedicated");
    Dvar_SetIntByName("dedicated", 0);
    CM_LoadMap(kRoom, &checksum);
    Com_LoadWorldFromBsp(kRoom);
    const std::string loaded = DropError([] { R_LoadWorld(kRoom, nullptr); });
    Dvar_SetIntByName("dedicated", dedicated);
    ASSERT_EQ(loaded, "<none>");
    ASSERT_NE(rgWorld, nullptr);
    ASSERT_EQ(rgWorld->reflectionProbes.size(), 2u) << "the default probe and the room's";
    RB_ResetTessTable();
    R_InitWorkerCmdQueues();
    R_InitDrawSurfLists();
    vidConfig.sceneWidth = vidConfig.sceneHeight = static_cast<int>(size);
    Dvar_SetFromStringByName("r_clear", "3");
    Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
  }
  void DrawView(const gfx_view_def_t &view) {
    gfx_view_def_t def{};
    memcpy(def.vieworg, view.vieworg, sizeof(def.vieworg));
    memcpy(def.viewaxis, view.viewaxis, sizeof(def.viewaxis));
    def.tanHalfFovX = view.tanHalfFovX, def.tanHalfFovY = view.tanHalfFovY;
    def.x = view.x, def.y = view.y, def.width = view.width, def.height = view.height;
    frame_.Frame([&] {
      R_ApplyFrameDvarChanges();
      R_BeginScene(&def);
      R_RenderSceneRegistered(&def, 0);
    });
  }
  // The room's probe generated again (its record stands at its origin), rendered through the
  // scene; the records of the per-user copy of the map it wrote.
  std::vector<probe_record_t> Generate() {
    Dvar_SetBoolByName("r_reflectionProbeRegenerateAll", true);
    struct render_t {
      ProbeRoomOnDevice *self;
      int faces = 0;
    } render{this};
    auto renderFace = [](const gfx_view_def_t &view, void *data) {
      auto *r = static_cast<render_t *>(data);
      ++r->faces;
      r->self->DrawView(view);
    };
    const float origin[1][3] = {{kCentre[0], kCentre[1], kCentre[2]}};
    const bool generated = R_GenerateReflectionProbes(dx.device.get(), origin, 1, kRoom, renderFace, &render, rgWorld);
    EXPECT_EQ(render.faces, 6);
    char path[MAX_OSPATH];
    EXPECT_TRUE(FS_LocalAppDataOSPath((std::string(fs_gamedir) + "/" + kRoom).c_str(), path));
    const std::string written = vkfixture::ReadWholeFile(path);
    remove(path);
    EXPECT_TRUE(generated);
    std::vector<probe_record_t> records;
    EXPECT_TRUE(R_ReadMapProbeRecords(reinterpret_cast<const uint8_t *>(written.data()), written.size(), &records));
    return records;
  }
  // The pixel straight below an eye above the panel's middle (red, green, blue).
  std::vector<uint8_t> PanelFromAbove() {
    gfx_view_def_t def{};
    def.tanHalfFovX = def.tanHalfFovY = 1;
    def.vieworg[0] = kCentre[0] + 35, def.vieworg[1] = kCentre[1] + 35, def.vieworg[2] = kCentre[2];
    const float axis[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    memcpy(def.viewaxis, axis, sizeof(axis));
    def.width = def.height = PROBE_FACE_VIEW_SIZE;
    // Drawn into the frame target (red, green, blue, alpha) rather than the back buffer.
    gfx_render_target_t &frameBuffer = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    const gpu_image_t backBuffer = frameBuffer.color;
    frameBuffer.color = frame_.target;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = frameBuffer;
    DrawView(def);
    frameBuffer.color = backBuffer;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = frameBuffer;
    const std::vector<uint8_t> pixels = frame_.Pixels();
    const size_t middle = (static_cast<size_t>(PROBE_FACE_VIEW_SIZE / 2) * PROBE_FACE_VIEW_SIZE + PROBE_FACE_VIEW_SIZE / 2) * 4;
    if (pixels.size() < middle + 4) return {};
    return {pixels[middle], pixels[middle + 1], pixels[middle + 2]};
  }

  gfx_render_target_t savedFrameBuffer_{};
};

std::string Bgr(const uint8_t *t) {
  return std::to_string(t[2]) + " " + std::to_string(t[1]) + " " + std::to_string(t[0]);
}

TEST_F(ProbeRoomOnDevice, EachGeneratedFacesMiddleCarriesTheColourOfTheWallItFaces) {
  StartRoom();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<probe_record_t> records = Generate();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].texels.size(), static_cast<size_t>(PROBE_TEXEL_BYTES));
  for (int face = 0; face < 6; ++face) {
    // Texels are blue, green, red, alpha.
    const uint8_t *t = records[0].texels.data() + R_ProbeLevelOffset(face, 0) +
                       (static_cast<size_t>(PROBE_FACE_SIZE / 2) * PROBE_FACE_SIZE + PROBE_FACE_SIZE / 2) * 4;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(t[2 - k], kWallColours[face][k], 8) << "face " << face << " channel " << k << ": " << Bgr(t);
  }
  ExpectNoValidationMessages();
}

// Before generation the room's probe holds the map's texels (every byte 1: next to black); after
// it, the panel facing up shows the ceiling's colour, magenta, and nothing of the walls' other
// channel.
TEST_F(ProbeRoomOnDevice, AReflectivePanelShowsTheGeneratedColourOfTheWallItFaces) {
  StartRoom();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<uint8_t> before = PanelFromAbove();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_LT(before[0] + before[1] + before[2], 30) << "the map's own texels: " << Rgb(before.data());
  ASSERT_EQ(Generate().size(), 1u);
  const std::vector<uint8_t> after = PanelFromAbove();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_GT(after[0], 100) << Rgb(after.data());
  EXPECT_LT(after[1], 20) << "no green: " << Rgb(after.data());
  EXPECT_GT(after[2], 100) << Rgb(after.data());
  EXPECT_LE(std::abs(after[0] - after[2]), 8) << "red and blue alike: " << Rgb(after.data());
  ExpectNoValidationMessages();
}

}  // namespace
