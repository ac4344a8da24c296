// Player methods that talk to one player's client: messages, menus, client dvars, local sounds,
// reverb and channel volumes, scores, client-system state, rank and perks. Each sends one server
// command whose first character says what the client does with it.
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Turns script calls on a player into commands for that player's client, and stores rank and perks
// directly in the server's client state. A handler resolves the player first and returns when
// there is none, then checks its parameters, builds the text and passes it on, mostly through
// GScr_SendPlayerCommand. The parameter helpers raise the script error themselves and return a
// sentinel (0, -1 or false), so the caller only has to stop. Values a script reads back are pushed
// on the script stack.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Counts characters without the terminator, which is why the buffers sized from it add 1.
constexpr int kCommandMax = 1023;  // the longest server command a client takes
constexpr int CS_CLIENTSYS_STATES = 1332;
constexpr int MAX_CLIENTSYS_STATES = 9;

gentity *Player(scr_entref_t ref) { return GScr_GetPlayerEntity(ref); }

// The index of the configstring from first+from on whose text equals the name (case ignored), -1.
int FindListed(int first, int from, int count, const char *name) {
  // The result is relative to first, not an absolute configstring number. Starting at from lets a
  // caller keep the lower indices out of the search.
  for (int i = from; i < count; ++i) {
    char text[MAX_STRING_CHARS];
    SV_GetConfigstring(first + i, text, sizeof(text));
    // Empty slots are skipped, so an empty name matches nothing and gives -1.
    if (text[0] && !I_stricmp(text, name)) return i;
  }
  return -1;
}

// Shared by both open-menu methods. The script gets 1 when the command was handed over and 0 when
// the client is not fully connected; after a script error nothing is pushed.
void OpenMenu(scr_entref_t ref, bool noMouse) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const char *name = Scr_GetString(kInst, 0);
  const int menu = GScr_GetMenuIndex(name);
  // The menu lookup reports failure through the pending script error rather than its return value,
  // so this test must come before the index is used.
  if (Scr_GetPendingError(kInst)) return;
  if (ent->client->connected != CON_CONNECTED) {
    Scr_PushInt(kInst, 0);
    return;
  }
  // The mouse choice is a trailing argument: menu 5 gives "t 5" normally and "t 5 1" without the
  // mouse.
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, noMouse ? va("%c %i 1", 't', menu) : va("%c %i", 't', menu));
  Scr_PushInt(kInst, 1);
}

// The name goes into the command without quotes, so a space or quote in it would shift the
// arguments after it. The cast matters because isalnum is undefined for negative char values.
bool ValidDvarName(const char *name) {
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

// A client dvar value: double quotes and byte 0x92 become single quotes, at most 1023 characters.
std::string CleanValue(const char *value) {
  std::string out(value);
  // This limits the value alone; the name, quotes and other pairs still count towards the limit
  // that SendDvarCommand checks.
  if (out.size() > kCommandMax) out.resize(kCommandMax);
  // AppendDvar wraps the value in double quotes, so one inside it would end the argument early.
  // The swap is one byte for one, so the length stays the same.
  for (char &c : out)
    if (c == '"' || static_cast<unsigned char>(c) == 0x92) c = '\'';
  return out;
}

// Appends " name \"value\"" for the pair at index; false after the name's error.
bool AppendDvar(std::string *command, unsigned int index, const char *value) {
  const char *name = Scr_GetString(kInst, index);
  // The check runs before anything is appended, so on false the command text is unchanged.
  if (!ValidDvarName(name)) {
    Scr_ErrorF(kInst, false, "Dvar %.*s has an invalid dvar name", G_SHOWN_TEXT, name);
    return false;
  }
  *command += ' ';
  *command += name;
  *command += " \"" + CleanValue(value) + "\"";
  return true;
}

// Sends a 'v' command; one that would pass 1023 characters is refused (a cut value would set a
// wrong dvar on the client).
void SendDvarCommand(const gentity *ent, const std::string &command, const char *method) {
  // The whole text counts, not just the value. With a single pair and a five-letter name, the "v",
  // spaces, name and quotes take 10 characters, so a value of 1013 still fits and one of 1014 is
  // refused.
  if (command.size() > kCommandMax) {
    Scr_ErrorF(kInst, false, "%s: the client dvar command would be longer than %i characters", method, kCommandMax);
    return;
  }
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, command.c_str());
}

int SoundIndex(unsigned int index) {
  return G_FindConfigstringIndex(Scr_GetString(kInst, index), CS_SOUND_ALIASES, MAX_SOUND_ALIASES, 1, nullptr);
}

const char kReverbUsage[] =
    "USAGE: player setReverb(\"priority\", \"roomtype\", drylevel = 1.0, wetlevel = 0.5, fadetime = 0);\nValid "
    "priorities are \"snd_enveffectsprio_level\" or \"snd_enveffectsprio_shellshock\", dry level is a float from 0 "
    "(no source sound) to 1 (full source sound), wetlevel is a float from 0 (no effect) to 1 (full effect), fadetime "
    "is in sec and modifies drylevel and wetlevel\n";
const char kDeactivateReverbUsage[] =
    "USAGE: player deactivateReverb(\"priority\", fadetime = 0);\nValid priorities are \"snd_enveffectsprio_level\" "
    "or \"snd_enveffectsprio_shellshock\", fadetime is the time spent fading to the next lowest active reverb "
    "priority level in seconds\n";
const char kChannelVolumesUsage[] =
    "USAGE: player setchannelvolumes(\"priority\", \"shock name\", fadetime = 0);\nValid priorities are "
    "\"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime "
    "is in sec\n";
const char kDeactivateChannelVolumesUsage[] =
    "USAGE: player deactivatechannelvolumes(\"priority\", fadetime = 0);\nValid priorities are "
    "\"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime "
    "is the time spent fading to the next lowest active reverb priority level in seconds\n";

// The reverb priority of parameter 0, or 0 after its error.
int ReverbPriority() {
  const char *name = Scr_GetString(kInst, 0);
  // Valid priorities start at 1, which leaves 0 free as the error result that callers test for.
  if (!strcmp(name, "snd_enveffectsprio_level")) return 1;
  if (!strcmp(name, "snd_enveffectsprio_shellshock")) return 2;
  Scr_Error("priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n", kInst, false);
  return 0;
}

int ChannelPriority() {
  const char *name = Scr_GetString(kInst, 0);
  if (!strcmp(name, "snd_busvolprio_holdbreath")) return 1;
  if (!strcmp(name, "snd_busvolprio_pain")) return 2;
  if (!strcmp(name, "snd_busvolprio_shellshock")) return 3;
  Scr_Error("priority must be 'snd_channelvolprio_holdbreath', 'snd_channelvolprio_pain', or "
            "'snd_channelvolprio_shellshock'\n",
            kInst, false);
  return 0;
}

float OptionalFloat(unsigned int index, float fallback) {
  // Only the parameter count decides on the fallback: a parameter that was passed is read as a
  // float whatever its type.
  return Scr_GetNumParam(kInst) > static_cast<int>(index) ? Scr_GetFloat(kInst, index) : fallback;
}

// Joins the call's parameters into one chat line and passes it to G_Say; mode is 0 for sayAll and
// 1 for sayTeam.
void Say(scr_entref_t ref, int mode) {
  gentity *ent = Player(ref);
  if (!ent) return;
  char text[kCommandMax + 1];
  // The first byte is fixed, so the message is composed from text + 1 with one byte less of room.
  text[0] = 0x14;
  const int count = Scr_GetNumParam(kInst);
  GScr_ComposeMessage(0, static_cast<unsigned int>(count - 1), "Client Chat Message", text + 1, sizeof(text) - 1);
  G_Say(ent, mode, text);
}

// The perk of parameter 0, or -1 after the error.
int PerkParam() {
  const char *name = Scr_GetString(kInst, 0);
  const int perk = BG_GetPerkIndexForName(name);
  // Callers shift 1 by this number, so an index outside the perk range must not get through.
  if (perk < 0 || perk >= PERK_COUNT) {
    Scr_ErrorF(kInst, false, "Unknown perk: %.*s\n", G_SHOWN_TEXT, name);
    return -1;
  }
  return perk;
}

// A byte-sized rank or prestige of a parameter, or -1 after its error.
int ByteParam(unsigned int index, const char *what) {
  const int value = Scr_GetInt(kInst, index);
  // 0 and 255 are both accepted. The message prints 256 because it words the limit as "less than".
  if (value < 0 || value > 255) {
    Scr_ErrorF(kInst, false, "'%i' is an illegal %s value.  Must be less than %i.\n", value, what, 256);
    return -1;
  }
  return value;
}

}  // namespace

void PlayerCmd_iprintln(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendMessageCommand(static_cast<int>(ent - g_entities), "f");
}

void PlayerCmd_iprintlnbold(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendMessageCommand(static_cast<int>(ent - g_entities), "g");
}

void PlayerCmd_openMenu(scr_entref_t ref) { OpenMenu(ref, false); }
void PlayerCmd_openMenuNoMouse(scr_entref_t ref) { OpenMenu(ref, true); }

void PlayerCmd_closeMenu(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, "u");
}

void PlayerCmd_closeInGameMenu(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, "L");
}

void PlayerCmd_setClientDvar(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 2) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 2);
    return;
  }
  std::string value;
  // A localized string may carry further parameters, so everything from parameter 1 on is composed
  // into one text. Any other type uses parameter 1 alone and ignores what follows it.
  if (Scr_GetType(kInst, 1) == SCR_TYPE_ISTRING) {
    char text[1024];
    GScr_ComposeMessage(1, static_cast<unsigned int>(count - 1), "Client Dvar Value", text, sizeof(text));
    value = text;
  } else {
    value = Scr_GetString(kInst, 1);
  }
  std::string command = "v";
  if (AppendDvar(&command, 0, value.c_str())) SendDvarCommand(ent, command, "setclientdvar");
}

void PlayerCmd_setClientDvars(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  // Names sit at even positions and values at odd ones, so an odd count would leave a name without
  // its value.
  if (count & 1) {
    Scr_Error("Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, "
              "value, etc.)\n",
              kInst, false);
    return;
  }
  std::string command = "v";
  for (int i = 0; i < count; i += 2) {
    const std::string value = Scr_GetString(kInst, static_cast<unsigned int>(i + 1));
    // Nothing is sent until the loop has finished, so one bad name drops the whole batch,
    // including the good pairs before it.
    if (!AppendDvar(&command, static_cast<unsigned int>(i), value.c_str())) return;
  }
  SendDvarCommand(ent, command, "setclientdvars");
}

void PlayerCmd_playLocalSound(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i", 's', SoundIndex(0)));
}

void PlayerCmd_stopLocalSound(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i", 'k', SoundIndex(0)));
}

void PlayerCmd_setReverb(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 2 || count > 5) {
    Scr_Error(kReverbUsage, kInst, false);
    return;
  }
  const int priority = ReverbPriority();
  if (!priority) return;
  // Copied into a string of its own, so it does not depend on the script's text while the later
  // parameters are read.
  const std::string room = Scr_GetString(kInst, 1);
  const float dry = OptionalFloat(2, 1.0f);
  const float wet = OptionalFloat(3, 0.5f);
  const float fade = OptionalFloat(4, 0.0f);
  // With only the priority "snd_enveffectsprio_level" and the room "hall" given, the client
  // receives: r 1 "hall" 1 0.5 0. The precision cuts an overlong room name.
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE,
                         va("%c %i \"%.*s\" %g %g %g", 'r', priority, G_SHOWN_TEXT, room.c_str(), dry, wet, fade));
}

void PlayerCmd_deactivateReverb(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 1 || count > 2) {
    Scr_Error(kDeactivateReverbUsage, kInst, false);
    return;
  }
  const int priority = ReverbPriority();
  if (!priority) return;
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i %g", 'D', priority, OptionalFloat(1, 0.0f)));
}

void PlayerCmd_setChannelVolumes(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 2 || count > 3) {
    Scr_Error(kChannelVolumesUsage, kInst, false);
    return;
  }
  const int priority = ChannelPriority();
  if (!priority) return;
  std::string shock = Scr_GetString(kInst, 1);
  for (char &c : shock) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The search starts at 1, so index 0 is never a match and can stand for "not listed" in the
  // command below; an unknown shock name therefore raises no error.
  const int listed = FindListed(CS_SHELLSHOCKS, 1, MAX_SHELLSHOCKS, shock.c_str());
  const float fade = OptionalFloat(2, 0.0f);
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i %i %g", 'E', priority, listed < 0 ? 0 : listed, fade));
}

void PlayerCmd_deactivateChannelVolumes(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 1 || count > 2) {
    Scr_Error(kDeactivateChannelVolumesUsage, kInst, false);
    return;
  }
  const int priority = ChannelPriority();
  if (!priority) return;
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i %g", 'F', priority, OptionalFloat(1, 0.0f)));
}

void PlayerCmd_sayAll(scr_entref_t ref) { Say(ref, 0); }
void PlayerCmd_sayTeam(scr_entref_t ref) { Say(ref, 1); }

void PlayerCmd_showScoreboard(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) SendScoreboardMessage(ent);
}

void PlayerCmd_clientSysSetState(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int index = Scr_GetInt(kInst, 0);
  if (index < 0 || index >= MAX_CLIENTSYS_STATES) {
    Scr_ErrorF(kInst, false, "ClientSysSetState - state index (%i) out of bounds (0 - %i)", index,
               MAX_CLIENTSYS_STATES - 1);
    return;
  }
  // An empty configstring means that the state was never registered, and it is refused before the
  // value is read.
  if (!SV_GetConfigstringLength(CS_CLIENTSYS_STATES + index)) {
    Scr_ErrorF(kInst, false, "ClientSysSetState - state index (%i) unregistered.  Use ClientSysRegister first.", index);
    return;
  }
  char value[kCommandMax + 1];
  // A value longer than 1023 characters is cut here, not refused as an overlong dvar command is.
  I_strncpyz(value, Scr_GetString(kInst, 1), sizeof(value));
  for (char *c = value; *c; ++c)
    if (*c == ' ') *c = '!';
  char info[MAX_INFO_STRING] = "";
  Info_SetValueForKey(info, "s", value);
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, GScr_ClientSysStateCommand(index, info).c_str());
}

void PlayerCmd_updateScores(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i", 'H', level.teamScores[0]));
  GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i", 'G', level.teamScores[1]));
}

// Sends at most two scores: the player's own, then that of the first other client in sorted order.
// With sortedClients 4, 2, 7, player 4 gets 4 and 2, while player 2 gets 2 and 4. A player alone
// gets just his own.
void PlayerCmd_updateDMScores(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  const int self = static_cast<int>(ent - g_entities);
  GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i %i", 'I', self, ent->client->sess.score));
  for (int i = 0; i < level.numConnectedClients; ++i) {
    const int other = level.sortedClients[i];
    if (other == self) continue;
    GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c %i %i", 'I', other, g_clients[other].sess.score));
    break;
  }
}

void PlayerCmd_setRank(scr_entref_t ref) {
  gentity *ent = Player(ref);
  if (!ent) return;
  // Both values are checked before either is stored.
  const int rank = ByteParam(0, "rank");
  if (rank < 0) return;
  const bool withPrestige = Scr_GetNumParam(kInst) > 1;
  // A missing prestige becomes 0 only to pass the test below; withPrestige then keeps that 0 from
  // overwriting the stored prestige.
  const int prestige = withPrestige ? ByteParam(1, "prestige") : 0;
  if (prestige < 0) return;
  ent->client->sess.cs.rank = rank;
  if (withPrestige) ent->client->sess.cs.prestige = prestige;
}

void PlayerCmd_setPerk(scr_entref_t ref) {
  gentity *ent = Player(ref);
  // A missing player and a bad perk both end as -1, so one test covers both, and the perk name is
  // not read without a player.
  const int perk = ent ? PerkParam() : -1;
  if (perk < 0) return;
  // The perk bits are held twice, in the player state and in the session's client state. Setting,
  // unsetting and clearing write both so that they agree; perk 3, for example, sets bit value 8 in
  // each.
  ent->client->ps.perks |= 1 << perk;
  ent->client->sess.cs.perks |= 1 << perk;
}

void PlayerCmd_unsetPerk(scr_entref_t ref) {
  gentity *ent = Player(ref);
  const int perk = ent ? PerkParam() : -1;
  if (perk < 0) return;
  ent->client->ps.perks &= ~(1 << perk);
  ent->client->sess.cs.perks &= ~(1 << perk);
}

void PlayerCmd_hasPerk(scr_entref_t ref) {
  gentity *ent = Player(ref);
  const int perk = ent ? PerkParam() : -1;
  // Reads the player state's copy and pushes 0 or 1. After an error nothing is pushed.
  if (perk >= 0) Scr_PushInt(kInst, (ent->client->ps.perks >> perk) & 1);
}

void PlayerCmd_clearPerks(scr_entref_t ref) {
  if (gentity *ent = Player(ref)) ent->client->ps.perks = ent->client->sess.cs.perks = 0;
}
