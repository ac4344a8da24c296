// Least forms of the menu services whose owners are not built yet, the script and sound records,
// and the services tables' defaults.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "sound/sound_public.h"
#include "ui/ui_local.h"

namespace {
std::vector<std::string> g_scriptLog;
std::vector<std::string> g_soundLog;
// Long runs keep only the newer half once a record is full.
constexpr size_t LOG_MAX = 4096;

void Append(std::vector<std::string> &log, std::string line) {
  if (log.size() >= LOG_MAX) log.erase(log.begin(), log.begin() + LOG_MAX / 2);
  log.push_back(std::move(line));
}

// The defaults reach the sound system and note each call in the record tests read. The menus'
// volume is the game sounds' master fade; menu sounds play in class 0, which neither follows that
// fade nor ends with a map change.
void MenuVolumeFade(float volume, float rate) {
  char line[64];
  snprintf(line, sizeof(line), "fade %g %g", volume, rate);
  Append(g_soundLog, line);
  SND_SetMasterFade(volume, rate);
}

void MasterFade(float volume, float rate) {
  char line[64];
  snprintf(line, sizeof(line), "master %g %g", volume, rate);
  Append(g_soundLog, line);
  SND_SetMasterFade(volume, rate);
}

void PlayLocalSoundAlias(int localClientNum, const snd_alias_t *alias) {
  Append(g_soundLog,
         "play " + std::to_string(localClientNum) + " " + (alias && alias->aliasName ? alias->aliasName : ""));
  SND_PlayLocalSoundAlias(alias, localClientNum, 0);
}

// The hunk's used low and high memory, temporary allocations included.
int HunkUsed() {
  const uint64_t low = g_hunk.lowTemp > g_hunk.lowPermanent ? g_hunk.lowTemp : g_hunk.lowPermanent;
  const uint64_t high = g_hunk.highTemp > g_hunk.highPermanent ? g_hunk.highTemp : g_hunk.highPermanent;
  const uint64_t used = low + high;
  return used > 0x7fffffff ? 0x7fffffff : static_cast<int>(used);
}
}  // namespace

ui_cgame_services_t uiCGame;
ui_sound_services_t uiSound = {MenuVolumeFade, PlayLocalSoundAlias, MasterFade};
ui_assets_t uiAssets;
ui_owner_draw_t uiOwnerDraw;
ui_load_progress_t uiLoadProgress = {HunkUsed, nullptr};

const std::vector<std::string> &UI_MenuSoundLog() { return g_soundLog; }
void UI_ClearMenuSoundLog() { g_soundLog.clear(); }
const std::vector<std::string> &UI_ScriptLog() { return g_scriptLog; }
void UI_ClearScriptLog() { g_scriptLog.clear(); }
void UI_RecordScript(const char *menuName, const char *script) {
  Append(g_scriptLog, std::string(menuName) + ":" + script);
}

int UI_PlayMenuSound(int localClientNum, const char *aliasName) {
  if (uiSound.setMenuVolumeFade) uiSound.setMenuVolumeFade(1.0f, 4.0f);
  if (Dvar_GetIntByName("dedicated")) return -1;
  snd_alias_list_t *list = SND_FindAliasList(aliasName);
  if (!list) {
    if (Dvar_GetBoolByName("snd_reportSndAliasErrors") && aliasName[0])
      Com_Printf(CON_CHANNEL_SOUND, "Missing sound alias '%s'\n", aliasName);
    return -1;
  }
  const snd_alias_t *alias = SND_PickAliasFromList(list, 0);
  if (!alias || !uiSound.playLocalSoundAlias) return -1;
  uiSound.playLocalSoundAlias(localClientNum, alias);
  return 0;
}

bool UI_IsDemoPlaying() { return uiClient.isDemoPlaying && uiClient.isDemoPlaying(); }

bool UI_NextScriptToken(const char **text, char *token, size_t size) {
  const char *p = *text;
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  if (!*p || size == 0) {
    *text = p;
    return false;
  }
  size_t n = 0;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') {
      if (n + 1 < size) token[n++] = *p;
      ++p;
    }
    if (*p == '"') ++p;
  } else if (*p == ';') {
    token[n++] = *p++;
  } else {
    while (*p && !isspace(static_cast<unsigned char>(*p)) && *p != ';') {
      if (n + 1 < size) token[n++] = *p;
      ++p;
    }
  }
  token[n] = 0;
  *text = p;
  return true;
}

void UI_RegisterMenuDvars() { UI_RegisterDvars(); }

int UI_GetLoadedMenuCount() { return uiInfoArray.menuCount; }
void UI_SetFullScreenMode(int) {}

