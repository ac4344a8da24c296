// Cinematic playback: the request, the "Cinematic" thread and its states, the back end's per-frame
// step, the staging and device planes, starvation, disk sharing with the asset database and lost
// device.
//
// The thread runs only between a resume by the back end and its own signal, so the state below is
// touched by one thread at a time; the events order the hand-overs. The cinematic lock is held by
// the back end's step, the lost-device steps, shutdown and the client's start; the request lock
// guards the pending request, and is taken after the cinematic lock when both are needed.
#include <atomic>
#include <cstring>
#include <mutex>

#include "gfx/gfx_public.h"
#include "gfx/r_cinematic.h"
#include "gfx/r_cinematic_masks.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kSignalEvent = 0;  // set by the thread when it hands back (initially set)
constexpr int kResumeEvent = 1;  // set by the back end to let the thread run
// The device planes' usage: dynamic, no mipmaps, no picmip.
constexpr uint32_t kDevicePlaneFlags = IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_NOMIPMAPS | IMAGE_FLAG_NOPICMIP;
// Counted with the other code-made textures.
constexpr int kDevicePlaneCategory = 3;
const char *const kPlaneNames[CINEMATIC_PLANE_COUNT] = {"y", "cr", "cb", "a"};

struct staging_set_t {
  std::vector<uint8_t> planes[CINEMATIC_PLANE_COUNT];
};

struct cinematic_globals_t {
  std::recursive_mutex lock;
  std::mutex requestLock;
  // The request (request lock).
  char requestName[CINEMATIC_MAX_NAME + 1] = {};
  uint32_t requestFlags = 0;
  float requestVolume = 0;
  bool requestSound = false;  // the sound output lets the video's sound play
  bool requestPending = false;
  // Read by the client and the statistics monitor at any time.
  std::atomic<bool> finished{false};
  std::atomic<bool> starved{false};
  std::atomic<bool> playing{false};
  std::atomic<uint32_t> flags{0};
  std::atomic<int> completedSet{-1};
  std::atomic<int> state{CINEMATIC_STATE_STEP_DONE};
  // The thread's state.
  char currentName[CINEMATIC_MAX_NAME + 1] = {};
  char maskName[CINEMATIC_MASK_NAME] = {};
  cinema_t *video = nullptr;
  bool memory = false;
  float volume = 0;
  bool rawFile = false;  // read from the database's memory: no disk to share
  cinema_planes_desc_t desc;
  int decodeSet = 0;
  int textureSet = 0;
  uint64_t playbackTimeMs = 0;
  uint32_t framesDecoded = 0;
  bool lastFrameShown = false;
  bool hasDisk = false;
  int idleSteps = 0;
  int64_t clockMs = 0;  // playback clock: runs while the video is not paused
  int lastClock = 0;
  cinematic_arena_t arena;
  cinematic_masks_t masks;
  staging_set_t staging[2];
  gfx_image_t devicePlanes[2][CINEMATIC_PLANE_COUNT];
  bool threadStarted = false;
  bool shutdown = false;
  bool initialized = false;
  int (*clock)() = Sys_Milliseconds;
};

cinematic_globals_t &Cin() {
  static cinematic_globals_t *globals = new cinematic_globals_t;  // the thread runs for ever
  return *globals;
}

Sys_Event *Signal() { return Sys_CinematicEvent(kSignalEvent); }
Sys_Event *Resume() { return Sys_CinematicEvent(kResumeEvent); }

// The thread hands the step to the back end in `state` and waits until it is resumed.
void AskBackEnd(int state) {
  Resume()->Reset();
  Cin().state = state;
  Signal()->Set();
  Resume()->Wait();
}

// --- Planes ----------------------------------------------------------------------------------------
size_t PlaneBytes(const cinema_planes_desc_t &d, int plane) {
  if (plane == CINEMATIC_PLANE_Y || plane == CINEMATIC_PLANE_A) return static_cast<size_t>(d.width) * d.height;
  return static_cast<size_t>(d.chromaWidth) * d.chromaHeight;
}

bool PlaneUsed(const cinema_planes_desc_t &d, int plane) { return plane != CINEMATIC_PLANE_A || d.hasAlpha; }

void ReleaseDeviceSet(int set) {
  for (gfx_image_t &image : Cin().devicePlanes[set])
    if (image.texture) Image_Release(&image);
}

// Each plane's device texture, with its bytes set to `fill` (the texture is undefined until written).
void CreateDeviceSet(int set) {
  cinematic_globals_t &c = Cin();
  ReleaseDeviceSet(set);
  const bool locked = R_AcquireDeviceLock();
  for (int p = 0; p < CINEMATIC_PLANE_COUNT; ++p) {
    if (!PlaneUsed(c.desc, p)) continue;
    gfx_image_t &image = c.devicePlanes[set][p];
    image.name = std::string("$cinematic_") + kPlaneNames[p] + std::to_string(set);
    image.category = kDevicePlaneCategory;
    image.track = IMAGE_TRACK_BUILTIN;
    image.codeCreated = true;
    const bool luminanceSize = p == CINEMATIC_PLANE_Y || p == CINEMATIC_PLANE_A;
    const int w = static_cast<int>(luminanceSize ? c.desc.width : c.desc.chromaWidth);
    const int h = static_cast<int>(luminanceSize ? c.desc.height : c.desc.chromaHeight);
    if (!Image_Setup(&image, w, h, 1, kDevicePlaneFlags, R_FMT_L8) || !image.texture) continue;
    const uint8_t fill = p == CINEMATIC_PLANE_Y ? 0 : p == CINEMATIC_PLANE_A ? 255 : 128;
    const std::vector<uint8_t> clear(PlaneBytes(c.desc, p), fill);
    Image_UploadLevel(&image, 0, 0, clear.data());
  }
  if (locked) R_ReleaseDeviceLock();
}

void UploadPlanes(int stagingSet, int deviceSet) {
  cinematic_globals_t &c = Cin();
  const bool locked = R_AcquireDeviceLock();
  for (int p = 0; p < CINEMATIC_PLANE_COUNT; ++p) {
    gfx_image_t &image = c.devicePlanes[deviceSet][p];
    // The whole frame is dirty: every plane goes up.
    if (PlaneUsed(c.desc, p) && image.texture) Image_UploadLevel(&image, 0, 0, c.staging[stagingSet].planes[p].data());
  }
  if (locked) R_ReleaseDeviceLock();
}

void CreateTextures() {
  cinematic_globals_t &c = Cin();
  AskBackEnd(CINEMATIC_STATE_ASK_UNBIND);
  for (staging_set_t &set : c.staging)
    for (int p = 0; p < CINEMATIC_PLANE_COUNT; ++p)
      set.planes[p].assign(PlaneUsed(c.desc, p) ? PlaneBytes(c.desc, p) : 0, p == CINEMATIC_PLANE_Y ? 0 : 128);
  CreateDeviceSet(c.textureSet);
}

void UnbindPlanes() {
  for (int sampler : CINEMATIC_PLANE_SAMPLERS) R_SetCodeImage(sampler, nullptr);
}

const gfx_image_t *Builtin(const char *name) { return Image_FindInHash(name); }

// The back end's binding: the current set's device planes, or the defaults while no frame is ready.
void BindPlanes() {
  cinematic_globals_t &c = Cin();
  UnbindPlanes();
  if (c.completedSet < 0) {
    R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_Y], Builtin("$black"));
    R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_CR], Builtin("$gray"));
    R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_CB], Builtin("$gray"));
    R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_A], Builtin("$black"));
    return;
  }
  const gfx_image_t *set = c.devicePlanes[c.textureSet];
  for (int p = CINEMATIC_PLANE_Y; p <= CINEMATIC_PLANE_CB; ++p) R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[p], &set[p]);
  R_SetCodeImage(CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_A],
                 c.desc.hasAlpha ? &set[CINEMATIC_PLANE_A] : Builtin("$white"));
}

// --- Disk sharing ----------------------------------------------------------------------------------
std::atomic<bool> g_databaseReadsBlocked{false};

void TakeDisk() {
  cinematic_globals_t &c = Cin();
  if (c.video) Cinema_StartBackgroundReads(c.video);
  R_Cinematic_SetDiskPaused(true);
  c.hasDisk = true;
}

void GiveDiskBack() {
  cinematic_globals_t &c = Cin();
  if (!c.hasDisk) return;
  if (c.video) Cinema_StopBackgroundReads(c.video);
  R_Cinematic_SetDiskPaused(false);
  c.hasDisk = false;
}

// --- Opening and closing ---------------------------------------------------------------------------
void RestartClock() {
  cinematic_globals_t &c = Cin();
  c.clockMs = 0;
  c.lastClock = c.clock();
}

// One path: from memory into the arena, or streamed through the file system; a raw file of the
// database is played or streamed from its own bytes. The back end is asked for the open point
// first unless the request lets it run on.
cinema_t *OpenFile(const char *name, uint32_t flags, std::string *reason) {
  cinematic_globals_t &c = Cin();
  if (!R_Cinematic_NameValid(name)) {
    *reason = "Bad video name";
    return nullptr;
  }
  const bool wait = !(flags & CINEMATIC_FLAG_NO_WAIT);
  if (wait) AskBackEnd(CINEMATIC_STATE_ASK_OPEN);
  const std::string path = R_Cinematic_VideoPath(name);
  cinema_t *video = nullptr;
  std::string error;
  // A raw file is in the database's memory already: played from there, or streamed out of it.
  const bool raw = (flags & CINEMATIC_FLAG_RAW_FILE) != 0;
  const uint8_t *rawBytes = nullptr;
  size_t rawSize = 0;
  if (raw && !R_Cinematic_FindRawFile(path.c_str(), &rawBytes, &rawSize, reason)) {
    // The reason says why.
  } else if (flags & CINEMATIC_FLAG_MEMORY) {
    uint8_t *arenaBytes = nullptr;
    size_t size = rawSize;
    if (raw || R_Cinematic_ReadIntoArena(&c.arena, path.c_str(), &arenaBytes, &size, reason, FS_THREAD_STREAM)) {
      video = Cinema_OpenMemory(raw ? rawBytes : arenaBytes, size, &error);
      if (!video) *reason = "Open: " + error;
    }
  } else {
    size_t ioSize = 0;
    cinema_reader_t reader;
    bool haveReader = R_Cinematic_IoSize(&c.arena, &ioSize, reason);
    if (haveReader && raw) {
      R_Cinematic_MemoryReader(rawBytes, rawSize, &reader);
    } else if (haveReader) {
      haveReader = R_Cinematic_OpenFileReader(path.c_str(), &reader, reason);
    }
    if (haveReader) {
      video = Cinema_OpenReader(reader, ioSize, &error);
      if (!video) {
        Com_Printf(CON_CHANNEL_GFX, "Cinema_OpenReader failed on %s because: %s\n", path.c_str(), error.c_str());
        *reason = "Open: " + error;
      } else {
        // Fill the read-ahead buffer before the first frame, holding the disk. A raw file is read
        // from memory: its reads run throughout and leave the disk to the database.
        c.video = video;
        Cinema_Pause(video, true);
        if (raw) {
          Cinema_StartBackgroundReads(video);
        } else {
          TakeDisk();
        }
        while (Cinema_ReadAheadLevel(video) < CINEMATIC_GIVE_DISK_LEVEL) Sys_Sleep(1);
        Cinema_Pause(video, false);
        c.video = nullptr;
      }
    }
  }
  if (wait) AskBackEnd(CINEMATIC_STATE_OPENED);
  return video;
}

void CloseVideo() {
  cinematic_globals_t &c = Cin();
  SND_EndVideoSound();
  SND_CloseCinematicVoice();
  c.completedSet = -1;
  GiveDiskBack();
  Cinema_Close(c.video);
  c.video = nullptr;
  c.playing = false;
  c.currentName[0] = 0;
  R_Cinematic_ArenaReset(&c.arena);
}

bool OpenVideo(const char *name, uint32_t flags, float volume, bool sound) {
  cinematic_globals_t &c = Cin();
  SND_BeginVideoSound((flags & CINEMATIC_FLAG_SOUND) ? volume : 0.0f);
  c.textureSet ^= 1;
  c.completedSet = -1;
  R_Cinematic_ArenaReset(&c.arena);
  c.playbackTimeMs = 0;
  c.framesDecoded = 0;
  c.lastFrameShown = false;
  c.flags = flags;
  c.volume = volume;
  cinema_t *video = R_Cinematic_OpenWithDefault(
      &c.arena, name, [flags](const char *one, std::string *reason) { return OpenFile(one, flags, reason); });
  if (!video) {
    SND_EndVideoSound();
    return false;
  }
  c.video = video;
  c.memory = (flags & CINEMATIC_FLAG_MEMORY) != 0;
  c.rawFile = (flags & CINEMATIC_FLAG_RAW_FILE) != 0;
  // Track 0 carries the sound; the video's sound is off unless asked for.
  const float gain = (flags & CINEMATIC_FLAG_SOUND) ? volume * 32768.0f : 0.0f;
  Cinema_SetTrackVolume(video, 0, gain <= 0 ? 0 : gain >= 32768 ? 32768 : static_cast<int>(gain));
  for (int track = 1; track < CINEMA_TRACK_COUNT; ++track) Cinema_SetTrackVolume(video, track, 0);
  Cinema_SetLoop(video, (flags & CINEMATIC_FLAG_LOOP) != 0);
  const cinema_header_t &header = Cinema_Header(video);
  if (sound && (flags & CINEMATIC_FLAG_SOUND) && (header.flags & CINEMA_FLAG_AUDIO))
    SND_OpenCinematicVoice(static_cast<int>(header.audioRate), static_cast<int>(header.audioChannels));
  c.desc = Cinema_PlanesDesc(video);
  CreateTextures();
  std::strncpy(c.maskName, name, sizeof(c.maskName) - 1);
  c.maskName[sizeof(c.maskName) - 1] = 0;
  R_Cinematic_ClearMasks(&c.masks);
  RestartClock();
  return true;
}

// --- One decoding step -----------------------------------------------------------------------------
bool Advance() {
  cinematic_globals_t &c = Cin();
  cinema_t *v = c.video;
  const uint32_t flags = c.flags;
  R_Cinematic_UpdateMasks(&c.masks, c.maskName, c.playbackTimeMs);
  // Time spent paused (starved, lost device) does not count.
  const int now = c.clock();
  if (!Cinema_Paused(v)) c.clockMs += now - c.lastClock;
  c.lastClock = now;
  const int level = c.memory ? 100 : Cinema_ReadAheadLevel(v);
  bool pause = false;
  if (level < CINEMATIC_STARVED_LEVEL && !(flags & (CINEMATIC_FLAG_NO_WAIT | CINEMATIC_FLAG_NEVER_STARVE))) {
    c.starved = true;
    pause = true;
  }
  if (pause != Cinema_Paused(v)) {
    Cinema_Pause(v, pause);
    SND_PauseCinematicVoice(pause);
  }

  const bool loop = (flags & CINEMATIC_FLAG_LOOP) != 0;
  if (!c.lastFrameShown && !c.starved && Cinema_FrameDue(v, static_cast<uint64_t>(c.clockMs < 0 ? 0 : c.clockMs))) {
    const int set = c.decodeSet;
    staging_set_t &s = c.staging[set];
    cinema_plane_targets_t t;
    t.y = s.planes[CINEMATIC_PLANE_Y].data();
    t.cr = s.planes[CINEMATIC_PLANE_CR].data();
    t.cb = s.planes[CINEMATIC_PLANE_CB].data();
    t.a = c.desc.hasAlpha ? s.planes[CINEMATIC_PLANE_A].data() : nullptr;
    t.yPitch = t.aPitch = c.desc.width;
    t.crPitch = t.cbPitch = c.desc.chromaWidth;
    if (Cinema_DecodeFrame(v, t)) {
      const std::span<const int16_t> sound = Cinema_FrameSound(v);
      SND_QueueCinematicSound(sound.data(), sound.size());
      c.completedSet = set;
      c.decodeSet = set ^ 1;
      ++c.framesDecoded;
      UploadPlanes(set, c.textureSet);
      if (Cinema_AtLastFrame(v)) c.lastFrameShown = !loop;
      if (!Cinema_AtLastFrame(v) || loop) {
        const bool wraps = Cinema_AtLastFrame(v);
        Cinema_NextFrame(v);
        if (wraps) RestartClock();
      }
    }
  }
  // A corrupt frame or a failed read ends the video like its last frame.
  if (Cinema_Finished(v) || c.lastFrameShown) {
    GiveDiskBack();
    return false;
  }
  c.playbackTimeMs = Cinema_FrameTimeMs(Cinema_Header(v), Cinema_FrameNumber(v));
  const int after = c.memory ? 100 : Cinema_ReadAheadLevel(v);
  if (c.hasDisk && after > CINEMATIC_GIVE_DISK_LEVEL) {
    GiveDiskBack();
  } else if (!c.hasDisk && !c.memory && !c.rawFile && after < CINEMATIC_TAKE_DISK_LEVEL) {
    TakeDisk();
  }
  return true;
}

void ThreadStep() {
  cinematic_globals_t &c = Cin();
  char name[CINEMATIC_MAX_NAME + 1];
  uint32_t flags = 0;
  float volume = 0;
  bool sound = false;
  bool taken = false;
  {
    std::lock_guard hold(c.requestLock);
    if (c.requestPending) {
      std::memcpy(name, c.requestName, sizeof(name));
      flags = c.requestFlags;
      volume = c.requestVolume;
      sound = c.requestSound;
      c.requestPending = false;
      taken = true;
    }
  }
  c.starved = false;
  if (taken) {
    if (c.video) CloseVideo();
    if (name[0] && OpenVideo(name, flags, volume, sound)) {
      std::memcpy(c.currentName, name, sizeof(name));
      c.playing = true;
    } else {
      c.currentName[0] = 0;
      c.playing = false;
    }
  }
  if (c.video) {
    c.idleSteps = 0;
    if (!Advance()) {
      c.finished = true;
      SND_EndVideoSound();
    }
  } else if (c.arena.used) {
    if (++c.idleSteps >= CINEMATIC_IDLE_STEPS_BEFORE_RESET) {
      R_Cinematic_ArenaReset(&c.arena);
      c.idleSteps = 0;
    }
  }
}

void CinematicThread(unsigned int) {
  for (;;) {
    Resume()->Wait();
    // This thread is its own recovery point: a failed step ends the video, never the program.
    try {
      RecoveryPoint recovery;
      ThreadStep();
    } catch (const com_error_exception_t &) {
      Cin().finished = true;
    }
    Cin().state = CINEMATIC_STATE_STEP_DONE;
    Resume()->Reset();
    Signal()->Set();
  }
}

void ClearState() {
  cinematic_globals_t &c = Cin();
  c.requestName[0] = 0;
  c.requestPending = false;
  c.finished = false;
  c.starved = false;
  c.playing = false;
  c.flags = 0;
  c.completedSet = -1;
  c.currentName[0] = 0;
  c.maskName[0] = 0;
  c.video = nullptr;
  c.hasDisk = false;
  c.idleSteps = 0;
  c.shutdown = false;
  R_Cinematic_InitMasks(&c.masks);
}

}  // namespace

void R_Cinematic_Init(size_t arenaBytes) {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (c.initialized) return;
  ClearState();
  R_Cinematic_ArenaInit(&c.arena, arenaBytes);
  if (!c.threadStarted) {
    if (!Sys_SpawnCinematicThread(CinematicThread)) Com_Error(ERR_FATAL, "Failed to create cinematic thread");
    c.state = CINEMATIC_STATE_STEP_DONE;
    Sys_ResumeThread(THREAD_CINEMATIC);
    c.threadStarted = true;
  }
  c.initialized = true;
}

void R_Cinematic_Shutdown() {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (!c.initialized) return;
  {
    std::lock_guard request(c.requestLock);
    c.requestName[0] = 0;
    c.requestPending = true;
    c.finished = false;
  }
  c.shutdown = true;
  R_Cinematic_UpdateFrame();
  // A shutdown does not wait for an opening video, but the arena and the planes may only go once
  // the thread is idle and has taken the empty request. The thread's plane uploads take the
  // device lock, which the renderer's shutdown holds: it is let go for the waits.
  const bool held = R_ReleaseDeviceLock();
  R_Cinematic_WaitForThread(true);
  bool pending;
  {
    std::lock_guard request(c.requestLock);
    pending = c.requestPending;
  }
  if (pending) {
    Signal()->Reset();
    c.state = CINEMATIC_STATE_RUNNING;
    Resume()->Set();
    R_Cinematic_WaitForThread(true);
  }
  if (held) R_AcquireDeviceLock();
  UnbindPlanes();
  for (staging_set_t &set : c.staging)
    for (std::vector<uint8_t> &plane : set.planes) std::vector<uint8_t>().swap(plane);
  ReleaseDeviceSet(0);
  ReleaseDeviceSet(1);
  R_Cinematic_ArenaShutdown(&c.arena);
  c.initialized = false;
}

bool R_CinematicInitSound() {
  // The audio engine starts here when the sound system has not started it; the video's voice then
  // plays on the device the sound output chose.
  SND_InitXAudio2();
  return SND_CinematicSoundAllowed();
}

void R_Cinematic_StartPlayback(const char *name, uint32_t flags, float volume) {
  const bool sound = name && name[0] && (flags & CINEMATIC_FLAG_SOUND) && R_CinematicInitSound();
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  std::lock_guard request(c.requestLock);
  std::strncpy(c.requestName, name ? name : "", CINEMATIC_MAX_NAME);
  c.requestName[CINEMATIC_MAX_NAME] = 0;
  c.requestFlags = flags;
  c.requestVolume = volume;
  c.requestSound = sound;
  c.requestPending = true;
  c.finished = false;
  // A stop: no name is current from here on; the thread closes the video at its next step.
  if (!c.requestName[0]) c.playing = false;
}

bool R_Cinematic_WaitForThread(bool waitAll) {
  cinematic_globals_t &c = Cin();
  for (;;) {
    if (Signal()->Wait(1)) {
      switch (c.state) {
        case CINEMATIC_STATE_ASK_OPEN:
          Signal()->Reset();
          c.state = CINEMATIC_STATE_OPENING;
          Resume()->Set();
          break;
        case CINEMATIC_STATE_ASK_UNBIND:
          Signal()->Reset();
          UnbindPlanes();
          c.state = CINEMATIC_STATE_RUNNING;
          Resume()->Set();
          break;
        case CINEMATIC_STATE_OPENED:
          Signal()->Reset();
          c.state = CINEMATIC_STATE_RUNNING;
          Resume()->Set();
          break;
        default:
          return true;
      }
    } else if (!waitAll && c.state == CINEMATIC_STATE_OPENING) {
      return false;
    }
  }
}

void R_Cinematic_UpdateFrame() {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (!c.initialized) return;
  const bool waitAll = !(c.shutdown || (c.flags & CINEMATIC_FLAG_NO_WAIT));
  c.shutdown = false;
  const bool held = R_ReleaseDeviceLock();
  if (R_Cinematic_WaitForThread(waitAll)) {
    Signal()->Reset();
    c.state = CINEMATIC_STATE_RUNNING;
    Resume()->Set();
    R_Cinematic_WaitForThread(waitAll);
  }
  if (held) R_AcquireDeviceLock();
  BindPlanes();
}

bool R_Cinematic_IsFinished() { return Cin().finished; }
bool R_Cinematic_IsStarved() { return Cin().starved; }
bool R_Cinematic_IsPlaying() { return Cin().playing; }

void R_Cinematic_BeginLostDevice() {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (!c.initialized) return;
  GiveDiskBack();
  if (c.video) Cinema_Pause(c.video, true);
  UnbindPlanes();
  ReleaseDeviceSet(0);
  ReleaseDeviceSet(1);
}

void R_Cinematic_EndLostDevice() {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (!c.initialized || !c.video) return;
  // Cleared planes (black) until the next frame is decoded; the next step lifts the pause.
  CreateDeviceSet(c.textureSet);
}

void R_Cinematic_SetDiskPaused(bool paused) {
  // The database waits on its read-permission event before each read of a fast file.
  g_databaseReadsBlocked = paused;
  Sys_Event *gate = Sys_DatabaseEvent(DATABASE_EVENT_READ_PERMISSION);
  if (paused) {
    gate->Reset();
  } else {
    gate->Set();
  }
}

bool R_Cinematic_DatabaseReadsBlocked() { return g_databaseReadsBlocked; }

void R_Cinematic_CurrentMaskConstants(float out[2][4]) {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  R_Cinematic_SetMaskConstants(&c.masks, out);
}

void R_Cinematic_SetClock(int (*clock)()) { Cin().clock = clock ? clock : Sys_Milliseconds; }

cinematic_status_t R_Cinematic_Status() {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  cinematic_status_t s;
  s.name = c.currentName;
  s.flags = c.flags;
  s.completedSet = c.completedSet;
  s.textureSet = c.textureSet;
  s.playbackTimeMs = c.playbackTimeMs;
  s.framesDecoded = c.framesDecoded;
  s.starved = c.starved;
  s.hasDisk = c.hasDisk;
  s.idleSteps = c.idleSteps;
  s.arenaUsed = c.arena.used;
  if (c.video) {
    s.frame = Cinema_FrameNumber(c.video);
    s.readAheadLevel = c.memory ? 100 : Cinema_ReadAheadLevel(c.video);
    s.paused = Cinema_Paused(c.video);
    s.volume = c.volume;
    s.trackVolume = Cinema_TrackVolume(c.video, 0);
    s.planes = c.desc;
  }
  for (const auto &set : c.devicePlanes)
    for (const gfx_image_t &image : set) s.liveDevicePlanes += image.texture != 0;
  return s;
}

std::vector<uint8_t> R_Cinematic_StagingPlane(int plane) {
  cinematic_globals_t &c = Cin();
  std::lock_guard hold(c.lock);
  if (c.completedSet < 0 || plane < 0 || plane >= CINEMATIC_PLANE_COUNT) return {};
  return c.staging[c.completedSet].planes[plane];
}

const gfx_image_t *R_Cinematic_DevicePlane(int set, int plane) {
  if (set < 0 || set > 1 || plane < 0 || plane >= CINEMATIC_PLANE_COUNT) return nullptr;
  const gfx_image_t *image = &Cin().devicePlanes[set][plane];
  return image->texture ? image : nullptr;
}
