// Cinematic playback on its thread, driven the way the back end drives it (one step per frame), with
// videos served by the file system and planes going to the null GPU device.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "database/database_public.h"
#include "fixtures/cinema_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cinematic.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "sound/sound_public.h"

namespace {

std::atomic<int> g_now{0};
int TestClock() { return g_now; }

// The file layer's stand-in for a slow disk: while blocked, reads wait until released.
std::mutex g_readLock;
std::condition_variable g_readWake;
bool g_readsBlocked = false;
std::atomic<int> g_readsWaiting{0};
void BlockingReadHook(uint64_t, size_t) {
  std::unique_lock hold(g_readLock);
  ++g_readsWaiting;
  g_readWake.wait(hold, [] { return !g_readsBlocked; });
  --g_readsWaiting;
}
void BlockReads(bool blocked) {
  {
    std::lock_guard hold(g_readLock);
    g_readsBlocked = blocked;
  }
  g_readWake.notify_all();
}

Sys_Event *ReadGate() { return Sys_DatabaseEvent(DATABASE_EVENT_READ_PERMISSION); }

class CinematicPlay : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    ReadGate()->Init(true, true);
    g_now = 0;
    R_Cinematic_SetClock(TestClock);
    R_ResetImageGlobals();
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = params.height = 8;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    textures = std::make_unique<r_gpu_texture_device_t>(device.get());
    imageGlobals.device = textures.get();
    R_InitBuiltinImages(nullptr);
    builtinTextures = script.liveTextures;
  }
  void TearDown() override {
    BlockReads(false);
    R_Cinematic_Shutdown();
    // A test that drew through the renderer's own device gives it back.
    if (dx.device) device = std::move(dx.device);
    com_hooks.renderWaitStep = nullptr;
    R_Cinematic_SetReadHook(nullptr);
    R_Cinematic_SetClock(nullptr);
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    textures.reset();
  }
  static vkfixture::ZipMember Video(const std::string &name, const vkvwriter::Video &video) {
    const std::vector<uint8_t> bytes = cinema_fixture::FileBytes(video);
    return {"video/" + name + ".vkv", std::string(bytes.begin(), bytes.end())};
  }
  void Serve(const std::vector<vkfixture::ZipMember> &members) {
    sandbox.WriteBaseArchive(members);
    sandbox.Start();
  }
  // One back-end frame at `timeMs` of the test clock.
  static void Frame(int timeMs) {
    g_now = timeMs;
    R_Cinematic_UpdateFrame();
  }
  // A frame at `timeMs`, repeated in real time while the stream is starved: a busy machine may leave
  // the reader behind, and the stream then waits, on the same clock, for the next frame's bytes and
  // shows that frame, never a later one.
  static void FrameOnceFed(int timeMs) {
    Frame(timeMs);
    for (int i = 0; i < 2000 && R_Cinematic_IsStarved(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Frame(timeMs);
    }
  }
  // The bytes the null device holds for a device plane of the current set.
  std::vector<uint8_t> DeviceBytes(int plane) {
    const gfx_image_t *image = R_Cinematic_DevicePlane(R_Cinematic_Status().textureSet, plane);
    if (!image) return {};
    return script.textures[image->texture].levels[{0, 0}];
  }
  void ExpectFrame(const vkvwriter::Frame &want, const std::string &where) {
    EXPECT_EQ(want.y, R_Cinematic_StagingPlane(CINEMATIC_PLANE_Y)) << where;
    EXPECT_EQ(want.cr, R_Cinematic_StagingPlane(CINEMATIC_PLANE_CR)) << where;
    EXPECT_EQ(want.cb, R_Cinematic_StagingPlane(CINEMATIC_PLANE_CB)) << where;
    EXPECT_EQ(want.y, DeviceBytes(CINEMATIC_PLANE_Y)) << where;
    EXPECT_EQ(want.cr, DeviceBytes(CINEMATIC_PLANE_CR)) << where;
    EXPECT_EQ(want.cb, DeviceBytes(CINEMATIC_PLANE_CB)) << where;
  }
  static void ExpectDefaultsBound() {
    EXPECT_EQ(Image_FindInHash("$black"), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_Y]));
    EXPECT_EQ(Image_FindInHash("$gray"), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_CR]));
    EXPECT_EQ(Image_FindInHash("$gray"), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_CB]));
    EXPECT_EQ(Image_FindInHash("$black"), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_A]));
  }

  vkfixture::FsSandbox sandbox;
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  std::unique_ptr<r_gpu_texture_device_t> textures;
  int builtinTextures = 0;
};

// Streamed and from memory: every frame's planes reach the staging and device planes exactly, at
// the frame's time; the planes are bound to the code samplers; the last frame finishes the video
// and ends its sound.
TEST_F(CinematicPlay, PlanesEqualTheEncodedFramesAtTheirTimes) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(18, 10, 4, true, 10);
  Serve({Video("clip", clip)});
  for (uint32_t flags : {0u, CINEMATIC_FLAG_MEMORY}) {
    SCOPED_TRACE(flags);
    R_Cinematic_Init(4 << 20);
    builtinTextures = script.liveTextures;
    const int soundChanges = SND_VideoSoundChangeCount();
    R_Cinematic_StartPlayback("clip", flags | CINEMATIC_FLAG_SOUND, 0.5f);
    EXPECT_FALSE(R_Cinematic_IsFinished());
    for (int k = 0; k < 4; ++k) {
      // Half a frame later nothing new is due.
      Frame(k * 100 + 50);
      const cinematic_status_t s = R_Cinematic_Status();
      ASSERT_EQ("clip", s.name);
      EXPECT_EQ(static_cast<uint32_t>(k + 1), s.framesDecoded);
      ExpectFrame(clip.frames[k], "frame " + std::to_string(k));
      EXPECT_EQ(clip.frames[k].a, R_Cinematic_StagingPlane(CINEMATIC_PLANE_A));
      EXPECT_EQ(clip.frames[k].a, DeviceBytes(CINEMATIC_PLANE_A));
      for (int p = 0; p < CINEMATIC_PLANE_COUNT; ++p)
        EXPECT_EQ(R_Cinematic_DevicePlane(s.textureSet, p), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[p]));
      EXPECT_TRUE(R_Cinematic_IsPlaying());
      EXPECT_EQ(k < 3, SND_VideoSoundPlaying()) << k;
      EXPECT_EQ(k == 3, R_Cinematic_IsFinished()) << k;
      if (k < 3) {
        EXPECT_EQ(static_cast<uint64_t>((k + 1) * 100), s.playbackTimeMs);
      }
    }
    EXPECT_EQ(soundChanges + 2, SND_VideoSoundChangeCount());
    // A finished video keeps its last frame.
    Frame(1000);
    EXPECT_EQ(4u, R_Cinematic_Status().framesDecoded);
    R_Cinematic_Shutdown();
    EXPECT_EQ(builtinTextures, script.liveTextures);
  }
}

TEST_F(CinematicPlay, LoopStartsAgainAndTheClockFollows) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(8, 8, 3, false, 10);
  Serve({Video("loop", clip)});
  R_Cinematic_Init(4 << 20);
  R_Cinematic_StartPlayback("loop", CINEMATIC_FLAG_LOOP | CINEMATIC_FLAG_MEMORY, 1.0f);
  const int order[] = {0, 1, 2, 0, 1, 2, 0};
  int time = 0;
  for (int k = 0; k < 7; ++k) {
    Frame(time);
    ExpectFrame(clip.frames[order[k]], "step " + std::to_string(k));
    time += order[k] == 2 ? 1 : 100;  // the frame after a wrap is due at once
  }
  EXPECT_FALSE(R_Cinematic_IsFinished());
  // The white alpha plane stands in for a video without alpha.
  EXPECT_EQ(Image_FindInHash("$white"), R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_A]));
}

TEST_F(CinematicPlay, OpenOrderFallsBackToDefaultThenToTheDefaultImages) {
  const vkvwriter::Video fallback = cinema_fixture::PatternVideo(6, 4, 2, false, 10);
  Serve({Video("default", fallback)});
  R_Cinematic_Init(4 << 20);
  {
    PrintCapture capture;
    R_Cinematic_StartPlayback("missing", 0, 1.0f);
    Frame(0);
    EXPECT_NE(std::string::npos,
              capture.Text().find("R_Cinematic_Open 'missing' failed: Open failed; trying default.\n"));
    EXPECT_EQ("missing", R_Cinematic_Status().name);
    EXPECT_EQ(6u, R_Cinematic_Status().planes.width);
    ExpectFrame(fallback.frames[0], "default");
  }
  // An empty request stops: the defaults are bound and the arena is free again.
  R_Cinematic_StartPlayback("", 0, 1.0f);
  Frame(10);
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_EQ("", R_Cinematic_Status().name);
  EXPECT_EQ(0u, R_Cinematic_Status().arenaUsed);
  EXPECT_FALSE(SND_VideoSoundPlaying());
  ExpectDefaultsBound();
}

TEST_F(CinematicPlay, WithoutADefaultNothingPlays) {
  Serve({});
  R_Cinematic_Init(4 << 20);
  PrintCapture capture;
  R_Cinematic_StartPlayback("missing", CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(0);
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'missing' failed: Open failed; trying default.\n"));
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'default' failed: Open failed; not playing movie.\n"));
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_FALSE(SND_VideoSoundPlaying());
  ExpectDefaultsBound();
}

// A memory request larger than the arena fails with the reason and falls back.
TEST_F(CinematicPlay, MemoryPlaybackOfAFileLargerThanTheArenaFallsBack) {
  const vkfixture::ZipMember big = Video("big", cinema_fixture::PatternVideo(64, 64, 6, false));
  const vkvwriter::Video fallback = cinema_fixture::PatternVideo(4, 4, 1, false);
  Serve({big, Video("default", fallback)});
  const size_t arena = big.data.size() - 1;
  R_Cinematic_Init(arena);
  PrintCapture capture;
  R_Cinematic_StartPlayback("big", CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(0);
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'big' failed: Cinematic too big (" + std::to_string(big.data.size()) +
                                " > " + std::to_string(arena) + "); trying default.\n"))
      << capture.Text();
  EXPECT_EQ(4u, R_Cinematic_Status().planes.width);
}

// A raw file of the asset database (0x20) plays from its own bytes, whole or streamed: its frames
// reach the planes, no disk is taken from the database, and a loose file of the same name is not
// it. A raw file the database lacks falls back to the raw "default".
TEST_F(CinematicPlay, RawFilesOfTheDatabasePlayFromTheirBytes) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(12, 8, 3, false, 10);
  const vkvwriter::Video loose = cinema_fixture::PatternVideo(4, 4, 3, false, 10);
  const vkvwriter::Video fallback = cinema_fixture::PatternVideo(6, 6, 2, false, 10);
  Serve({Video("loose", loose)});
  DB_InitXAssets();
  const std::vector<uint8_t> clipBytes = cinema_fixture::FileBytes(clip);
  const std::vector<uint8_t> fallbackBytes = cinema_fixture::FileBytes(fallback);
  raw_file_t clipRaw{"video/clip.vkv", static_cast<int>(clipBytes.size()),
                     reinterpret_cast<const char *>(clipBytes.data())};
  raw_file_t fallbackRaw{"video/default.vkv", static_cast<int>(fallbackBytes.size()),
                         reinterpret_cast<const char *>(fallbackBytes.data())};
  xasset_header_t header;
  header.rawfile = &clipRaw;
  DB_AddXAsset(ASSET_TYPE_RAWFILE, header);
  header.rawfile = &fallbackRaw;
  DB_AddXAsset(ASSET_TYPE_RAWFILE, header);
  // A buffer of about two frames, so that the stream really reads ahead.
  R_Cinematic_Init(CINEMATIC_IO_RESERVE + clipBytes.size() * 2 / 3);
  for (uint32_t flags : {CINEMATIC_FLAG_RAW_FILE, CINEMATIC_FLAG_RAW_FILE | CINEMATIC_FLAG_MEMORY}) {
    SCOPED_TRACE(flags);
    R_Cinematic_StartPlayback("clip", flags, 1.0f);
    for (int k = 0; k < 3; ++k) {
      FrameOnceFed(k * 100);
      ASSERT_EQ("clip", R_Cinematic_Status().name);
      ExpectFrame(clip.frames[k], "frame " + std::to_string(k));
      EXPECT_FALSE(R_Cinematic_Status().hasDisk);
      EXPECT_TRUE(ReadGate()->IsSet());
    }
    EXPECT_TRUE(R_Cinematic_IsFinished());
  }
  PrintCapture capture;
  R_Cinematic_StartPlayback("loose", CINEMATIC_FLAG_RAW_FILE | CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(1000);
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'loose' failed: Couldn't find rawfile 'video/loose.vkv' in db; "
                                "trying default.\n"))
      << capture.Text();
  EXPECT_EQ(6u, R_Cinematic_Status().planes.width);
  ExpectFrame(fallback.frames[0], "default");
  R_Cinematic_Shutdown();
  DB_ShutdownXAssets();
}

// A stream whose reader stalls drains its read-ahead buffer: the video takes the disk from the asset
// database below 50%, pauses (starved) below 40%, resumes once the reader refills it and gives the
// disk back above 95%.
TEST_F(CinematicPlay, ASlowReaderStarvesTheStreamAndTheDiskIsShared) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(32, 32, 60, false, 10);
  const vkfixture::ZipMember member = Video("slow", clip);
  Serve({member});
  // A read-ahead buffer of about eight frames.
  const size_t ioSize = member.data.size() * 8 / 60;
  R_Cinematic_Init(CINEMATIC_IO_RESERVE + ioSize);
  R_Cinematic_SetReadHook(BlockingReadHook);
  R_Cinematic_StartPlayback("slow", 0, 1.0f);
  int time = 0;
  Frame(time);
  ASSERT_EQ("slow", R_Cinematic_Status().name);
  // Full after the open: the disk goes back to the database.
  // The reader runs in real time: the clock stays put while it fills, so that a busy machine does
  // not play the buffer away first.
  for (int i = 0; i < 4000 && R_Cinematic_Status().hasDisk; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frame(time);
  }
  ASSERT_FALSE(R_Cinematic_Status().hasDisk);
  EXPECT_TRUE(ReadGate()->IsSet());

  BlockReads(true);
  bool tookDisk = false;
  uint32_t decoded = 0;
  for (int i = 0; i < 40 && !R_Cinematic_IsStarved(); ++i) {
    Frame(time += 100);
    const cinematic_status_t s = R_Cinematic_Status();
    if (s.hasDisk && !tookDisk) {
      tookDisk = true;
      EXPECT_LT(s.readAheadLevel, CINEMATIC_TAKE_DISK_LEVEL);
      EXPECT_FALSE(ReadGate()->IsSet());
    }
    decoded = s.framesDecoded;
  }
  ASSERT_TRUE(R_Cinematic_IsStarved());
  EXPECT_TRUE(tookDisk);
  EXPECT_LT(R_Cinematic_Status().readAheadLevel, CINEMATIC_STARVED_LEVEL);
  EXPECT_TRUE(R_Cinematic_Status().paused);
  // Starved frames decode nothing, however late it is.
  for (int i = 0; i < 3; ++i) Frame(time += 100);
  EXPECT_EQ(decoded, R_Cinematic_Status().framesDecoded);
  EXPECT_TRUE(R_Cinematic_IsStarved());

  BlockReads(false);
  for (int i = 0; i < 2000 && R_Cinematic_IsStarved(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frame(time);
  }
  ASSERT_FALSE(R_Cinematic_IsStarved());
  EXPECT_GE(R_Cinematic_Status().readAheadLevel, CINEMATIC_STARVED_LEVEL);
  Frame(time += 100);
  EXPECT_GT(R_Cinematic_Status().framesDecoded, decoded);
  for (int i = 0; i < 2000 && R_Cinematic_Status().hasDisk; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frame(time);
  }
  EXPECT_FALSE(R_Cinematic_Status().hasDisk);
  EXPECT_TRUE(ReadGate()->IsSet());
  const uint32_t frame = R_Cinematic_Status().framesDecoded - 1;
  ExpectFrame(clip.frames[frame], "after the stall");
}

// A read-ahead buffer smaller than two frames is full with one: the open does not wait for a level
// the buffer cannot reach, and every frame still plays.
TEST_F(CinematicPlay, ABufferOfLessThanTwoFramesStillPlays) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(48, 48, 6, false, 10);
  const vkfixture::ZipMember member = Video("big_frames", clip);
  Serve({member});
  R_Cinematic_Init(CINEMATIC_IO_RESERVE + member.data.size() * 3 / 2 / 6);
  R_Cinematic_StartPlayback("big_frames", 0, 1.0f);
  for (int k = 0; k < 6; ++k) {
    FrameOnceFed(k * 100);
    ASSERT_EQ("big_frames", R_Cinematic_Status().name);
    ExpectFrame(clip.frames[k], "frame " + std::to_string(k));
  }
  EXPECT_TRUE(R_Cinematic_IsFinished());
}

// While the current video lets the back end run on (0x1), a frame does not wait for the next video
// to open: the defaults stay bound until it has opened.
TEST_F(CinematicPlay, TheBackEndRunsOnWhileAVideoOpens) {
  Serve({Video("first", cinema_fixture::PatternVideo(4, 4, 30, false, 10)),
         Video("second", cinema_fixture::PatternVideo(6, 6, 30, false, 10))});
  R_Cinematic_Init(4 << 20);
  R_Cinematic_StartPlayback("first", CINEMATIC_FLAG_NO_WAIT | CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(0);
  ASSERT_EQ("first", R_Cinematic_Status().name);
  R_Cinematic_SetReadHook(BlockingReadHook);
  BlockReads(true);
  R_Cinematic_StartPlayback("second", 0, 1.0f);
  Frame(100);
  // The thread waits for the disk inside the open; the frame went on with the defaults.
  for (int i = 0; i < 2000 && g_readsWaiting == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(1, g_readsWaiting.load());
  ExpectDefaultsBound();
  BlockReads(false);
  Frame(200);
  EXPECT_EQ("second", R_Cinematic_Status().name);
  EXPECT_EQ(6u, R_Cinematic_Status().planes.width);
  EXPECT_EQ(1u, R_Cinematic_Status().framesDecoded);
}

// The mask table follows the playing video's time: "sp_level13_load" at 12700 ms has one rectangle,
// which becomes a constant only while mature content is off.
TEST_F(CinematicPlay, MasksFollowThePlaybackTime) {
  Serve({Video("sp_level13_load", cinema_fixture::PatternVideo(2, 2, 140, false, 10))});
  // Off even when an earlier case in this process registered it on.
  Dvar_SetBool(Dvar_RegisterBool("cg_mature", false, 0, "mature content"), false);
  R_Cinematic_Init(4 << 20);
  R_Cinematic_StartPlayback("sp_level13_load", CINEMATIC_FLAG_MEMORY, 1.0f);
  int time = 0;
  while (R_Cinematic_Status().playbackTimeMs < 12700 && time < 20000) Frame(time += 100);
  ASSERT_EQ(12700u, R_Cinematic_Status().playbackTimeMs);
  Frame(time += 100);
  float constants[2][4];
  R_Cinematic_CurrentMaskConstants(constants);
  const float want[4] = {0.3125f, 200.0f / 720, 0.625f, 520.0f / 720};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(want[c], constants[0][c]) << c;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(0.0f, constants[1][c]) << c;
  Dvar_SetBool(Dvar_FindVar("cg_mature"), true);
  R_Cinematic_CurrentMaskConstants(constants);
  EXPECT_EQ(0.0f, constants[0][0]);
  Dvar_SetBool(Dvar_FindVar("cg_mature"), false);
  // Past its end the slot is free again.
  while (R_Cinematic_Status().playbackTimeMs < 13100) Frame(time += 100);
  Frame(time += 100);
  R_Cinematic_CurrentMaskConstants(constants);
  EXPECT_EQ(0.0f, constants[0][2]);
}

// The back end's frame runs the playback step once the device frame has begun: each issued frame,
// executed at once on this thread or handed to the render thread, decodes the due frame, uploads
// its planes inside the device frame and binds them. The hand-off does not wait for the frame: it
// returns while the render thread is still held in the step by a stalled open.
TEST_F(CinematicPlay, IssuedFramesRunThePlaybackStepInsideTheDeviceFrame) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(8, 6, 4, false, 10);
  Serve({Video("clip", clip)});
  if (!Dvar_FindVar("r_smp_backend")) Dvar_RegisterBool("r_smp_backend", true, 0, "back end on its own thread");
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0, "threads allowed");
  Dvar_SetBoolByName("sys_smp_allowed", true);
  com_hooks.renderWaitStep = RB_WaitStep;
  if (!Sys_ThreadExists(THREAD_BACKEND)) {
    ASSERT_TRUE(Sys_SpawnRenderThread(RB_RenderThreadMain));
  }
  dx.device = std::move(device);
  R_Cinematic_Init(4 << 20);
  R_Cinematic_SetReadHook(BlockingReadHook);
  for (bool handOff : {false, true}) {
    SCOPED_TRACE(handOff ? "handed to the render thread" : "executed at once");
    Dvar_SetBoolByName("r_smp_backend", handOff);
    script.log.clear();
    BlockReads(handOff);
    R_Cinematic_StartPlayback("clip", 0, 1.0f);
    const int backEndFrames = RB_BackEndFrameCount();
    for (int k = 0; k < 4; ++k) {
      g_now = k * 100 + 50;
      const int frontEndFrames = R_FrontEndFrameCount();
      R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
      EXPECT_EQ(frontEndFrames + 1, R_FrontEndFrameCount());
      if (handOff && k == 0) {
        for (int i = 0; i < 2000 && g_readsWaiting == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(1, g_readsWaiting.load());
        EXPECT_FALSE(Sys_RenderEvent(1)->IsSet()) << "the frame is still being executed";
        BlockReads(false);
      }
      R_WaitForIssuedFrames();
      EXPECT_EQ(backEndFrames + k + 1, RB_BackEndFrameCount());
      ASSERT_EQ("clip", R_Cinematic_Status().name);
      EXPECT_EQ(static_cast<uint32_t>(k + 1), R_Cinematic_Status().framesDecoded);
      ExpectFrame(clip.frames[k], "frame " + std::to_string(k));
      for (int p = CINEMATIC_PLANE_Y; p <= CINEMATIC_PLANE_CB; ++p)
        EXPECT_EQ(R_Cinematic_DevicePlane(R_Cinematic_Status().textureSet, p),
                  R_GetCodeImage(CINEMATIC_PLANE_SAMPLERS[p]));
    }
    EXPECT_TRUE(R_Cinematic_IsFinished());
    // Every frame: begin, the step's uploads (three planes), the cleared frame buffer, present.
    std::vector<std::string> frames;
    for (const std::string &line : script.log) {
      const bool upload = line.rfind("UpdateTexture", 0) == 0;
      if (line == "BeginFrame" || line == "Present") {
        frames.push_back(line);
      } else if (upload && !frames.empty() && frames.back() == "BeginFrame") {
        frames.push_back("upload");
      }
    }
    const std::vector<std::string> one = {"BeginFrame", "upload", "Present"};
    std::vector<std::string> want;
    for (int k = 0; k < 4; ++k) want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(want, frames);
  }
}

// Lost device: both device-plane sets go, come back cleared, and playback goes on.
TEST_F(CinematicPlay, LostDeviceReleasesAndRecreatesThePlanes) {
  const vkvwriter::Video clip = cinema_fixture::PatternVideo(10, 6, 5, false, 10);
  Serve({Video("clip", clip), Video("other", cinema_fixture::PatternVideo(4, 4, 5, false, 10))});
  R_Cinematic_Init(4 << 20);
  // The previous video's planes stay in the other set until that set is used again.
  R_Cinematic_StartPlayback("other", CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(0);
  R_Cinematic_StartPlayback("clip", CINEMATIC_FLAG_MEMORY, 1.0f);
  Frame(0);
  Frame(100);
  EXPECT_EQ(6, R_Cinematic_Status().liveDevicePlanes);
  R_Cinematic_BeginLostDevice();
  EXPECT_EQ(0, R_Cinematic_Status().liveDevicePlanes);
  EXPECT_EQ(builtinTextures, script.liveTextures);
  EXPECT_TRUE(R_Cinematic_Status().paused);
  R_Cinematic_EndLostDevice();
  EXPECT_EQ(3, R_Cinematic_Status().liveDevicePlanes);
  EXPECT_EQ(std::vector<uint8_t>(60, 0), DeviceBytes(CINEMATIC_PLANE_Y));
  // Paused time does not count: the next frame is due 100 ms after the pause is lifted.
  Frame(5000);
  EXPECT_FALSE(R_Cinematic_Status().paused);
  EXPECT_EQ(2u, R_Cinematic_Status().framesDecoded);
  Frame(5100);
  ExpectFrame(clip.frames[2], "after the loss");
  R_Cinematic_Shutdown();
  EXPECT_EQ(builtinTextures, script.liveTextures);
}

}  // namespace
