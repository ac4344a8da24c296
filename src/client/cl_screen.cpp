// The client's screen update: the client game's frame in the active state, what each client state
// draws, the guarded and paced redraw of loading code, the frame-rate meter, the demo-recording
// notice and the cube-map shot command.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {
// The long average starts over once this many samples are in, about a minute of frames at 60 per
// second.
constexpr int FPS_RESTART_FRAMES = 3600;
constexpr int CUBEMAP_NAME_MAX = 40;
const float kYellow[4] = {1, 1, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

// The render thread's remote updates redraw through the same guard as the main thread's loading.
std::atomic<bool> g_redrawing{false};
// Guards the three pacing variables below; ShouldWaitForRedraw and SCR_ResetRedrawPacing both take
// it, since redraws can come from two threads.
std::mutex g_pacingMutex;
bool g_pacingStarted;
int64_t g_pacingStart;
// Milliseconds counted from g_pacingStart, not a clock reading of its own.
int64_t g_lastPacedRedraw;

// A lastCounter of zero means no frame has been timed yet. The sum gathers smoothed rates rather
// than raw ones, so sum / count is an average of already damped values.
struct fps_meter_t {
  int64_t lastCounter;
  double smoothed;
  double sum;
  int count;
} g_fps;

int64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The seconds are widened before the multiplication, so the product is formed in 64 bits.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
int64_t MonotonicMilliseconds() { return MonotonicNanoseconds() / 1000000LL; }

font_t *ConsoleFont() { return R_RegisterFont("fonts/consoleFont", 0); }

// A missing dvar is false. A dvar that is not a bool is judged by its displayed text: empty and
// exactly "0" are false, anything else is true, even "0.0".
bool DvarTrue(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d) return false;
  if (d->type == DVAR_TYPE_BOOL) return d->current.enabled;
  const std::string text = Dvar_DisplayableValue(d);
  return !text.empty() && text != "0";
}

bool AnyFullScreenMenu() { return cls.uiStarted && Menu_AnyFullScreenOpen(); }

// Returns true when the game drew.
bool DrawActiveGame() {
  if (CL_State(0) != CA_ACTIVE) return false;
  const client_active_t &cl = clients[0];
  // The last argument is false while a full-screen menu covers the game. A zero result means that
  // the game drew nothing.
  const bool drew = clCGameCalls.runClientFrame(cl.serverTime, 0, clientConnections[0].demoplaying != 0, false, 0,
                                                !AnyFullScreenMenu()) != 0;
  if (!drew) {
    // A frame that drew nothing still sends the client's packet when one is due.
    if (CL_PacketDue()) CL_WritePacket(0);
    return false;
  }
  R_SetMainCommandStart();
  return true;
}

// "The cleared screen" is the frame's own clear in r_clearColor; the logo draws over black.
void DrawScreenField(bool gameDrawn) {
  R_AddCmdProjectionSet2D();
  // Without a started UI the frame ends here with just the 2D projection set, so the UI calls
  // below can rely on it.
  if (!cls.uiStarted || DvarTrue("ui_changed_exe")) return;
  const bool fullScreen = AnyFullScreenMenu();
  const int state = CL_State(0);
  switch (state) {
    case CA_DISCONNECTED:
      if (!fullScreen) SND_StopSounds(0x20);
      break;
    case CA_CINEMATIC:
    case CA_CINEMATIC + 1:
      break;
    case CA_LOGO:
      R_AddCmdClearScreen();
      if (!fullScreen) CL_DrawLogo(0);
      break;
    case CA_ACTIVE:
      if (!fullScreen) SCR_DrawDemoRecording();
      break;
    default:
      // The states between disconnected and active that have no case of their own also arrive here
      // and pass; values outside the known range are fatal.
      if (state > CA_ACTIVE || state < 0) Com_Error(ERR_FATAL, "\x15" "SCR_DrawScreenField: bad clcState");
      break;
  }
  (void)gameDrawn;
  UI_UpdateFrameTime(cls.realtime);
  UI_Refresh(0);
  // The connect, load and download texts, from connecting until active and over a web download.
  if (!fullScreen && cls.uiStarted &&
      ((state >= CA_CONNECTING && state <= CA_PRIMED) || (state == CA_DISCONNECTED && clDownload.wwwDownload)))
    UI_DrawConnectScreen(0);
  // With net_showprofile on and net_profile still zero, profiling is switched on: 1 when a server
  // runs in this process, otherwise 2. A value already set is left alone.
  const dvar_t *showProfile = Dvar_FindVar("net_showprofile");
  const dvar_t *profile = Dvar_FindVar("net_profile");
  if (showProfile && profile && showProfile->current.integer && !profile->current.integer)
    Dvar_SetInt(profile, com_sv_running && com_sv_running->current.enabled ? 1 : 2);
}

// The pacing of redraws below the active state: 16 ms apart before loading, 33 ms while loading.
bool ShouldWaitForRedraw(int state) {
  if (state >= CA_ACTIVE) return false;
  std::lock_guard<std::mutex> lock(g_pacingMutex);
  const int64_t now = MonotonicMilliseconds();
  if (!g_pacingStarted) {
    g_pacingStarted = true;
    g_pacingStart = now;
    // Far enough back that the first call passes at once: 0 - (-1000) is 1000, above either
    // interval.
    g_lastPacedRedraw = -1000;
  }
  const int64_t elapsed = now - g_pacingStart;
  const int64_t interval = state < CA_LOADING ? 16 : 33;
  // With the last redraw at 100 and a call at 120, the gap of 20 is enough before loading (16) but
  // not while loading (33).
  if (elapsed - g_lastPacedRedraw < interval) return true;
  // Moved only when a redraw is let through, so refused calls do not push the next one further
  // away.
  g_lastPacedRedraw = elapsed;
  return false;
}

// The name becomes part of a file name under "env/", so separators, colons, control characters and
// ".." are refused. Exactly 40 characters still pass.
bool PlainBaseName(const char *name) {
  if (!name[0] || static_cast<int>(strlen(name)) > CUBEMAP_NAME_MAX) return false;
  if (strstr(name, "..")) return false;
  for (const char *c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
  return true;
}

void CubemapShotUsage() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Syntax: cubemapShot size basefilename [lighting r g b | fresnel n0 n1]\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "* size must be a power of 2 that is at least 4 and not more than 1024.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "* screenshots will be written to 'env/basefilename_*.tga'\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "* basefilename must not exceed %i chars\n", CUBEMAP_NAME_MAX);
  Com_Printf(CON_CHANNEL_DONT_FILTER,
             "* If 'lighting' is specified, a diffuse environment-based lighting cubemap is generated.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "  This takes exponentially longer to make larger image sizes.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "  16 is a good iteration size.  32 is a good final image size.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER,
             "* If 'fresnel' is specified, the alpha channel of the cubemap contains the reflection factor.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER,
             "  n0 and n1 are the index of refraction of the 'air' and 'water' surfaces, respectively.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "  The index of refraction must always be 1 or greater.\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER,
             "  This is always calculated, and defaults to air-water interface (n0 = 1, n1 = 1.333).\n");
}

// Called back by R_TakeCubemapShot to draw one side as a complete frame of its own. Unlike the
// ordinary frame it passes true and the face number, ignores open menus, and adds no 2D layer or
// sound.
void RenderCubemapFace(int face, void *) {
  R_BeginFrame();
  const client_active_t &cl = clients[0];
  clCGameCalls.runClientFrame(cl.serverTime, 0, clientConnections[0].demoplaying != 0, true, face, true);
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
}
}  // namespace

bool SCR_IsScreenSystemUp() { return cls.rendererStarted != 0; }

void SCR_UpdateFrame() {
  const int state = CL_State(0);
  if (state == CA_CINEMATIC || state == CA_CINEMATIC + 1) CL_UpdateCinematic();
  CL_ExpireClientDebugLists();
  R_BeginFrame();
  const bool gameDrawn = DrawActiveGame();
  // The client game's sounds of this frame play now; playing the effects-sound queue empties it.
  SND_PlayFxSounds();
  SND_StopUnrefreshedLoops();
  SND_Update();
  // Comes after the game's frame so that menus and notices lie over the world.
  DrawScreenField(gameDrawn);
  if (cls.rendererStarted && state == CA_ACTIVE && clCGameCalls.drawDebugOverlays)
    clCGameCalls.drawDebugOverlays(0);
  // The console over everything else.
  Con_CheckResize();
  if (clientUIActives[0].keyCatchers & 1) Con_DrawConsole(0);
  if (DvarTrue("cl_wadefps")) SCR_DrawFPS();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  // Runs after the frame has been issued, outside the R_BeginFrame and R_EndFrame pair.
  SCR_GenerateReflectionProbesWhenDue(gameDrawn, clients[0].serverTime);
}

void SCR_GenerateReflectionProbesWhenDue(bool gameDrawn, int serverTime) {
  // The first second lets the world and its entities settle before the probes look at it.
  if (gameDrawn && serverTime >= 1001 && DvarTrue("r_reflectionProbeGenerate")) R_GenerateReflectionProbes(serverTime);
}

void SCR_UpdateScreen() { SCR_UpdateFrame(); }

// Recursive, so a thread that already holds it can still redraw, while SCR_RedrawScreen on another
// thread gives up its redraw. Being a local static, it is built on first use.
std::recursive_mutex &SCR_UIStartLock() {
  static std::recursive_mutex lock;
  return lock;
}

void SCR_RedrawScreen() {
  // Tried, not waited for: a redraw is dropped rather than blocking loading code. Once taken, the
  // lock is held until the redraw ends.
  const std::unique_lock<std::recursive_mutex> uiSettled(SCR_UIStartLock(), std::try_to_lock);
  // A nested call on the same thread gets through the recursive lock, so this flag is what stops
  // it, before it can use up a pacing interval.
  if (!uiSettled.owns_lock() || g_redrawing) return;
  const int state = CL_State(0);
  // Passing here spends the interval even if one of the checks below then turns the redraw away.
  if (ShouldWaitForRedraw(state)) return;
  if (!clientUIActives[0].initialized && !cls.rendererStarted) return;
  // A pending error holds redraws back unless com_longBlockingCall is enabled.
  if (Com_ErrorIsPending() && !(com_longBlockingCall && com_longBlockingCall->current.enabled)) return;
  if (g_redrawing.exchange(true)) return;
  // An error raised inside the redraw unwinds past it: the guard still lets go.
  struct Release {
    ~Release() { g_redrawing = false; }
  } release;
  // Drained after the flag is claimed, so a redraw requested while events are handled is refused
  // instead of nesting.
  if (state == CA_LOADING) Sys_DrainEvents();
  SCR_UpdateFrame();
}

// The next paced redraw takes a new start time and passes without waiting.
void SCR_ResetRedrawPacing() {
  std::lock_guard<std::mutex> lock(g_pacingMutex);
  g_pacingStarted = false;
}

// Ticks are the length of one frame and frequency is ticks per second. Each new rate weighs a
// tenth: from 60, a frame of 20 ms (50 per second) gives 0.1 * 50 + 0.9 * 60 = 59. Starting from
// zero, the figure needs a number of frames to climb to the real rate.
double SCR_UpdateFpsRate(int64_t ticks, double frequency) {
  // A zero interval would divide by zero: the rate stays what it was.
  if (ticks > 0) g_fps.smoothed = 0.1 * (frequency / static_cast<double>(ticks)) + 0.9 * g_fps.smoothed;
  if (g_fps.count + 1 > FPS_RESTART_FRAMES) {
    g_fps.count = 0;
    g_fps.sum = 0.0;
  }
  // Added even when the interval was zero, so the old rate then counts once more in the average.
  g_fps.sum += g_fps.smoothed;
  ++g_fps.count;
  return g_fps.smoothed;
}

void SCR_ResetFps() { g_fps = {}; }

void SCR_FpsText(char *out, int size) {
  snprintf(out, static_cast<size_t>(size), "FPS: %.3f (%.3f)", g_fps.smoothed,
           g_fps.count ? g_fps.sum / g_fps.count : 0.0);
}

void SCR_DrawFPS() {
  const int64_t now = MonotonicNanoseconds();
  // The first call has no earlier reading and passes zero, which leaves the rate untouched instead
  // of measuring from the clock's origin.
  const int64_t ticks = g_fps.lastCounter ? now - g_fps.lastCounter : 0;
  g_fps.lastCounter = now;
  SCR_UpdateFpsRate(ticks, 1e9);
  char text[80];
  SCR_FpsText(text, sizeof(text));
  static const float green[4] = {0, 0.7f, 0, 1}, orange[4] = {0.75f, 0.525f, 0, 1}, red[4] = {0.75f, 0.25f, 0, 0.75f};
  // The limits are strict: exactly 59 is orange and exactly 50 is red.
  const float *color = g_fps.smoothed > 59.0 ? green : g_fps.smoothed > 50.0 ? orange : red;
  R_AddCmdDrawText(text, 64, ConsoleFont(), 100, 125, 4, 4, 0, color, 0);
}

void SCR_DemoRecordingText(const char *demoName, int64_t bytes, char *out, int size) {
  // Divided before narrowing, so sizes beyond the range of an int in bytes still print. Whole
  // units only: 1535 bytes show as 1k.
  snprintf(out, static_cast<size_t>(size), "RECORDING %s: %ik", demoName, static_cast<int>(bytes / 1024));
}

void SCR_DrawDemoRecording() {
  const client_connection_t &clc = clientConnections[0];
  if (!clc.demorecording) return;
  char text[MAX_STRING_CHARS];
  SCR_DemoRecordingText(CL_DemoName(), CL_DemoFileBytes(), text, sizeof(text));
  const screen_placement_t *place = CL_ViewPlacement();
  font_t *font = ConsoleFont();
  // The fallback also keeps the divisions by height below from meeting zero when the font is
  // missing or has no height.
  const float height = font && font->pixelHeight > 0 ? static_cast<float>(font->pixelHeight) : 16.0f;
  const float x = ScreenPlace_ApplyX(place, 0, 5.0f);
  const float y = ScreenPlace_ApplyY(place, 0, 479.0f);
  // Scaling by 16 / height gives the text the same size whatever the font: one 32 pixels high is
  // drawn at half scale.
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, font, x, y, place->scaleVirtualToReal[0] * 16.0f / height,
                   place->scaleVirtualToReal[1] * 16.0f / height, 0, kWhite, 0);
}

void SCR_DrawSmallStringExt(float x, float y, const char *text) {
  font_t *font = ConsoleFont();
  const float height = font && font->pixelHeight > 0 ? static_cast<float>(font->pixelHeight) : 16.0f;
  // The text is placed one font height below the y that the caller gives.
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, font, x, y + height, 1, 1, 0, kYellow, 0);
}

void CL_CubemapShot_f() {
  if (CL_State(0) != CA_ACTIVE) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "must be in a map to use this command\n");
    return;
  }
  const int argc = Cmd_Argc();
  // The count includes the command itself: 3 is the plain form, 6 adds fresnel with two numbers, 7
  // adds lighting with three. A size that is not a number becomes 0 and fails the range check.
  const int size = argc >= 3 ? atoi(Cmd_GetArg(1)) : 0;
  const char *base = argc >= 3 ? Cmd_GetArg(2) : "";
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64 and
  // is refused.
  bool ok = (argc == 3 || argc == 6 || argc == 7) && size >= 4 && size <= 1024 && !(size & (size - 1)) &&
            PlainBaseName(base);
  bool lighting = false;
  float rgb[3] = {};
  float n0 = 1.0f, n1 = 1.333f;
  if (ok && argc == 7) {
    ok = !I_stricmp(Cmd_GetArg(3), "lighting");
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(atof(Cmd_GetArg(4 + i)));
    lighting = ok;
  } else if (ok && argc == 6) {
    n0 = static_cast<float>(atof(Cmd_GetArg(4)));
    n1 = static_cast<float>(atof(Cmd_GetArg(5)));
    // Text that is not a number reads as 0 and is refused by the lower limit of 1; the lighting
    // colours have no such limit.
    ok = !I_stricmp(Cmd_GetArg(3), "fresnel") && n0 >= 1.0f && n1 >= 1.0f;
  }
  if (!ok) {
    CubemapShotUsage();
    return;
  }
  // The render thread is waited for before the shot begins issuing frames of its own through
  // RenderCubemapFace.
  R_WaitForRenderThread();
  R_TakeCubemapShot(size, base, lighting, rgb, n0, n1, RenderCubemapFace, nullptr);
}

// Polls in place, holding the calling thread until R_FrameQueryPending reports false.
void CL_WaitForRenderQuery() {
  while (R_FrameQueryPending()) {
  }
}
