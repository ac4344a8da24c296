#pragma once
// The cinematic playback core's memory and its open order: the arena that holds memory playback and
// the read-ahead buffer, the name rule, and the "default" fallback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cinema/cinema_public.h"

constexpr size_t CINEMATIC_ARENA_BYTES = 0x1800000;
// Kept free beyond the read-ahead buffer for the decoder's buffer level.
constexpr size_t CINEMATIC_IO_RESERVE = 0x180000;
constexpr int CINEMATIC_MAX_NAME = 255;
constexpr uint32_t CINEMATIC_FLAG_NO_WAIT = 0x1;
constexpr uint32_t CINEMATIC_FLAG_LOOP = 0x2;
constexpr uint32_t CINEMATIC_FLAG_SOUND = 0x4;
constexpr uint32_t CINEMATIC_FLAG_MEMORY = 0x8;
// The video is a raw file of the asset database (a fast file's) at the same game path.
constexpr uint32_t CINEMATIC_FLAG_RAW_FILE = 0x20;
// With CINEMATIC_FLAG_NO_WAIT: never pause on a starved read buffer.
constexpr uint32_t CINEMATIC_FLAG_NEVER_STARVE = 0x40;

struct cinematic_arena_t {
  uint8_t *base = nullptr;
  size_t size = 0;
  size_t used = 0;
};

// Allocation failure is the engine's out-of-memory error.
void R_Cinematic_ArenaInit(cinematic_arena_t *arena, size_t size = CINEMATIC_ARENA_BYTES);
void R_Cinematic_ArenaShutdown(cinematic_arena_t *arena);
void R_Cinematic_ArenaReset(cinematic_arena_t *arena);
// The next 16-byte aligned block, or null when the arena cannot hold it.
void *R_Cinematic_ArenaAlloc(cinematic_arena_t *arena, size_t bytes);
size_t R_Cinematic_ArenaFreeBytes(const cinematic_arena_t *arena);
// The streaming read-ahead size: the free arena less the reserve; false with a reason when the arena
// has no room beyond the reserve.
bool R_Cinematic_IoSize(const cinematic_arena_t *arena, size_t *ioSize, std::string *reason);

// A requested video name: 1 to 255 letters, digits and '_'.
bool R_Cinematic_NameValid(const char *name);
// The game path of a video: "video/<name>.vkv".
std::string R_Cinematic_VideoPath(const char *name);

// Reads the whole file at the game path into the arena for memory playback (`fileKind` is the
// file system's handle range of the calling thread).
bool R_Cinematic_ReadIntoArena(cinematic_arena_t *arena, const char *qpath, uint8_t **bytes, size_t *size,
                               std::string *reason, int fileKind = 0);

// A streaming source over the file system: the file at the game path, read at any offset from the
// decoder's reader thread and the caller's (one read at a time). False with "Open failed" or
// "Zero file size".
bool R_Cinematic_OpenFileReader(const char *qpath, cinema_reader_t *reader, std::string *reason);
// The bytes of the asset database's raw file at the game path; false with "Couldn't find rawfile
// '<path>' in db" or "Zero file size". The bytes belong to the raw file's zone.
bool R_Cinematic_FindRawFile(const char *qpath, const uint8_t **bytes, size_t *size, std::string *reason);
// A streaming source over bytes that outlive it (a raw file's).
void R_Cinematic_MemoryReader(const uint8_t *bytes, size_t size, cinema_reader_t *reader);
// Called before every read of a file-system source (tests slow the disk down with it); null for none.
void R_Cinematic_SetReadHook(void (*hook)(uint64_t offset, size_t bytes));

// The open order: `openOne` for the name, then for "default" with the two warnings; the arena is
// given back after each failure. Null when neither plays.
using cinematic_open_fn = std::function<cinema_t *(const char *name, std::string *reason)>;
cinema_t *R_Cinematic_OpenWithDefault(cinematic_arena_t *arena, const char *name, const cinematic_open_fn &openOne);
// Opens `name` for memory playback from the file system, falling back to "default" with the two
// warnings; null when neither plays (the arena is then as it was).
cinema_t *R_Cinematic_OpenFromMemory(cinematic_arena_t *arena, const char *name);

// --- Playback on the "Cinematic" thread ------------------------------------------------------------
// The thread's state word: the back end and the thread hand the step back and forth with it.
enum cinematic_thread_state_t : int {
  CINEMATIC_STATE_RUNNING = 0,
  CINEMATIC_STATE_OPENING = 1,  // the back end let the thread open a file
  CINEMATIC_STATE_STEP_DONE = 2,
  CINEMATIC_STATE_ASK_OPEN = 3,
  CINEMATIC_STATE_OPENED = 4,
  CINEMATIC_STATE_ASK_UNBIND = 5,  // the back end unbinds the planes before they are re-created
};
// The read-ahead levels (percent): starved below the first, the disk is taken below the second and
// given back above the third.
constexpr int CINEMATIC_STARVED_LEVEL = 40;
constexpr int CINEMATIC_TAKE_DISK_LEVEL = 50;
constexpr int CINEMATIC_GIVE_DISK_LEVEL = 95;
constexpr int CINEMATIC_IDLE_STEPS_BEFORE_RESET = 5;
// The code samplers of the planes: luminance, the two chroma planes, alpha.
enum cinematic_plane_t : int { CINEMATIC_PLANE_Y, CINEMATIC_PLANE_CR, CINEMATIC_PLANE_CB, CINEMATIC_PLANE_A };
constexpr int CINEMATIC_PLANE_COUNT = 4;
constexpr int CINEMATIC_PLANE_SAMPLERS[CINEMATIC_PLANE_COUNT] = {26, 27, 28, 29};

// What the thread has: for the tests and the statistics monitor (read between steps).
struct cinematic_status_t {
  std::string name;  // current video, empty when none
  uint32_t flags = 0;
  int completedSet = -1;  // staging set of the last decoded frame, -1 when none is ready
  int textureSet = 0;     // device-plane set of the current video
  uint64_t playbackTimeMs = 0;
  uint32_t frame = 0;  // the frame the next decode produces
  uint32_t framesDecoded = 0;
  int readAheadLevel = 100;
  bool paused = false, starved = false, hasDisk = false;
  int idleSteps = 0;
  float volume = 0;     // the request's volume of the current video
  int trackVolume = 0;  // track 0's volume, 0..32768
  size_t arenaUsed = 0;
  cinema_planes_desc_t planes;
  int liveDevicePlanes = 0;  // device planes of both sets
};
cinematic_status_t R_Cinematic_Status();
// The staging bytes of a plane of the last decoded frame (tightly packed), empty when none.
std::vector<uint8_t> R_Cinematic_StagingPlane(int plane);
struct gfx_image_t;
// A device plane of a set (null when it has no texture).
const gfx_image_t *R_Cinematic_DevicePlane(int set, int plane);
// The two mask constants of the playing video (see R_Cinematic_SetMaskConstants), for the back end's
// frame and view set-up.
void R_Cinematic_CurrentMaskConstants(float out[2][4]);
// The clock playback time runs on (milliseconds; Sys_Milliseconds unless a test sets its own).
void R_Cinematic_SetClock(int (*clock)());
// The database's read gate as the video holds it: true while the video has the disk.
void R_Cinematic_SetDiskPaused(bool paused);
bool R_Cinematic_DatabaseReadsBlocked();
