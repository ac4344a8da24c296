// What the menu expressions read of the client game and its HUD: scoreboard, kill cam, teams and
// scores, the player state's flags and the HUD fades. State the client game does not keep yet (team
// scores, the game's end time, location selection) is left for the menus to read as 0.
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_scoreboard.h"

namespace {

bool ValidLocal(int localClientNum) { return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS; }

const cg_client_info_t *LocalInfo(int localClientNum) {
  const int client = cgArray[localClientNum].clientNum;
  if (client < 0 || client >= MAX_CLIENTS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[client];
}

bool InKillcam(int lc) { return ValidLocal(lc) && cgArray[lc].killcam.active != 0; }
int LocalClientNumber(int lc) { return ValidLocal(lc) ? cgArray[lc].clientNum : 0; }

int LocalTeam(int lc) {
  if (!ValidLocal(lc)) return 0;
  const cg_client_info_t *info = LocalInfo(lc);
  return info && info->infoValid ? info->team : 0;
}

bool ScoreRow(int lc, int rankOrClient, bool byRank, int out[4]) {
  if (!ValidLocal(lc)) return false;
  const cg_score_t *row = byRank ? CG_ScoreboardGetRow(lc, rankOrClient) : CG_ScoreboardFindRow(lc, rankOrClient);
  if (!row) return false;
  out[0] = row->score;
  out[1] = row->deaths;
  out[2] = row->kills;
  out[3] = row->ping;
  return true;
}

const char *ObjectiveText(int lc) { return ValidLocal(lc) ? cgArray[lc].objectiveText : ""; }
int OtherFlags(int lc) { return ValidLocal(lc) ? cgArray[lc].predictedPlayerState.otherFlags : 0; }
int PmType(int lc) { return ValidLocal(lc) && cgArray[lc].snap ? cgArray[lc].snap->ps.pm_type : 0; }

float HudFade(int lc, int which) {
  if (!ValidLocal(lc)) return 0.0f;
  switch (which) {
    case 0:
      return CG_GetActionSlotsFadeColor(lc);
    case 1:
      return CG_GetAmmoFadeColor(lc);
    default:
      return CG_GetCompassFadeColor(lc);
  }
}

bool ActionSlotUsable(int lc, int slot) { return ValidLocal(lc) && CG_IsActionSlotUsable(lc, slot); }

}  // namespace

void CG_InstallMenuReads() {
  uiCGame.scoreboardShown = CG_IsScoreboardShown;
  uiCGame.inKillcam = InKillcam;
  uiCGame.localClientNumber = LocalClientNumber;
  uiCGame.localTeam = LocalTeam;
  uiCGame.teamName = CG_GetTeamName;
  uiCGame.localTeamName = CG_GetLocalTeamName;
  uiCGame.localOtherTeamName = CG_GetLocalOtherTeamName;
  uiCGame.scoreboardAllowed = CG_IsScoreboardAllowed;
  uiCGame.scoreRow = ScoreRow;
  uiCGame.gameType = CG_GetGameTypeForMenus;
  uiCGame.objectiveText = ObjectiveText;
  uiCGame.otherFlags = OtherFlags;
  uiCGame.pmType = PmType;
  uiCGame.hudFade = HudFade;
  uiCGame.actionSlotUsable = ActionSlotUsable;
  if (!uiCGame.isFlashbanged) uiCGame.isFlashbanged = CG_IsFlashbangedForMenus;
  CG_InstallWeaponMenuReads();
}
