#include "gfx/rb_sun.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"

namespace {
// The occlusion queries of a scripted device: every begin and end is logged with its frame, and a
// read answers what the script says for that query.
struct scripted_queries_t {
  int next = 0;
  int frame = 0;
  std::vector<std::pair<int, gpu_query_t>> begun;  // frame, query
  std::vector<std::pair<int, gpu_query_t>> read;
  std::map<gpu_query_t, uint32_t> pixels;
  gfx_query_read_t answer = QUERY_ANSWERED;
  int polls = 0;
  bool failCreate = false;
} g_q;

bool Create(gpu_query_t *out, uint32_t *code) {
  if (g_q.failCreate) {
    *code = 0x8876086cu;
    return false;
  }
  *out = static_cast<gpu_query_t>(++g_q.next);
  return true;
}
void Release(gpu_query_t) {}
void Begin(gpu_query_t q) { g_q.begun.push_back({g_q.frame, q}); }
void End(gpu_query_t) {}
gfx_query_read_t Read(gpu_query_t q, uint32_t *pixels) {
  ++g_q.polls;
  if (g_q.answer == QUERY_ANSWERED) {
    g_q.read.push_back({g_q.frame, q});
    auto it = g_q.pixels.find(q);
    *pixels = it == g_q.pixels.end() ? 0 : it->second;
  }
  return g_q.answer;
}

struct drawn_t {
  const material_t *material;
  gfx_vertex_t v[4];
};
std::vector<drawn_t> g_quads;
std::vector<uint32_t> g_fullScreen;
void Quad(material_t *m, const gfx_vertex_t *v) {
  drawn_t d{m, {}};
  std::memcpy(d.v, v, sizeof(d.v));
  g_quads.push_back(d);
}
void FullScreen(material_t *, uint32_t color) { g_fullScreen.push_back(color); }

int g_traces = 0;
int g_traceResult = 0;
int Trace(int, const float *, const float *) {
  ++g_traces;
  return g_traceResult;
}

uint8_t g_spriteBytes, g_flareBytes;
material_t *const kSprite = reinterpret_cast<material_t *>(&g_spriteBytes);
material_t *const kFlare = reinterpret_cast<material_t *>(&g_flareBytes);

class SunQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    g_q = {};
    g_quads.clear();
    g_fullScreen.clear();
    g_traces = g_traceResult = 0;
    savedHooks = gfx_hooks;
    gfx_hooks.sunSightTrace = Trace;
    gfxOcclusionOps = {Create, Release, Begin, End, Read};
    gfxSunDrawOps = {Quad, FullScreen};
    R_SetSunQueryGpuCount(1);
    R_SetCalibrationTotal(256);
    R_ReleaseSunQueries();
    R_ResetSunEffectState();
    gfx_sun_fx_t &fx = *R_WorldSunFx();
    fx = {};
    fx.valid = 1;
    fx.spriteMaterial = kSprite;
    fx.flareMaterial = kFlare;
    fx.spriteSize = 16;
    fx.flareMinDot = 0.5f;
    fx.flareMaxDot = 0.99f;
    fx.flareMaxAlpha = 1;
    fx.flareMaxSize = 100;
    fx.flareFadeInTime = 1000;
    fx.flareFadeOutTime = 1000;
    fx.sunFxPosition[0] = 1;  // straight ahead
    // Clip space: the view looks along +x; a direction (1, 0, 0) lands in the middle with w 1.
    std::memset(&view, 0, sizeof(view));
    view.viewProjection[0][2] = 0.5f;
    view.viewProjection[0][3] = 1;
    view.viewProjection[1][0] = -1;
    view.viewProjection[2][1] = 1;
    view.viewProjection[3][2] = 1;
    view.forward[0] = 1;
    view.renderTargetWidth = view.displayWidth = 640;
    view.renderTargetHeight = view.displayHeight = 480;
    view.timeMsec = 1000;
  }
  void TearDown() override {
    R_ReleaseSunQueries();
    R_ReleaseCoronaQueries();
    R_SetWorldCoronas(nullptr, 0);
    R_ResetCoronas();
    gfxOcclusionOps = {};
    R_ResetSunDrawOps();
    gfx_hooks = savedHooks;
    *R_WorldSunFx() = {};
    R_SetSunQueryGpuCount(1);
    R_SetCalibrationTotal(0);
  }
  int Sprites() const {
    int n = 0;
    for (const drawn_t &d : g_quads) n += d.material == kSprite;
    return n;
  }
  gfx_sun_view_t view;
  gfx_hooks_t savedHooks;
};

TEST_F(SunQueries, ASunBehindTheViewerDrawsNoSpriteButItsQueryRuns) {
  R_CreateSunQueries();
  RB_DrawSun(view, 0);
  EXPECT_EQ(Sprites(), 1);
  EXPECT_EQ(g_q.begun.size(), 1u);
  // The sprite sits where the sun projects: the middle of the screen.
  float cx = 0, cy = 0;
  for (const gfx_vertex_t &v : g_quads.back().v) cx += v.xyzw[0] / v.xyzw[3], cy += v.xyzw[1] / v.xyzw[3];
  EXPECT_NEAR(cx / 4, 0.0f, 1e-6f);
  EXPECT_NEAR(cy / 4, 0.0f, 1e-6f);
  g_quads.clear();
  view.forward[0] = -1;  // turned round
  view.frame = 1;
  RB_DrawSun(view, 0);
  EXPECT_EQ(Sprites(), 0);
  EXPECT_EQ(g_q.begun.size(), 2u) << "the query still runs";
  EXPECT_LE(sunQueries[0].sunDot, 0.0f);
  // The on-screen share of a sun behind the viewer is 0, in front 1, half off the edge a half.
  float behind[3] = {-1, 0, 0}, ahead[3] = {1, 0, 0};
  EXPECT_EQ(R_SunScreenFraction(view, behind), 0.0f);
  EXPECT_EQ(R_SunScreenFraction(view, ahead), 1.0f);
  view.viewProjection[0][0] = -1;  // the sun at the left edge: x' = -1
  EXPECT_EQ(R_SunScreenFraction(view, ahead), 0.5f);
}

// A sun nearly square to the view projects far past the screen's side, past the int range where
// its corner is rounded: it shows nothing, wherever the far corner lies.
TEST_F(SunQueries, ASunFarOffTheScreensSideShowsNothing) {
  struct Case {
    float across;  // x' = across / w, w = 1
    float want;
  };
  const Case cases[] = {
      {0, 1.0f},                     // the middle
      {0.5f, 1.0f},                  // three quarters across
      {13421772.0f, 0},              // the corner lands on 2^32, which wrapped to the left edge
      {-13421774.0f, 0},             // the same far to the left
      {1e20f, 0},                    // past every integer type
      {-1e20f, 0},       {1e6f, 0},  // off the screen inside the int range
  };
  for (const Case &c : cases) {
    const float dir[3] = {1, -c.across, 0};
    EXPECT_EQ(R_SunScreenFraction(view, dir), c.want) << c.across;
  }
}

TEST_F(SunQueries, ResultsAreReadTwoFramesLaterAndUnusableOnesKeepTheVisibility) {
  R_CreateSunQueries();
  for (int f = 0; f < 2; ++f) {
    g_q.frame = view.frame = f;
    RB_DrawSun(view, 0);
  }
  EXPECT_TRUE(g_q.read.empty()) << "nothing is read before the ring comes round";
  const gpu_query_t first = g_q.begun[0].second;
  g_q.pixels[first] = 128;
  g_q.frame = view.frame = 2;
  RB_DrawSun(view, 0);
  ASSERT_EQ(g_q.read.size(), 1u);
  EXPECT_EQ(g_q.read[0], (std::pair<int, gpu_query_t>{2, first}));
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.5f);
  // Twice the calibration total: discarded.
  g_q.pixels[g_q.begun[1].second] = 512;
  view.frame = 3;
  RB_DrawSun(view, 0);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.5f);
  EXPECT_FALSE(sunQueries[0].resultInvalid);
  // A query that never answers is given up after a bounded number of polls.
  g_q.answer = QUERY_NOT_READY;
  g_q.polls = 0;
  view.frame = 4;
  RB_DrawSun(view, 0);
  EXPECT_EQ(g_q.polls, GFX_QUERY_POLL_LIMIT);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.5f);
  g_q.answer = QUERY_ERROR;
  view.frame = 5;
  RB_DrawSun(view, 0);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.5f);
  // With no calibration total nothing can be measured against it: the result is unusable.
  g_q.answer = QUERY_ANSWERED;
  R_SetCalibrationTotal(0);
  view.frame = 6;
  RB_DrawSun(view, 0);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.5f);
}

TEST_F(SunQueries, AFailedCalibrationLeavesTheLowQualityTest) {
  R_CreateSunQueries();
  PrintCapture capture;
  R_FinishSunCalibration(0);
  EXPECT_NE(capture.Text().find(
                "Sun sprite occlusion query calibration failed; reverting to low-quality sun visibility test"),
            std::string::npos);
  EXPECT_EQ(sunQueries[0].handle[0], 0u);
  RB_DrawSun(view, 0);
  EXPECT_TRUE(g_q.begun.empty());
  EXPECT_EQ(g_traces, 1);
  EXPECT_EQ(sunQueries[0].visibility, 1.0f);
  g_traceResult = 7;  // blocked
  RB_DrawSun(view, 0);
  EXPECT_EQ(sunQueries[0].visibility, 0.0f);
  EXPECT_EQ(sunQueries[0].sightHint, 7);
  // Off screen: no trace at all.
  view.forward[0] = -1;
  view.viewProjection[0][3] = -1;
  RB_DrawSun(view, 0);
  EXPECT_EQ(g_traces, 2);

  // The calibration itself: the square's visible pixels, 256 on a device error, 0 without queries.
  g_q.pixels[static_cast<gpu_query_t>(g_q.next + 1)] = 200;
  EXPECT_EQ(R_CalibrateSunOcclusion(), 200u);
  g_q.answer = QUERY_DEVICE_LOST;
  EXPECT_EQ(R_CalibrateSunOcclusion(), 256u);
  g_q.answer = QUERY_NOT_READY;
  EXPECT_EQ(R_CalibrateSunOcclusion(), 0u) << "never answering is a failed calibration";
  g_q.failCreate = true;
  EXPECT_EQ(R_CalibrateSunOcclusion(), 0u);
}

TEST_F(SunQueries, CreationFailuresPrintAndLeaveTheSlotEmpty) {
  g_q.failCreate = true;
  PrintCapture capture;
  R_CreateSunQueries();
  EXPECT_NE(capture.Text().find("Occlusion query creation failed: "), std::string::npos);
  EXPECT_NE(capture.Text().find("(0x8876086c)"), std::string::npos);
  EXPECT_EQ(sunQueries[0].handle[1], 0u);
  RB_DrawSun(view, 0);
  EXPECT_EQ(g_traces, 1) << "an empty slot uses the low-quality test";
}

TEST_F(SunQueries, PendingTestAnswersFromOneRead) {
  struct row_t {
    gfx_query_read_t answer;
    bool pending;
  } rows[] = {{QUERY_ANSWERED, false}, {QUERY_DEVICE_LOST, false}, {QUERY_NOT_READY, true}, {QUERY_ERROR, true}};
  for (const row_t &r : rows) {
    g_q.answer = r.answer;
    g_q.polls = 0;
    EXPECT_EQ(R_IsQueryPending(5), r.pending) << r.answer;
    EXPECT_EQ(g_q.polls, 1);
  }
}

TEST_F(SunQueries, TheFlareFadesInOverItsTimeStartingWithATenMillisecondStep) {
  sunQueries[0].visibility = 1;
  sunQueries[0].sunDot = 1;
  RB_DrawSunPostEffects(view, 0, 1);
  EXPECT_FLOAT_EQ(sunQueries[0].flareFade, 0.01f) << "the first step after a world load is 10 ms";
  EXPECT_EQ(sunQueries[0].lastTime, 1000);
  // A 1,000 ms fade-in takes 1,000 ms of frames.
  sunQueries[0].flareFade = 0;
  int t = 1000;
  for (int i = 0; i < 19; ++i) {
    view.timeMsec = t += 50;
    RB_DrawSunPostEffects(view, 0, 1);
  }
  EXPECT_LT(sunQueries[0].flareFade, 1.0f);
  view.timeMsec = t += 50;
  RB_DrawSunPostEffects(view, 0, 1);
  EXPECT_FLOAT_EQ(sunQueries[0].flareFade, 1.0f);
  // The flare quad is grey by its alpha, and the blind and glare quad is drawn every time.
  const drawn_t &flare = g_quads.back();
  EXPECT_EQ(flare.material, kFlare);
  EXPECT_EQ(flare.v[0].color, 0xffffffffu);
  EXPECT_EQ(g_fullScreen.size(), 21u);
  EXPECT_EQ(g_fullScreen.back(), 0u) << "blind and glare both 0 here";
  // A clock that went back counts as 10 ms too.
  view.timeMsec = 10;
  sunQueries[0].visibility = 0;
  RB_DrawSunPostEffects(view, 0, 1);
  EXPECT_FLOAT_EQ(sunQueries[0].flareFade, 0.99f);
}

// The view time follows the server's clock: a jump forward across the int range is one long step.
TEST_F(SunQueries, AClockJumpAcrossTheIntRangeIsOneLongStep) {
  sunQueries[0].visibility = 1;
  sunQueries[0].sunDot = 1;
  sunQueries[0].lastTime = INT_MIN + 10;
  view.timeMsec = INT_MAX - 10;
  RB_DrawSunPostEffects(view, 0, 1);
  EXPECT_FLOAT_EQ(sunQueries[0].flareFade, 1.0f);
}

TEST_F(SunQueries, BlindAndGlareFollowTheViewAngleAndVisibility) {
  gfx_sun_fx_t &fx = *R_WorldSunFx();
  fx.blindMinDot = 0.5f, fx.blindMaxDot = 0.9f, fx.blindMaxDarken = 0.5f;
  fx.glareMinDot = 0.5f, fx.glareMaxDot = 0.9f, fx.glareMaxLighten = 1;
  sunQueries[0].visibility = 1;
  sunQueries[0].lastTime = 1;
  view.timeMsec = 1;
  RB_DrawSunPostEffects(view, 0, 1);  // fade times 0: jumps to the target
  // Colour bytes B, G, R, A: glare 1 in the three colours, blind 0.5 in alpha.
  EXPECT_EQ(g_fullScreen.back(), 0x80ffffffu);
}

class Coronas : public SunQueries {
 protected:
  void Load(int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 32);
    for (int i = 0; i < count; ++i) {
      const float c[8] = {100, static_cast<float>(i), 0, 4, 1, 0.5f, 0, 1};
      std::memcpy(bytes.data() + i * 32, c, sizeof(c));
    }
    R_SetWorldCoronas(bytes.data(), count);
    R_CreateCoronaQueries();
  }
};

TEST_F(Coronas, AWorldWithoutCoronasTracksNone) {
  Load(0);
  for (int f = 0; f < 5; ++f) {
    view.frame = f;
    view.timeMsec += 50;
    RB_UpdateCoronas(view, 0);
  }
  EXPECT_EQ(R_CoronaView(0)->activeCount, 0);
  EXPECT_EQ(R_CoronaView(0)->pendingCount, 0);
  EXPECT_TRUE(g_quads.empty());
}

// A probe's age adds the steps, which a clock jump makes as long as the int range: it is held at
// the int's end rather than wrapping to a probe that never grew old enough.
TEST_F(Coronas, AProbesAgeIsHeldAcrossClockJumps) {
  Load(1);
  view.timeMsec = INT_MIN + 100;
  RB_UpdateCoronas(view, 0);
  ASSERT_EQ(R_CoronaView(0)->pendingCount, 1);
  EXPECT_EQ(R_CoronaView(0)->pending[0].age, 10);
  // Tracked as active (an unseen pending probe past 200 ms is dropped), with an age near the end.
  gfx_corona_view_t &cv = *R_CoronaView(0);
  cv.active[0] = cv.pending[0];
  cv.active[0].age = INT_MAX - 20;
  cv.pending[0].active = false;
  cv.activeCount = 1;
  cv.pendingCount = 0;
  view.frame = 1;
  view.timeMsec = INT_MAX - 100;
  RB_UpdateCoronas(view, 0);
  ASSERT_TRUE(cv.active[0].active);
  EXPECT_EQ(cv.active[0].age, INT_MAX);
}

TEST_F(Coronas, QueriesAreReadOneFrameAfterIssueWithTwoGpusAndTwoWithOne) {
  for (int gpus : {1, 2}) {
    R_ReleaseCoronaQueries();
    R_SetSunQueryGpuCount(gpus);
    g_q = {};
    Load(1);
    for (int f = 0; f < 4; ++f) {
      g_q.frame = view.frame = f;
      RB_UpdateCoronas(view, 0);
    }
    ASSERT_FALSE(g_q.begun.empty()) << gpus;
    ASSERT_FALSE(g_q.read.empty()) << gpus;
    const gpu_query_t first = g_q.begun[0].second;
    int readFrame = -1;
    for (const auto &r : g_q.read)
      if (r.second == first) readFrame = r.first;
    EXPECT_EQ(readFrame - g_q.begun[0].first, gpus == 2 ? 1 : 2) << gpus << " GPUs";
  }
}

TEST_F(Coronas, APendingCoronaSeenForMoreThan200MsBecomesActive) {
  Load(1);
  // Every depth-tested query sees half of what the untested one sees.
  for (int q = 1; q <= 1024; ++q) g_q.pixels[static_cast<gpu_query_t>(q)] = (q % 2) ? 50 : 100;
  int frames = 0;
  while (R_CoronaView(0)->activeCount == 0 && frames < 20) {
    g_q.frame = view.frame = frames++;
    view.timeMsec += 50;
    RB_UpdateCoronas(view, 0);
  }
  EXPECT_EQ(R_CoronaView(0)->activeCount, 1);
  EXPECT_EQ(R_CoronaView(0)->pendingCount, 0);
  EXPECT_EQ(frames, 5) << "the first step is 10 ms, then 50 each: past 200 ms at the fifth";
  const gfx_corona_probe_t &p = R_CoronaView(0)->active[0];
  EXPECT_TRUE(p.seen);
  EXPECT_FLOAT_EQ(p.target, 0.5f);
  // It is not a candidate again while tracked.
  g_q.frame = view.frame = frames;
  view.timeMsec += 50;
  RB_UpdateCoronas(view, 0);
  EXPECT_EQ(R_CoronaView(0)->pendingCount, 0);
}

// The probes point into the world's corona table: a new table (another map, or none) leaves no probe
// on an entry of the old one, which would be read after it was freed and drawn in the new world.
TEST_F(Coronas, ANewCoronaTableLeavesNoProbeOnTheOldOne) {
  for (int q = 1; q <= 1024; ++q) g_q.pixels[static_cast<gpu_query_t>(q)] = 100;
  for (const int next : {40, 0}) {
    SCOPED_TRACE(next);
    Load(1);
    for (int f = 0; f < 6; ++f) {
      g_q.frame = view.frame = f;
      view.timeMsec += 50;
      RB_UpdateCoronas(view, 0);
    }
    ASSERT_EQ(R_CoronaView(0)->activeCount, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(next) * 32);
    for (int i = 0; i < next; ++i) {
      const float c[8] = {100, static_cast<float>(i), 0, 4, 1, 1, 1, 1};
      std::memcpy(bytes.data() + i * 32, c, sizeof(c));
    }
    R_SetWorldCoronas(bytes.data(), next);
    const gfx_corona_view_t &cv = *R_CoronaView(0);
    EXPECT_EQ(cv.activeCount, 0);
    EXPECT_EQ(cv.pendingCount, 0);
    for (int p = 0; p < GFX_CORONA_PROBES; ++p) {
      EXPECT_FALSE(cv.active[p].active);
      EXPECT_EQ(cv.active[p].corona, nullptr);
      EXPECT_FALSE(cv.pending[p].active);
    }
    g_quads.clear();
    g_q.frame = view.frame = 6;
    view.timeMsec += 50;
    RB_UpdateCoronas(view, 0);
    EXPECT_EQ(cv.pendingCount, next ? GFX_CORONA_PROBES : 0) << "only the new table's coronas are candidates";
    if (!next) {
      EXPECT_TRUE(g_quads.empty()) << "nothing of the old world is drawn";
    }
    R_ReleaseCoronaQueries();
  }
}
}  // namespace

namespace {
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

TEST_F(SunQueries, ADeviceWithoutOcclusionQueriesSaysSoOncePerSetAndFillsNoSlot) {
  gfxOcclusionOps = {};
  PrintCapture capture;
  R_CreateSunQueries();
  R_CreateCoronaQueries();
  EXPECT_EQ(Count(capture.Text(), "Occlusion query creation failed: "), 2u) << capture.Text();
  for (const gfx_sun_query_t &sun : sunQueries)
    for (gpu_query_t q : sun.handle) EXPECT_EQ(q, 0u);
  EXPECT_EQ(R_CoronaView(0)->active[0].queryA[0], 0u);
  RB_DrawSun(view, 0);
  EXPECT_EQ(g_traces, 1) << "the low-quality test decides";
}

TEST_F(SunQueries, StartUpCalibrationKeepsTheQueriesOrFallsBackToTheLowQualityTest) {
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(gpu_device_params_t{}, &device), GPU_OK);
  dx.device = std::move(device);
  R_CreateSunQueries();
  ASSERT_NE(sunQueries[0].handle[0], 0u);
  // The calibration square answers 200 of its 256 pixels: the total, the queries kept.
  g_q.pixels[static_cast<gpu_query_t>(g_q.next + 1)] = 200;
  {
    PrintCapture capture;
    R_InitSunCalibration();
    EXPECT_EQ(capture.Text().find("calibration failed"), std::string::npos);
  }
  EXPECT_EQ(R_CalibrationTotal(), 200u);
  EXPECT_NE(sunQueries[0].handle[0], 0u);
  // Nothing visible: the sun queries go and the trace takes over.
  {
    PrintCapture capture;
    R_InitSunCalibration();
    EXPECT_NE(capture.Text().find("Sun sprite occlusion query calibration failed; reverting to low-quality sun "
                                  "visibility test"),
              std::string::npos);
  }
  EXPECT_EQ(R_CalibrationTotal(), 0u);
  EXPECT_EQ(sunQueries[0].handle[0], 0u);
  dx.device.reset();
  // No device: no calibration at all.
  R_SetCalibrationTotal(77);
  R_InitSunCalibration();
  EXPECT_EQ(R_CalibrationTotal(), 77u);
}
