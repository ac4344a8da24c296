// What the client's squad lists read of the client game: the local player, the client infos of
// the snapshots' client states and the predicted player state (the client does not include the
// client game, so the client game hands it this at its start).
#include "cgame/cg_local.h"
#include "cgame/cgame_public.h"
#include "universal/universal_public.h"

namespace {

int LocalClient() { return cgArray[0].clientNum; }

bool Player(int clientNum, cl_squad_player_t *out) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return false;
  const cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[clientNum];
  if (!ci.infoValid) return false;
  out->team = ci.team;
  out->squadID = ci.squadID;
  I_strncpyz(out->name, ci.name, sizeof(out->name));
  I_strncpyz(out->clanAbbrev, ci.clanAbbrev, sizeof(out->clanAbbrev));
  return true;
}

int PmType() { return cgArray[0].predictedPlayerState.pm_type; }
int OtherFlags() { return cgArray[0].predictedPlayerState.otherFlags; }

const cl_squad_source_t kSource = {LocalClient, Player, PmType, OtherFlags};

}  // namespace

void CG_RegisterSquadSource() { CL_SetSquadSource(&kSource); }
