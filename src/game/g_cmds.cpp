// Commands players send to the game: chat to everyone or a team, the scoreboard, menu responses,
// cheats, follow cycling, the position query and votes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bgame/bgame_public.h"
#include "database/database_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Carries out the command line a player has sent. ClientCommand reads its first word, handles chat
// and the scoreboard itself and looks up the rest in kClientCommands, whose handlers fetch their
// own arguments from the server's current command, so they must run while that command is still
// the current one. Refusals and answers go back to the player through GameMessage. Votes are kept
// in level and shown through config strings when g_oldVoting is on; when it is off, they are
// handed to scripts as notifies.
constexpr int EF_VOTED = 0x100000;
// Counted in the session's votesCalled, which lasts over respawns and is cleared when the client
// disconnects.
constexpr int MAX_VOTES_PER_CLIENT = 3;

const char *Arg(int index) { return SV_Cmd_Argv(index); }

int ClientNum(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// The entity's number is used as the client number, so ent must be a player's entity.
void GameMessage(const gentity *ent, const char *text) {
  SV_GameSendServerCommand(ClientNum(ent), SV_CMD_CAN_IGNORE, va("%c \"%s\"", 'e', text));
}

bool DvarOn(const dvar_t *d) { return d && d->current.enabled; }

// The name others see: the clan abbreviation in brackets before the name when there is one.
void ShownName(const gclient_t *client, char *out, int size) {
  char shown[64];
  if (client->clanAbbrev[0]) snprintf(shown, sizeof(shown), "[%s]%s", client->clanAbbrev, client->name);
  else I_strncpyz(shown, client->name, sizeof(shown));
  I_strncpyz(out, shown, size);
}

// Flips the flag and reports the state it ends in. It serves both for one bit among many, as in
// ent->flags, and for a plain on/off int such as noclip, with flag 1.
bool Toggle(gentity *ent, int *bits, int flag, const char *on, const char *off) {
  *bits ^= flag;
  GameMessage(ent, (*bits & flag) ? on : off);
  return (*bits & flag) != 0;
}

int AmountArg() { return atoi(ConcatArgs(2)); }

// Tells a typed amount from a missing one, which atoi would also read as 0: "50" and "-5" count,
// while "+5" and "abc" do not.
bool HasAmountArg() {
  const char *text = ConcatArgs(2);
  return (*text >= '0' && *text <= '9') || (*text == '-' && text[1] >= '0' && text[1] <= '9');
}

// Takes from the stock first and then from the clip, and neither ends below zero. With stock 30
// and clip 10, taking 35 leaves 0 and 5, and taking 50 leaves both at 0. A negative amount adds to
// the stock.
void TakeAmmo(player_state_t *ps, int weapon, int amount) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def || def->ammoIndex < 0 || def->ammoIndex >= MAX_WEAPONS || def->clipIndex < 0 ||
      def->clipIndex >= MAX_WEAPONS)
    return;
  int &stock = ps->ammo[def->ammoIndex];
  int &clip = ps->ammoclip[def->clipIndex];
  // The amount is any int the player sends.
  const int64_t left = int64_t{stock} - amount;
  if (left < 0) {
    clip = HeldInt(clip + left);
    stock = 0;
  } else {
    stock = HeldInt(left);
  }
  if (clip < 0) clip = 0;
}

// What "give" and "take" name, and the amount after it.
struct give_args_t {
  // Holds everything after the command word, amount included: "give health 50" gives "health 50".
  // That is why health and ammo are matched by their first letters, while "all" and "weapons" must
  // stand alone.
  char name[1024];
  bool amountGiven;
  int amount;
  bool all;
};

bool ReadGiveArgs(give_args_t *args) {
  // Copied out before the amount is read, because ConcatArgs reuses one static buffer.
  I_strncpyz(args->name, ConcatArgs(1), sizeof(args->name));
  if (!args->name[0]) return false;
  args->amountGiven = HasAmountArg();
  args->amount = AmountArg();
  args->all = !I_stricmp(args->name, "all");
  return true;
}

// A weapon item by name, registered now when it is not yet, touched by the player where he stands;
// its clip is then full and its stock the rest of its most.
void GiveWeaponItem(gentity *ent, const char *name) {
  // Raised so that a weapon not yet registered can be registered during play. It must be lowered
  // again on each way out, so there is no early return when the name is unknown.
  level.initializing = 1;
  const int weapon = G_GetWeaponIndexForName(name);
  const weapon_def_t *def = weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
  if (def) {
    player_state_t *ps = &ent->client->ps;
    gentity *item = G_Spawn();
    Vec3Copy(ent->currentOrigin, item->currentOrigin);
    item->classname = Scr_InternString(va("weapon_%s", G_GetWeaponName(weapon)), SCRIPTINSTANCE_SERVER, 0);
    G_SpawnItem(item, weapon);
    if (def->offhandClass == OFFHAND_CLASS_FLASH_GRENADE) ps->offhandSecondary = 1;
    else if (def->offhandClass == OFFHAND_CLASS_SMOKE_GRENADE) ps->offhandSecondary = 0;
    item->turretActive = 1;
    Touch_Item(item, ent, 0);
    // If the touch did not use the item up, it is removed here, or it would stay in the world at
    // the player's feet.
    if (item->inuse) {
      item->turretActive = 0;
      G_FreeEntity(item);
    }
    // Written after the touch, so these numbers replace whatever the pickup gave. With maxAmmo 300
    // and clipSize 30 the clip holds 30 and the stock 270.
    if (def->clipIndex >= 0 && def->clipIndex < MAX_WEAPONS) ps->ammoclip[def->clipIndex] = def->clipSize;
    // Held: a weapon file's most ammunition and clip size may each be any int.
    if (def->ammoIndex >= 0 && def->ammoIndex < MAX_WEAPONS)
      ps->ammo[def->ammoIndex] = HeldInt(int64_t{def->maxAmmo} - def->clipSize);
  }
  level.initializing = 0;
}

// The order of the tests matters: "all" falls through health, weapons and ammo and stops there,
// while a single kind returns after its own step. A name that matches none of them is tried as a
// weapon.
void Cmd_Give_f(gentity *ent) {
  give_args_t args;
  if (!ReadGiveArgs(&args)) return;
  const char *name = args.name;
  const bool amountGiven = args.amountGiven;
  const int amount = args.amount;
  const bool all = args.all;
  player_state_t *ps = &ent->client->ps;
  if (all || !I_strnicmp(name, "health", 6)) {
    if (amountGiven) ent->health = HeldInt(int64_t{ent->health} + amount);
    else ent->health = ps->stats[STAT_MAX_HEALTH];
    if (!all) return;
  }
  if (all || !I_stricmp(name, "weapons")) {
    for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) {
      BG_TakePlayerWeapon(ps, w, true);
      G_GivePlayerWeapon(ps, w, 0);
    }
    if (!all) return;
  }
  if (all || !I_strnicmp(name, "ammo", 4)) {
    // An amount goes to the weapon in hand alone; without one, each weapon gets 998. For an amount
    // to all weapons there is "allammo" below.
    if (amountGiven && !all) {
      if (ps->weapon > 0 && ps->weapon < MAX_WEAPONS)
        Add_Ammo(ent, ps->weapon, ps->weaponModels[ps->weapon], amount, 1);
    } else {
      for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) Add_Ammo(ent, w, 0, 998, 1);
    }
    return;
  }
  if (!I_strnicmp(name, "allammo", 7)) {
    if (amountGiven)
      for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) Add_Ammo(ent, w, 0, amount, 1);
    return;
  }
  GiveWeaponItem(ent, name);
}

// Goes through the same steps as Cmd_Give_f, but a name that matches nothing is ignored, so a
// single weapon cannot be taken by name.
void Cmd_Take_f(gentity *ent) {
  give_args_t args;
  if (!ReadGiveArgs(&args)) return;
  const char *name = args.name;
  const bool amountGiven = args.amountGiven;
  const int amount = args.amount;
  const bool all = args.all;
  player_state_t *ps = &ent->client->ps;
  if (all || !I_strnicmp(name, "health", 6)) {
    if (amountGiven && !all) {
      ent->health = HeldInt(int64_t{ent->health} - amount);
      // Taking health never kills: 100 less 150 would be -50 and ends at 1.
      if (ent->health < 1) ent->health = 1;
    } else {
      ent->health = 1;
    }
    if (!all) return;
  }
  if (all || !I_stricmp(name, "weapons")) {
    // (Taking the current weapon already clears it: whether there was one is seen before.)
    const int current = ps->weapon;
    for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) BG_TakePlayerWeapon(ps, w, true);
    if (current) {
      ps->weapon = 0;
      G_SendSelectWeaponCommand(0, ClientNum(ent));
    }
    if (!all) return;
  }
  if (all || !I_strnicmp(name, "ammo", 4)) {
    if (amountGiven && !all) {
      if (ps->weapon) TakeAmmo(ps, ps->weapon, amount);
    } else {
      for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) {
        const weapon_def_t *def = BG_GetWeaponDef(w);
        if (!def) continue;
        if (def->ammoIndex >= 0 && def->ammoIndex < MAX_WEAPONS) ps->ammo[def->ammoIndex] = 0;
        if (def->clipIndex >= 0 && def->clipIndex < MAX_WEAPONS) ps->ammoclip[def->clipIndex] = 0;
      }
    }
    return;
  }
  if (!I_strnicmp(name, "allammo", 7) && amountGiven)
    for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) TakeAmmo(ps, w, amount);
}

// player_die is called directly and not by way of damage, so both copies of the health are set to
// 0 here and the two god flags dropped first. The player counts as its own attacker.
void Cmd_Kill_f(gentity *ent) {
  ent->flags &= ~(FL_GOD | FL_DEMIGOD);
  ent->health = 0;
  ent->client->ps.stats[STAT_HEALTH] = 0;
  player_die(ent, ent, ent, 100000, MOD_SUICIDE, 0, nullptr, 0, 0);
}

// Held at the int's ends: setviewpos or a script may place the player anywhere a float reaches.
void Cmd_Where_f(gentity *ent) {
  GameMessage(ent, va("\x15(%i %i %i)\n", TruncToIntClamped(ent->currentOrigin[0]),
                      TruncToIntClamped(ent->currentOrigin[1]), TruncToIntClamped(ent->currentOrigin[2])));
}

// Tests sv_cheats itself instead of calling CheatsOk, so a player with no health left may use it
// too. The count includes the command word: 4 words give a position, 5 add yaw and 6 add pitch.
void Cmd_SetViewpos_f(gentity *ent) {
  if (!DvarOn(gameDvars.sv_cheats)) {
    GameMessage(ent, "GAME_CHEATSNOTENABLED");
    return;
  }
  const int argc = SV_Cmd_Argc();
  if (argc < 4 || argc > 6) {
    GameMessage(ent, "GAME_USAGE\x15: setviewpos x y z yaw");
    return;
  }
  vec3_t origin, angles = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) origin[i] = static_cast<float>(atof(Arg(i + 1)));
  // The typed point is where the eye should be: with a view height of 60, z 100 puts the origin at
  // 40.
  origin[2] -= ent->client->ps.viewHeightCurrent;
  if (argc >= 5) angles[1] = static_cast<float>(atof(Arg(4)));
  if (argc == 6) angles[0] = static_cast<float>(atof(Arg(5)));
  G_PlaceClientOffMount(ent, origin, angles);
}

void Cmd_MenuResponse_f(gentity *ent) {
  char menu[1024] = "";
  char response[1024] = "bad";
  if (SV_Cmd_Argc() == 4) {
    const char *word = Arg(2);
    const int m = atoi(word);
    // A number from 0 to 31 is looked up among the script menus, and anything else is taken as the
    // menu's name. The first character is tested because atoi turns a name such as "main" into 0,
    // which would pick menu 0.
    if (m >= 0 && m < 32 && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+'))
      SV_GetConfigstring(CS_SCRIPT_MENUS + m, menu, sizeof(menu));
    else I_strncpyz(menu, word, sizeof(menu));
    I_strncpyz(response, Arg(3), sizeof(response));
  }
  Scr_PushString(SCRIPTINSTANCE_SERVER, response);
  Scr_PushString(SCRIPTINSTANCE_SERVER, menu);
  Scr_NotifyEntity(ent, scr_const.menuresponse, 2);
}

// The characters of map and game-type names: vote words with any other cannot reach the console.
bool PlainVoteWord(const char *word) {
  for (const char *p = word; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// Fills the vote strings; false (after the refusal) when the vote cannot be called.
// The display name of a vote's game type; null after the refusal.
const char *VoteGameType(gentity *ent, const char *word) {
  const char *name = PlainVoteWord(word) ? GScr_FindGameTypeDisplayName(word) : nullptr;
  if (!name) GameMessage(ent, "GAME_INVALIDGAMETYPE");
  return name;
}

// Map words are checked whatever the file system: a name with other characters never is a map.
bool VoteMapKnown(gentity *ent, const char *map) {
  if (map[0] && PlainVoteWord(map) && SV_VoteMapExists(map)) return true;
  GameMessage(ent, "\x15the server doesn't have that map");
  return false;
}

// Writes two strings: voteString is the console text that is run, and voteDisplayString is what
// players are shown. On false the caller need not report anything, as the player has been told
// why.
bool FillVote(gentity *ent, const char *command, const char *a1, const char *a2) {
  char *voteString = level.voteString;
  char *display = level.voteDisplayString;
  if (!I_stricmp(command, "map_restart")) {
    snprintf(voteString, 1024, "fast_restart");
    snprintf(display, 1024, "GAME_VOTE_MAPRESTART");
    return true;
  }
  if (!I_stricmp(command, "map_rotate")) {
    snprintf(voteString, 1024, "%s", command);
    snprintf(display, 1024, "GAME_VOTE_NEXTMAP");
    return true;
  }
  if (!I_stricmp(command, "map")) {
    if (!VoteMapKnown(ent, a1)) return false;
    snprintf(voteString, 1024, "%s %s", command, a1);
    snprintf(display, 1024, "GAME_VOTE_MAP\x15%s", a1);
    return true;
  }
  if (!I_stricmp(command, "g_gametype")) {
    const char *name = VoteGameType(ent, a1);
    if (!name) return false;
    snprintf(voteString, 1024, "%s %s; map_restart", command, a1);
    snprintf(display, 1024, "GAME_VOTE_GAMETYPE\x14%s", name);
    return true;
  }
  if (!I_stricmp(command, "typemap")) {
    const char *name = VoteGameType(ent, a1);
    if (!name) return false;
    // Makes sure the dvar exists before its string is read by name just below.
    if (!Dvar_FindVar("mapname")) Dvar_RegisterString("mapname", "", DVAR_NOFLAG, "Current map name");
    const bool sameType = gameDvars.g_gametype && !I_stricmp(a1, gameDvars.g_gametype->current.string);
    // No map, or the current one, leaves the map as it is.
    const bool sameMap = !a2[0] || !I_stricmp(a2, Dvar_GetStringByName("mapname"));
    if (!sameMap && !VoteMapKnown(ent, a2)) return false;
    // A vote that changes nothing is refused; otherwise only the part that differs is voted on.
    // "typemap dm" without a map becomes "g_gametype dm; map_restart", and with the current type
    // and a new map it becomes a plain map vote.
    if (sameType && sameMap) {
      GameMessage(ent, "GAME_TYPEMAP_NOCHANGE");
      return false;
    }
    if (sameMap) {
      snprintf(voteString, 1024, "g_gametype %s; map_restart", a1);
      snprintf(display, 1024, "GAME_VOTE_GAMETYPE\x14%s", name);
    } else if (sameType) {
      snprintf(voteString, 1024, "map %s", a2);
      snprintf(display, 1024, "GAME_VOTE_MAP\x15%s", a2);
    } else {
      snprintf(voteString, 1024, "g_gametype %s; map %s", a1, a2);
      snprintf(display, 1024, "GAME_VOTE_GAMETYPE\x14%s\x15 - \x14GAME_VOTE_MAP\x15%s", name, a2);
    }
    return true;
  }
  // Kicks and temporary bans, by name or by slot number.
  const char *kickWord = (command[0] == 't' || command[0] == 'T') ? "tempBanClient" : "clientkick";
  int slot = -1;
  // The name must match in full what others see, clan tag included and colours removed, so Bob of
  // clan ABC is "[ABC]Bob". If several players match, the highest slot is taken.
  if (!I_stricmp(command, "kick") || !I_stricmp(command, "tempBanUser")) {
    for (int i = 0; i < level.maxclients; ++i) {
      if (g_clients[i].connected != CON_CONNECTED) continue;
      char shown[64];
      ShownName(&g_clients[i], shown, sizeof(shown));
      I_CleanString(shown);
      if (!I_stricmp(shown, a1)) slot = i;
    }
  } else {
    const int n = atoi(a1);
    // atoi gives 0 for text that is no number, so slot 0 is accepted only when the word is exactly
    // "0"; "bob" finds nobody.
    if ((n != 0 || !strcmp(a1, "0")) && n >= 0 && n < 64 && n < level.maxclients &&
        g_clients[n].connected == CON_CONNECTED)
      slot = n;
  }
  if (slot < 0) {
    GameMessage(ent, "GAME_CLIENTNOTONSERVER");
    return false;
  }
  char shown[32];
  ShownName(&g_clients[slot], shown, sizeof(shown));
  // The command carries the slot number and not the name, so no text chosen by a player reaches
  // the console this way.
  snprintf(voteString, 1024, "%s \"%i\"", kickWord, slot);
  snprintf(display, 1024, "GAME_VOTE_KICK\x15(%i)%s", slot, shown);
  return true;
}

// With g_oldVoting on, the vote is checked, started and counted here. With it off, the words go to
// scripts as call_vote, and the limits on running votes, votes per client and spectators are not
// applied here.
void Cmd_CallVote_f(gentity *ent) {
  gclient_t *client = ent->client;
  if (!DvarOn(gameDvars.g_allowVote)) {
    GameMessage(ent, "GAME_VOTINGNOTENABLED");
    return;
  }
  if (level.numConnectedClients < 2) {
    GameMessage(ent, "GAME_VOTINGNOTENOUGHPLAYERS");
    return;
  }
  const bool oldVoting = DvarOn(gameDvars.g_oldVoting);
  if (oldVoting) {
    if (level.voteTime) {
      GameMessage(ent, "GAME_VOTEALREADYINPROGRESS");
      return;
    }
    if (client->sess.votesCalled >= MAX_VOTES_PER_CLIENT) {
      GameMessage(ent, "GAME_MAXVOTESCALLED");
      return;
    }
    if (client->sess.sessionTeam == TEAM_SPECTATOR) {
      GameMessage(ent, "GAME_NOSPECTATORCALLVOTE");
      return;
    }
  }
  char command[256], a1[256], a2[256];
  SV_Cmd_ArgvBuffer(1, command, sizeof(command));
  SV_Cmd_ArgvBuffer(2, a1, sizeof(a1));
  SV_Cmd_ArgvBuffer(3, a2, sizeof(a2));
  // A semicolon would start a second command in the vote's console text.
  if (strchr(command, ';') || strchr(a1, ';') || strchr(a2, ';')) {
    GameMessage(ent, "GAME_INVALIDVOTESTRING");
    return;
  }
  if (!oldVoting) {
    Scr_PushString(SCRIPTINSTANCE_SERVER, a2);
    Scr_PushString(SCRIPTINSTANCE_SERVER, a1);
    Scr_PushString(SCRIPTINSTANCE_SERVER, command);
    Scr_NotifyEntity(ent, scr_const.call_vote, 3);
    return;
  }
  static const char *const kinds[] = {"map_restart", "map_rotate", "typemap",     "map",          "g_gametype",
                                      "kick",        "clientkick", "tempBanUser", "tempBanClient"};
  bool known = false;
  for (const char *k : kinds) known = known || !I_stricmp(command, k);
  if (!known) {
    GameMessage(ent, "GAME_INVALIDVOTESTRING");
    GameMessage(ent, "GAME_VOTECOMMANDSARE\x15 map_restart, map_rotate, map <mapname>, g_gametype <typename>, typemap "
                     "<typename> <mapname>, kick <player>, clientkick <clientnum>, tempBanUser <player>, tempBanClient "
                     "<clientNum>");
    return;
  }
  // A vote that has passed but still waits to run is run now, because FillVote is about to
  // overwrite voteString.
  if (level.voteExecuteTime) {
    level.voteExecuteTime = 0;
    Cbuf_AddText(0, va("%s\n", level.voteString));
  }
  if (!FillVote(ent, command, a1, a2)) return;
  char shown[32];
  ShownName(client, shown, sizeof(shown));
  SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, va("%c \"GAME_CALLEDAVOTE\x15%s\"", 'e', shown));
  level.voteTime = level.time + 30000;
  // The caller's own yes is counted from the start, so everyone's EF_VOTED is cleared and then the
  // caller's alone is set. The vote ends 30 seconds from now.
  level.voteYes = 1;
  level.voteNo = 0;
  for (int i = 0; i < level.maxclients; ++i) g_clients[i].ps.eFlags &= ~EF_VOTED;
  client->ps.eFlags |= EF_VOTED;
  ++client->sess.votesCalled;
  SV_SetConfigstring(CS_VOTE_TIME, va("%i %i", level.voteTime, Dvar_GetIntByName("sv_serverid")));
  SV_SetConfigstring(CS_VOTE_STRING, level.voteDisplayString);
  SV_SetConfigstring(CS_VOTE_YES, va("%i", level.voteYes));
  SV_SetConfigstring(CS_VOTE_NO, va("%i", level.voteNo));
}

// With old voting, EF_VOTED is set before the choice is read, so one vote command uses up the
// player's vote whatever it says.
void Cmd_Vote_f(gentity *ent) {
  gclient_t *client = ent->client;
  const bool oldVoting = DvarOn(gameDvars.g_oldVoting);
  if (oldVoting) {
    if (!level.voteTime) {
      GameMessage(ent, "GAME_NOVOTEINPROGRESS");
      return;
    }
    if (client->ps.eFlags & EF_VOTED) {
      GameMessage(ent, "GAME_VOTEALREADYCAST");
      return;
    }
    if (client->sess.sessionTeam == TEAM_SPECTATOR) {
      GameMessage(ent, "GAME_NOSPECTATORVOTE");
      return;
    }
    GameMessage(ent, "GAME_VOTECAST");
    client->ps.eFlags |= EF_VOTED;
  }
  char choice[64];
  SV_Cmd_ArgvBuffer(1, choice, sizeof(choice));
  // Only the first character counts: y, Y or 1 is a yes, and anything else, an empty word too, is
  // a no.
  const bool yes = choice[0] == 'y' || choice[0] == 'Y' || choice[0] == '1';
  if (!oldVoting) {
    Scr_PushString(SCRIPTINSTANCE_SERVER, yes ? "yes" : "no");
    Scr_NotifyEntity(ent, scr_const.vote, 1);
    return;
  }
  if (yes) SV_SetConfigstring(CS_VOTE_YES, va("%i", ++level.voteYes));
  else SV_SetConfigstring(CS_VOTE_NO, va("%i", ++level.voteNo));
}

}  // namespace

// A player's line breaks and control characters would forge or break log lines: they become
// spaces in the log's copy.
void G_LogSafeText(const char *in, char *out, int size) {
  int n = 0;
  for (; *in && n < size - 1; ++in) {
    const unsigned char c = static_cast<unsigned char>(*in);
    out[n++] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  out[n] = 0;
}

// Joins the words from start on with single spaces. The result lives in one static buffer that the
// next call overwrites, so a caller needing it longer must copy it.
const char *ConcatArgs(int start) {
  static char line[1024];
  int length = 0;
  const int argc = SV_Cmd_Argc();
  line[0] = 0;
  for (int i = start; i < argc; ++i) {
    char arg[1024];
    SV_Cmd_ArgvBuffer(i, arg, sizeof(arg));
    const int argLength = static_cast<int>(strlen(arg));
    // Stops at 1022 characters to leave room for the space and the closing zero. A word that does
    // not fit is left out whole, with those after it.
    if (length + argLength > 1022) break;
    memcpy(line + length, arg, static_cast<size_t>(argLength));
    length += argLength;
    if (i != argc - 1) line[length++] = ' ';
  }
  line[length] = 0;
  return line;
}

// Returns 1 when the player may cheat. On 0 the player has already been told why, so callers
// simply stop.
int CheatsOk(gentity *ent) {
  if (!DvarOn(gameDvars.sv_cheats)) {
    GameMessage(ent, "GAME_CHEATSNOTENABLED");
    return 0;
  }
  if (ent->health <= 0) {
    GameMessage(ent, "GAME_MUSTBEALIVECOMMAND");
    return 0;
  }
  return 1;
}

void G_SayTo(gentity *ent, gentity *other, int mode, int color, const char *teamName, const char *name,
             const char *message) {
  if (!other->inuse || !other->client || other->client->connected != CON_CONNECTED) return;
  if (mode == 1 && !G_OnSameTeam(ent, other)) return;
  const gclient_t *speaker = ent->client;
  // Unless g_deadChat is on, someone who is not playing is heard only by others who are not
  // playing.
  if (!DvarOn(gameDvars.g_deadChat) && speaker->sess.sessionState != SESS_STATE_PLAYING &&
      other->client->sess.sessionState == SESS_STATE_PLAYING)
    return;
  char prefix[64];
  const int team = speaker->sess.sessionTeam;
  if (team == TEAM_SPECTATOR) {
    snprintf(prefix, sizeof(prefix), "\x15(\x14GAME_SPECTATOR\x15)");
  } else {
    const char *colour = "";
    // The colour depends on who reads it: the same speaker gets ^8 for a teammate and ^9 for
    // anyone else.
    if (team == TEAM_AXIS || team == TEAM_ALLIES) colour = other->client->sess.sessionTeam == team ? "^8" : "^9";
    snprintf(prefix, sizeof(prefix), "\x15%s%s", colour,
             speaker->sess.sessionState != SESS_STATE_PLAYING ? "(\x14GAME_DEAD\x15)" : "");
  }
  char namePart[256];  // the prefix, a team name and a full player name always fit
  if (mode == 1) snprintf(namePart, sizeof(namePart), "%s(\x14%s\x15)%s^7: ", prefix, teamName, name);
  else snprintf(namePart, sizeof(namePart), "%s%s%s: ", prefix, name, "^7");
  SV_GameSendServerCommand(ClientNum(other), SV_CMD_CAN_IGNORE,
                           va("%c \"\x15%s^%c%s\"", mode == 1 ? 'i' : 'h', namePart, color, message));
}

void G_Say(gentity *ent, int mode, const char *chatText) {
  gclient_t *client = ent->client;
  if (mode == 1 && client->sess.sessionTeam != TEAM_AXIS && client->sess.sessionTeam != TEAM_ALLIES) mode = 0;
  char name[64];
  ShownName(client, name, sizeof(name));
  I_CleanString(name);
  const int n = ClientNum(ent);
  const int guid = (n >= 0 && n < level.maxclients) ? SV_GetGuid(n) : 0;
  char logName[64], logText[1024];
  G_LogSafeText(name, logName, sizeof(logName));
  G_LogSafeText(chatText, logText, sizeof(logText));
  const char *teamName = "";
  int color = '7';
  if (mode == 0) {
    G_LogPrintf("say;%d;%d;%s;%s\n", guid, n, logName, logText);
  } else {
    G_LogPrintf("sayteam;%d;%d;%s;%s\n", guid, n, logName, logText);
    teamName = client->sess.sessionTeam == TEAM_AXIS ? "GAME_AXIS" : "GAME_ALLIES";
    color = '5';
  }
  // What players see is cut to 149 characters, while the log above keeps up to 1023.
  char text[150];
  I_strncpyz(text, chatText, sizeof(text));
  if (Dvar_GetIntByName("dedicated")) Com_Printf(CON_CHANNEL_SERVER, "%s: %s\n", name, text);
  for (int i = 0; i < level.maxclients; ++i) G_SayTo(ent, &g_entities[i], mode, color, teamName, name, text);
}

// Moves a spectator to the next player it may watch, forwards for dir 1 and backwards for -1.
// Returns 0 and changes nothing if there is none, or if spectatorClient already fixes whom it
// watches.
int Cmd_FollowCycle_f(gentity *ent, int dir) {
  if (dir != 1 && dir != -1) Com_Error(ERR_DROP, "Cmd_FollowCycle_f: bad dir %i", dir);
  gclient_t *client = ent->client;
  if (client->sess.sessionState != SESS_STATE_SPECTATOR || client->sess.spectatorClient >= 0) return 0;
  const int maxclients = level.maxclients;
  if (maxclients <= 0) return 0;
  const int start = client->sess.followClient < 0 ? 0 : client->sess.followClient;
  int candidate = start;
  // Steps before it tests, so the current target is tried last: with 4 slots, following 2 and dir
  // 1, the order is 3, 0, 1, 2.
  do {
    candidate += dir;
    if (candidate >= maxclients) candidate = 0;
    if (candidate < 0) candidate = maxclients - 1;
    // Copied afresh for each candidate, since the call gets its address and may change it.
    int archiveTime = client->sess.archiveTime;
    static player_state_t ps;
    client_state_t cs;
    // A set bit in spectatingMask shuts a team out, so a mask of 4 hides team 2. The team's range
    // is tested first to keep the shift in bounds.
    if (SV_GetArchivedPlayerState(&archiveTime, candidate, &ps, &cs) && cs.team >= 0 && cs.team < 3 &&
        !(client->spectatingMask & (1 << cs.team))) {
      client->sess.followClient = candidate;
      client->sess.sessionState = SESS_STATE_SPECTATOR;
      return 1;
    }
  } while (candidate != start);
  return 0;
}

void G_SetFogText(const char *text) {
  SV_SetConfigstring(CS_FOGVARS, text);
  // The distances go back to the largest float first, so text that does not parse leaves no fog
  // culling behind from earlier text.
  level.fogCullDist = M_FLT_MAX;
  level.fogCullDistSq = M_FLT_MAX;
  sv_entityCullDistSq = M_FLT_MAX;
  float f[6];
  int i;
  // All seven values must be there and the third be at least 1. The cull distance then works out
  // to the second value: 0 and 2000 at the start give 2000, with 4000000 as its square.
  if (sscanf(text, "%f %f %f %f %f %f %i", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &i) == 7 && f[2] >= 1.0f) {
    level.fogCullDist = (f[1] - f[0]) + f[0];
    level.fogCullDistSq = level.fogCullDist * level.fogCullDist;
    sv_entityCullDistSq = level.fogCullDistSq;
  }
}

namespace {

// The commands after chat and the scoreboard, in the order they are tested.
struct client_command_t {
  const char *name;
  void (*run)(gentity *ent);
};

// Names are matched in any case. The loop that runs the table checks nothing but the name, so each
// entry must make its own tests for cheats or player state.
const client_command_t kClientCommands[] = {
    {"mr",
     [](gentity *ent) {
       // The first word after the command must be the current server id, so an answer meant for an
       // earlier id is dropped without a message.
       if (SV_Cmd_Argc() == 4 && atoi(Arg(1)) == Dvar_GetIntByName("sv_serverid")) Cmd_MenuResponse_f(ent);
     }},
    {"give",
     [](gentity *ent) {
       if (CheatsOk(ent)) Cmd_Give_f(ent);
     }},
    {"take",
     [](gentity *ent) {
       if (CheatsOk(ent)) Cmd_Take_f(ent);
     }},
    {"god",
     [](gentity *ent) {
       if (CheatsOk(ent)) Toggle(ent, &ent->flags, FL_GOD, "GAME_GODMODE_ON", "GAME_GODMODE_OFF");
     }},
    {"demigod",
     [](gentity *ent) {
       if (CheatsOk(ent)) Toggle(ent, &ent->flags, FL_DEMIGOD, "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF");
     }},
    {"notarget",
     [](gentity *ent) {
       if (CheatsOk(ent)) Toggle(ent, &ent->flags, FL_NO_TARGET, "GAME_NOTARGETON", "GAME_NOTARGETOFF");
     }},
    {"noclip",
     [](gentity *ent) {
       if (CheatsOk(ent)) Toggle(ent, &ent->client->noclip, 1, "GAME_NOCLIPON", "GAME_NOCLIPOFF");
     }},
    {"ufo",
     [](gentity *ent) {
       if (CheatsOk(ent)) Toggle(ent, &ent->client->ufo, 1, "GAME_UFOON", "GAME_UFOOFF");
     }},
    {"kill",
     [](gentity *ent) {
       if (ent->client->sess.sessionState == SESS_STATE_PLAYING && CheatsOk(ent)) Cmd_Kill_f(ent);
     }},
    {"follownext", [](gentity *ent) { Cmd_FollowCycle_f(ent, 1); }},
    {"followprev", [](gentity *ent) { Cmd_FollowCycle_f(ent, -1); }},
    {"where", Cmd_Where_f},
    {"callvote", Cmd_CallVote_f},
    {"vote", Cmd_Vote_f},
    {"setviewpos", Cmd_SetViewpos_f},
    {"entitycount",
     [](gentity *) {
       if (DvarOn(gameDvars.sv_cheats)) Com_Printf(CON_CHANNEL_DONT_FILTER, "entity count = %i\n", level.num_entities);
     }},
    // A line for every entity on the server's console: a remote player on a server without
    // cheats could repeat it without end, so only the host's own player or a cheat server has it.
    {"printentities",
     [](gentity *ent) {
       if (DvarOn(gameDvars.sv_cheats) || SV_IsLocalClient(ClientNum(ent))) G_PrintEntities();
     }},
};

}  // namespace

// Entry point for a line from a client. An unknown command is answered with its name, but a slot
// without a client is ignored in silence.
void ClientCommand(int clientNum) {
  gentity *ent = &g_entities[clientNum];
  if (!ent->client) return;
  char cmd[1024];
  SV_Cmd_ArgvBuffer(0, cmd, sizeof(cmd));
  if (!I_stricmp(cmd, "say") || !I_stricmp(cmd, "say_team")) {
    if (SV_Cmd_Argc() >= 2) G_Say(ent, !I_stricmp(cmd, "say") ? 0 : 1, ConcatArgs(1));
    return;
  }
  if (!I_stricmp(cmd, "score")) {
    SendScoreboardMessage(ent);
    return;
  }
  // Chat and the scoreboard are tested above this line, so they still work during intermission;
  // nothing below does.
  if (ent->client->ps.pm_type == PM_INTERMISSION) return;
  for (const client_command_t &c : kClientCommands) {
    if (I_stricmp(cmd, c.name)) continue;
    c.run(ent);
    return;
  }
  // The AI's debug command is not built: with cheats it is unknown as well.
  if (!I_stricmp(cmd, "ai")) CheatsOk(ent);
  // A client's command name may take its whole line: it is cut to the room the message's 26
  // characters and the command's frame of 4 leave in va's 1023.
  GameMessage(ent, va("GAME_UNKNOWNCLIENTCOMMAND\x15%.*s", 1023 - 4 - 26, cmd));
}
