// Full-screen cinematics on the client: the two commands that start one, the start rules, the
// cinematic client state, the per-frame step that notices the end, and the stop that runs "nextmap".
// The renderer's player decodes on its own thread; its request and flags are guarded by its locks.
#include <string>

#include "client/client_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int CA_DISCONNECTED = 0;
constexpr int CA_CINEMATIC = 1;
// State 2 belongs to cinematics as well but is never entered; the logo is state 3 and ends by its
// own timer (or a key press, which calls the stop for both).
constexpr int CA_CINEMATIC_2 = 2;
// From here on a connection is being made or is up.
constexpr int CA_CONNECTING = 4;
// The player's standard flags: the back end does not wait for an opening video, video sound on.
constexpr uint32_t kCinematicFlags = 0x5;
// After the intro has played, only the logo movie may start again, and not in a mod.
constexpr const char *kLogoMovie = "Velmoor";

bool g_stoppable = true;
cmd_function_s g_cinematicCmd;
cmd_function_s g_unskippableCmd;

float DvarFloat(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->type == DVAR_TYPE_FLOAT ? dvar->current.value : fallback;
}

bool DvarEnabled(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->type == DVAR_TYPE_BOOL && dvar->current.enabled;
}

void SetMovieIsPlaying(bool playing) {
  const dvar_t *dvar = Dvar_FindVar("com_movieIsPlaying");
  if (!dvar) return;
  if (dvar->type == DVAR_TYPE_STRING) {
    if ((dvar->current.string[0] == '1') != playing) Dvar_SetString(dvar, playing ? "1" : "0");
  } else if (dvar->type == DVAR_TYPE_BOOL && dvar->current.enabled != playing) {
    Dvar_SetBool(dvar, playing);
  }
}

// A refused start changes nothing, the stoppable flag included. A movie never takes the state of a
// connection being made or up: the client would ignore its server from then on (the start-up intro
// queued before a command-line map or connect would otherwise end that connection unseen).
bool StartAllowed(const char *name) {
  if (clientUIActives[0].connectionState >= CA_CONNECTING) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "Cinematic '%s' not played while connecting or connected\n", name);
    return false;
  }
  if (!DvarEnabled("com_introPlayed")) return true;
  const char *game = Dvar_GetStringByName("fs_game");
  return I_stricmp(name, kLogoMovie) == 0 && !(game && game[0]);
}

void PlayCommand(bool stoppable) {
  const char *name = Cmd_Argc() > 1 ? Cmd_GetArg(1) : "";
  if (!name[0]) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "No cinematic file specified: cinematic filename [1/2/3]\n");
    return;
  }
  // The optional second argument does not change playback.
  if (!StartAllowed(name)) return;
  g_stoppable = stoppable;
  CL_PlayCinematic(0, name);
}

void Cinematic_f() { PlayCommand(true); }
void UnskippableCinematic_f() { PlayCommand(false); }
}  // namespace

void CL_RegisterCinematicCommands() {
  Cmd_AddCommand("cinematic", Cinematic_f, &g_cinematicCmd);
  Cmd_AddCommand("unskippablecinematic", UnskippableCinematic_f, &g_unskippableCmd);
}

bool CL_PlayCinematic(int localClientNum, const char *name) {
  if (!StartAllowed(name)) return true;
  const float master = DvarFloat("snd_menu_master", 1.0f);
  const float scale = DvarFloat("snd_cinematicVolumeScale", 1.0f);
  // The player takes its two locks (the outer one first) around the request it records.
  R_Cinematic_StartPlayback(name, kCinematicFlags, master * master * scale * scale * 0.75f);
  // A movie over the menus closes them and gives the keys back.
  if (CL_IsUIStarted() && uiInfoArray.openMenuCount > 0) {
    UI_SetActiveScreen(0);
    if (localClientNum >= 0) CL_MaskKeyCatchers(localClientNum, ~KEYCATCH_UI);
    if (Dvar_FindVar("cl_paused")) Dvar_SetIntByName("cl_paused", 0);
    Menu_CloseAll();
  }
  Con_Close(localClientNum);
  // The game's sounds fade out under the movie; the client game fades them back in at its start.
  SND_SetMasterFade(0.0f, 0.5f);
  if (localClientNum == 0) clientUIActives[0].connectionState = CA_CINEMATIC;
  SND_StopVoicePlayback();
  return true;
}

void CL_UpdateCinematic() {
  // The back end's frame decodes the due frame into the planes; here the end is noticed.
  if (R_Cinematic_IsFinished()) {
    SetMovieIsPlaying(false);
    CL_StopCinematic(0);
    if (R_Cinematic_IsFinished()) return;
  }
  if (!R_Cinematic_IsPlaying()) return;
  SetMovieIsPlaying(true);
}

void CL_StopCinematic(int localClientNum) {
  if (!g_stoppable && !R_Cinematic_IsFinished()) return;
  // An empty request: the player closes the video at its next step and lowers the finished flag.
  R_Cinematic_StartPlayback("", 0, 0.0f);
  if (localClientNum == 0) {
    int &state = clientUIActives[0].connectionState;
    if (state == CA_CINEMATIC || state == CA_CINEMATIC_2) state = CA_DISCONNECTED;
  }
  const dvar_t *nextmap = Dvar_FindVar("nextmap");
  if (nextmap && nextmap->type == DVAR_TYPE_STRING && nextmap->current.string[0]) {
    const std::string text = std::string(nextmap->current.string) + "\n";
    Cbuf_AddText(0, text.c_str());
    Dvar_SetString(nextmap, "");
  }
}
