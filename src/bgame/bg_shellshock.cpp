// Named shellshocks: "shock/<name>.shock" holds values of the "bg_shock_" dvars; loading sets the
// dvars, and the effect's parameter record is filled from them.
#include <cmath>
#include <cstring>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "database/database_public.h"
#include "sound/sound_public.h"

// Moves shellshock settings between files, dvars and the parameter record, with the dvars as the
// shared state in the middle. BG_LoadShellShockFile reads a file into them, BG_SaveShellShockFile
// writes them out, and BG_ShellShockParamsFromDvars turns their present values into milliseconds,
// rates and clamped volumes. A load must therefore come before the fill if the record is to show
// the new effect. Loading and saving build the same ShockDvarList, so both work on one set of
// names.
const char *const bg_shellShockDvarNames[SHELLSHOCK_CORE_DVAR_COUNT] = {
    "bg_shock_screenType",
    "bg_shock_screenBlurBlendTime",
    "bg_shock_screenBlurBlendFadeTime",
    "bg_shock_screenFlashWhiteFadeTime",
    "bg_shock_screenFlashShotFadeTime",
    "bg_shock_viewKickPeriod",
    "bg_shock_viewKickRadius",
    "bg_shock_viewKickFadeTime",
    "bg_shock_soundLoop",
    "bg_shock_soundLoopSilent",
    "bg_shock_soundEnd",
    "bg_shock_soundEndAbort",
    "bg_shock_sound",
    "bg_shock_soundFadeInTime",
    "bg_shock_soundFadeOutTime",
    "bg_shock_soundLoopFadeTime",
    "bg_shock_soundLoopEndDelay",
    "bg_shock_soundRoomType",
    "bg_shock_soundDryLevel",
    "bg_shock_soundWetLevel",
    "bg_shock_soundModEndDelay",
    "bg_shock_lookControl",
    "bg_shock_lookControl_maxpitchspeed",
    "bg_shock_lookControl_maxyawspeed",
    "bg_shock_lookControl_mousesensitivityscale",
    "bg_shock_lookControl_fadeTime",
    "bg_shock_movement",
};

namespace {
// Includes the terminator: "shock/" and ".shock" take 12 characters, so a name of 51 fits and one
// of 52 is refused.
constexpr int SHOCK_PATH_SIZE = 64;
constexpr int SHOCK_TEXT_SIZE = 65536;
constexpr const char *DEFAULT_SHOCK_PATH = "shock/default.shock";

// The core names, then one name per registered bus volume dvar; marks 0 required, 1 optional.
struct ShockDvarList {
  const char *names[SHELLSHOCK_CORE_DVAR_COUNT + SND_MAX_BUSES];
  uint8_t optional[SHELLSHOCK_CORE_DVAR_COUNT + SND_MAX_BUSES];
  // Packed, so an index here is not a bus number: if the second of three buses has no dvar,
  // volumes[1] belongs to the third.
  const dvar_t *volumes[SND_MAX_BUSES];
  int volumeCount = 0;
  int count = 0;

  ShockDvarList() {
    for (int i = 0; i < SHELLSHOCK_CORE_DVAR_COUNT; ++i)
      names[count] = bg_shellShockDvarNames[i], optional[count++] = 0;
    int buses = SND_GetBusCount();
    if (buses > SND_MAX_BUSES) buses = SND_MAX_BUSES;
    for (int i = 0; i < buses; ++i) {
      // A bus whose volume dvar could not be made has no line in the file.
      if (!bg_shock_volume[i]) continue;
      volumes[volumeCount++] = bg_shock_volume[i];
      names[count] = bg_shock_volume[i]->name, optional[count++] = 1;
    }
  }
};

// "shock/<name>.shock", or false when the name would not stay a plain path inside the game folder
// or its path does not fit (a cut path names another file).
bool ShockPath(const char *name, char *path) {
  if (!name) return false;
  const int len = Com_sprintf(path, SHOCK_PATH_SIZE, "shock/%s.shock", name);
  // Must come before the path check below, which would otherwise judge a cut path.
  if (len < 0 || len >= SHOCK_PATH_SIZE) return false;
  // An empty name is refused too, as it would give "shock/.shock".
  return name[0] && FS_IsSafeRelativePath(path);
}

// Rounds to the nearest millisecond instead of cutting the fraction off: 1.2346 seconds gives
// 1235, not 1234.
int SecondsToMsec(const dvar_t *dvar) { return static_cast<int>(std::lround(dvar->current.value * 1000.0f)); }

// The destination must hold 64 bytes. A dvar with a null string gives an empty name.
void CopyName(char *out, const dvar_t *dvar) { I_strncpyz(out, dvar->current.string ? dvar->current.string : "", 64); }
}  // namespace

bool BG_LoadShellShockFile(const char *name) {
  const com_text_file_source_t source = Com_GetTextFileSource();
  char path[SHOCK_PATH_SIZE];
  const char *text = nullptr;
  const bool pathOk = ShockPath(name, path);
  if (pathOk) text = source.read(path);
  if (!text) {
    // A refused name may be a server's whole configstring: it is printed as it is, never through
    // va, whose buffer it overran, which dropped the connection.
    if (pathOk) Com_Printf(CON_CHANNEL_PLAYERWEAP, "couldn't open '%s'.\n", path);
    else Com_Printf(CON_CHANNEL_PLAYERWEAP, "couldn't open 'shock/%s.shock'.\n", name ? name : "");
    // The path is replaced along with the text, so the parser below is given the name of the file
    // that was really read.
    I_strncpyz(path, DEFAULT_SHOCK_PATH, sizeof(path));
    text = source.read(path);
    if (!text) {
      Com_Printf(CON_CHANNEL_PLAYERWEAP,
                 "couldn't open 'shock/default.shock'. This is a default shock file that you should have.\n");
      // No dvar has been touched yet, so the values of the last shellshock stay in place.
      return false;
    }
  }
  // Hands the text back to the source it came from on leaving the function, after the parser in
  // the return statement has finished with it.
  struct Release {
    const com_text_file_source_t &source;
    const char *text;
    ~Release() { source.release(text); }
  } release{source, text};

  ShockDvarList list;
  // Volume lines are optional, so a file without them would otherwise keep the volumes of the
  // shellshock loaded before it. The reset must come before the read, and it stands even if the
  // read then fails.
  for (int i = 0; i < list.volumeCount; ++i) Dvar_SetFromStringFromSource(list.volumes[i], "1.0", DVAR_SOURCE_INTERNAL);
  return Dvar_ReadListFromBuffer(list.names, list.optional, list.count, text, path);
}

// Unlike loading, a refused name has no fallback here: saving under the default path would
// overwrite the default shellshock.
bool BG_SaveShellShockFile(const char *name) {
  char path[SHOCK_PATH_SIZE];
  if (!ShockPath(name, path)) {
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "couldn't save shock file for '%s'.\n", name ? name : "");
    return false;
  }
  ShockDvarList list;
  std::vector<char> text(SHOCK_TEXT_SIZE, 0);
  // A failed write to the buffer returns before the file is touched.
  if (!Dvar_WriteListToBuffer(list.names, list.count, text.data(), SHOCK_TEXT_SIZE)) return false;
  // Only the characters before the first zero are written, not the whole 64 KiB buffer.
  return FS_WriteFile(path, text.data(), static_cast<int>(strlen(text.data())));
}

// Reads the core dvars without a null check, so they must be registered first; only the volume
// dvars may be missing.
void BG_ShellShockParamsFromDvars(shellshock_params_t *params) {
  params->screenBlurBlendFadeTime = SecondsToMsec(bg_shock_screenBlurBlendFadeTime);
  params->screenBlurBlendTime = SecondsToMsec(bg_shock_screenBlurBlendTime);
  params->screenFlashWhiteFadeTime = SecondsToMsec(bg_shock_screenFlashWhiteFadeTime);
  params->screenFlashShotFadeTime = SecondsToMsec(bg_shock_screenFlashShotFadeTime);
  params->screenType = bg_shock_screenType->current.integer;
  // The file keeps bg_shock_viewKickFadeTime, but the kick always fades over three seconds.
  params->viewKickFadeTime = 3000;
  float period = bg_shock_viewKickPeriod->current.value;
  // Keeps a zero or negative period from dividing by zero or turning the rate negative; the rate
  // can be 1 at most.
  if (period < 0.001f) period = 0.001f;
  // Cycles per millisecond, from a period in seconds: 0.5 seconds gives 0.002, one cycle in 500
  // ms.
  params->viewKickRate = 0.001f / period;
  params->viewKickRadius = bg_shock_viewKickRadius->current.value;
  params->sound = bg_shock_sound->current.enabled;
  CopyName(params->soundLoop, bg_shock_soundLoop);
  CopyName(params->soundLoopSilent, bg_shock_soundLoopSilent);
  CopyName(params->soundEnd, bg_shock_soundEnd);
  CopyName(params->soundEndAbort, bg_shock_soundEndAbort);
  params->soundFadeInTime = SecondsToMsec(bg_shock_soundFadeInTime);
  params->soundFadeOutTime = SecondsToMsec(bg_shock_soundFadeOutTime);
  params->soundDryLevel = bg_shock_soundDryLevel->current.value;
  params->soundWetLevel = bg_shock_soundWetLevel->current.value;
  CopyName(params->soundRoomType, bg_shock_soundRoomType);
  int buses = SND_GetBusCount();
  // The record has its own bus limit. Entries past the bus count are not written and keep what the
  // caller had there.
  if (buses > SHELLSHOCK_MAX_BUSES) buses = SHELLSHOCK_MAX_BUSES;
  for (int i = 0; i < buses; ++i) {
    const float v = bg_shock_volume[i] ? bg_shock_volume[i]->current.value : 1.0f;
    params->busVolumes[i] = FloatClamp(v, 0.0f, 1.0f);
  }
  params->soundModEndDelay = SecondsToMsec(bg_shock_soundModEndDelay);
  params->soundLoopFadeTime = SecondsToMsec(bg_shock_soundLoopFadeTime);
  params->soundLoopEndDelay = SecondsToMsec(bg_shock_soundLoopEndDelay);
  params->lookControl = bg_shock_lookControl->current.enabled;
  params->lookControlFadeTime = SecondsToMsec(bg_shock_lookControl_fadeTime);
  params->lookControlMouseSensitivityScale = bg_shock_lookControl_mousesensitivityscale->current.value;
  params->lookControlMaxPitchSpeed = bg_shock_lookControl_maxpitchspeed->current.value;
  params->lookControlMaxYawSpeed = bg_shock_lookControl_maxyawspeed->current.value;
  params->movement = bg_shock_movement->current.enabled;
}
