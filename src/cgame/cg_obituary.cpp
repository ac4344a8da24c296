// Obituaries: the kill line of the obituary window, the centre prints of whom the local player
// killed or who killed it, and the squad and revive messages.
#include <cstring>

#include "cgame/cg_events.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

// Turns obituary, squad and revive events into on-screen text. CG_Obituary picks an icon, resolves
// victim, attacker and local player, prints to the centre if the local player is involved, and
// writes the kill line both to the console and to this record. CG_SquadObituary and
// CG_ReviveObituary share MessageClient, which resolves the client and refuses one without a name.
// While a killcam runs, none of the three shows its message.
cg_obituary_line_t cg_lastObituary;

namespace {
constexpr int kWorld = 1022;

struct mod_icon_t {
  int meansOfDeath;
  const char *material;
};
// Looked up by eventParm when the event carries no weapon. Each number occurs once, so at most one
// entry matches: 7 gives "killiconmelee", and an unlisted number keeps "killicondied".
const mod_icon_t kModIcons[] = {{7, "killiconmelee"},   {9, "killiconheadshot"}, {10, "killiconcrush"},
                                {12, "killiconfalling"}, {13, "killiconsuicide"}, {14, "killicondied"},
                                {16, "killiconimpact"}};

// The digit depends on the viewer: team 1 seen from team 1 gives '8', seen from team 2 '9'. If
// either side is on neither team, the result is '7'.
char NameColor(int team, int localTeam) {
  if ((team == 1 || team == 2) && (localTeam == 1 || localTeam == 2)) return team == localTeam ? '8' : '9';
  return '7';
}

const cg_client_info_t &Info(int localClientNum, int clientNum) {
  return cgArray[localClientNum].animScriptData.clientInfo[clientNum];
}

int LocalPlayerNum(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The predicted state serves only while there is no next snapshot.
  return cg.nextSnap ? cg.nextSnap->ps.clientNum : cg.predictedPlayerState.clientNum;
}

// Materials load only with the renderer up; without it the line carries no icon.
material_t *Icon(const char *name) { return SCR_IsScreenSystemUp() ? Material_Register(name, 3) : nullptr; }

bool KillcamActive(int localClientNum) { return cgArray[localClientNum].killcam.active != 0; }

// The name with its clan tag, as the client shows names.
void NameWithClan(const cg_client_info_t &ci, char *out, int size) {
  if (ci.clanAbbrev[0])
    snprintf(out, static_cast<size_t>(size), "[%s]%s", ci.clanAbbrev, ci.name);
  else
    snprintf(out, static_cast<size_t>(size), "%s", ci.name);
}

// Despite its name, format is a string key and is never used as a printf format. With a second
// text the name fills the first place and the second text follows it.
void CenterPrint(int localClientNum, const char *format, const char *name, const char *second) {
  char text[1024];
  if (second)
    snprintf(text, sizeof(text), "%s\x15^1&&2^7 %s^7\x14%s", format, name, second);
  else
    snprintf(text, sizeof(text), "%s\x15%s", format, name);
  CG_ShowCenterPrint(localClientNum, text);
}

// The client of a squad or revive message (-1 the local player), with its name; false with the error print.
bool MessageClient(int localClientNum, int client, char *name, int size) {
  if (client == -1) client = LocalPlayerNum(localClientNum);
  // The range check stands before the name check because Info indexes the array unchecked.
  if (client < 0 || client >= MAX_CLIENTS || !Info(localClientNum, client).name[0]) {
    if (cg_eventPrints[localClientNum].unnamedClient.First(client))
      Com_PrintError(CON_CHANNEL_CLIENT, "Unable to get name for client num: %i\n", client);
    return false;
  }
  NameWithClan(Info(localClientNum, client), name, size);
  return true;
}
}  // namespace

void CG_Obituary(const entity_state_t *es, int localClientNum) {
  const char *icon = "killicondied";
  float width = 1.4f, height = 1.4f;
  bool flip = false;
  const weapon_def_t *weapon = nullptr;
  // The flag decides what eventParm means: a weapon index when set, a means of death otherwise.
  if (es->weaponModel) {
    weapon = BG_GetWeaponDef(es->eventParm);
    if (weapon->killIcon) {
      icon = nullptr;
      flip = weapon->flipKillIcon != 0;
      // The ratio picks the shape: 1 gives 2.8 by 1.4, 2 gives 2.8 by 0.7, and any other value
      // keeps the 1.4 square.
      if (weapon->killIconRatio == 1) width = 2.8f;
      if (weapon->killIconRatio == 2) {
        width = 2.8f;
        height = 0.7f;
      }
    }
  } else {
    for (const mod_icon_t &m : kModIcons)
      if (m.meansOfDeath == es->eventParm) icon = m.material;
  }
  // A null icon name means the weapon brings its own material. That happens only in the branch
  // where weapon was set, so reading it here is valid.
  material_t *material = icon ? Icon(icon) : (SCR_IsScreenSystemUp() ? weapon->killIcon : nullptr);

  const int victim = es->otherEntityNum;
  if (victim < 0 || victim >= MAX_CLIENTS) Com_Error(ERR_DROP, "CG_Obituary: target out of range");
  const int local = LocalPlayerNum(localClientNum);
  if (local < 0 || local >= MAX_CLIENTS) return;
  const cg_client_info_t &vi = Info(localClientNum, victim);
  const cg_client_info_t &li = Info(localClientNum, local);
  if (!vi.infoValid || !li.infoValid) return;
  char victimName[64];
  NameWithClan(vi, victimName, sizeof(victimName));
  const char victimColor = NameColor(vi.oldTeam, li.team);

  int attacker = es->attackerEntityNum;
  char attackerName[64] = "";
  char attackerColor = '7';
  const cg_client_info_t *ai = nullptr;
  if (attacker >= 0 && attacker < MAX_CLIENTS) {
    ai = &Info(localClientNum, attacker);
    if (!ai->infoValid) return;
    NameWithClan(*ai, attackerName, sizeof(attackerName));
    attackerColor = NameColor(ai->oldTeam, li.team);
  } else {
    // For an attacker that is not a client, ai stays null, the name empty and the colour '7'; the
    // tests on ai below depend on this.
    attacker = kWorld;
  }
  // A player who killed himself is listed without an attacker name, just like one killed by no
  // client.
  if (attacker == victim) attackerName[0] = 0;

  if (!KillcamActive(localClientNum)) {
    const bool revive = weapon && weapon->internalName && !I_stricmp(weapon->internalName, "syrette_mp");
    // A team of 0 is excluded, so two players without a team do not count as teammates.
    const bool teammate = ai && ai->oldTeam && ai->oldTeam == vi.oldTeam;
    // A "kill" with this weapon is announced as a revival. The line below is still written for it.
    if (revive) {
      if (attacker == local) CenterPrint(localClientNum, "CGAME_YOUREVIVED", victimName, nullptr);
      else if (victim == local && ai) CenterPrint(localClientNum, "CGAME_YOUWEREREVIVED", attackerName, nullptr);
    } else if (attacker == local && attacker != victim) {
      CenterPrint(localClientNum, "CGAME_YOUKILLED", victimName, teammate ? UI_TranslateString("CGAME_TEAMMATE") : nullptr);
    } else if (victim == local && ai && attacker != victim) {
      CenterPrint(localClientNum, "CGAME_YOUWEREKILLED", attackerName,
                  teammate ? UI_TranslateString("CGAME_TEAMMATE") : nullptr);
    }
    cg_obituary_line_t &line = cg_lastObituary;
    ++line.count;
    I_strncpyz(line.attacker, attackerName, sizeof(line.attacker));
    line.attackerColor = attackerColor;
    I_strncpyz(line.victim, victimName, sizeof(line.victim));
    line.victimColor = victimColor;
    // Empty when the weapon's own material is used, because only the named icons have a string to
    // store.
    I_strncpyz(line.icon, icon ? icon : "", sizeof(line.icon));
    line.iconWidth = width;
    line.iconHeight = height;
    line.flip = flip;
    Con_PrintObituary(attackerName, localClientNum, attackerColor, victimName, victimColor, material, width, height, flip);
  }
}

void CG_SquadObituary(const entity_state_t *es, int localClientNum) {
  const int type = es->eventParm;
  // These types carry the client in eventParms[0] and the squad in eventParms[1]; the rest concern
  // the local player and squad 0.
  const bool given = type == 5 || (type >= 7 && type <= 15);
  char name[64];
  if (!MessageClient(localClientNum, given ? es->eventParms[0] : -1, name, sizeof(name))) return;
  const int squad = given ? es->eventParms[1] : 0;
  char callsignRef[32];
  // The remainder of a negative number is negative in C++, so 32 is added and the remainder taken
  // again: -1 becomes 31, and 33 becomes 1, the letter 'B'.
  snprintf(callsignRef, sizeof(callsignRef), "MPUI_CALLSIGN_%c", 'A' + ((squad % 32) + 32) % 32);
  const char *callsign = UI_TranslateString(callsignRef);
  char text[1024] = "";
  switch (type) {
    // In these texts \x14 stands before a string key and \x15 before literal text, so a player's
    // name is not taken for a key.
    case 1: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_ATTACK\x15"); break;
    case 4: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_CLEAR\x15"); break;
    case 5: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_LEADERCHANGED\x15 %s", name); break;
    case 6: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_DISBANDED\x15"); break;
    case 7: snprintf(text, sizeof(text), "\x15%s \x14" "CGAME_SQUAD_MEMBERJOINED\x15 %s", name, callsign); break;
    case 8: snprintf(text, sizeof(text), "\x15%s \x14" "CGAME_SQUAD_MEMBERLEFT\x15 %s", name, callsign); break;
    case 9: snprintf(text, sizeof(text), "\x15%s \x14" "CGAME_SQUAD_MEMBERKICKED\x15 %s", name, callsign); break;
    case 10: snprintf(text, sizeof(text), "\x15%s \x14" "CGAME_SQUAD_INVITERECEIVED\x15 %s", name, callsign); break;
    case 11: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_CREATEDSQUAD\x15 %s", callsign); break;
    case 12: snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_JOINEDSQUAD\x15 %s", callsign); break;
    case 13:
      snprintf(text, sizeof(text), "\x14" "CGAME_SQUAD_LEFTSQUAD\x15 %s. \x14" "CGAME_SQUAD_LONEWOLF\x15", callsign);
      break;
    case 14:
    case 15: {
      // The role text is translated here with the callsign filled in, so it needs no key marks.
      loc_args_t args{};
      args.count = 1;
      args.texts[0] = callsign;
      char role[1024];
      UI_ReplaceLocArgs(UI_TranslateString(type == 14 ? "MPUI_SQUAD_LEADER" : "MPUI_SQUAD_MEMBER"), &args, role,
                        sizeof(role));
      snprintf(text, sizeof(text), "%s", role);
      break;
    }
    default: return;
  }
  if (!KillcamActive(localClientNum)) CG_ShowCenterPrint(localClientNum, text);
}

void CG_ReviveObituary(const entity_state_t *es, int localClientNum) {
  char name[64];
  // Checked before the killcam test, so an unusable client number is reported even during a
  // killcam.
  if (!MessageClient(localClientNum, es->eventParms[0], name, sizeof(name))) return;
  if (KillcamActive(localClientNum)) return;
  char text[256];
  snprintf(text, sizeof(text), "%s %s", name, UI_TranslateString("CGAME_NEEDS_REVIVE"));
  Con_PrintIconMessage(Icon("hud_icon_syrette"), text, localClientNum);
}
