// Entity events with arbitrary event numbers, parameters and entity states, played on a running
// client game straight through CG_EntityEvent and through the event ring of CG_CheckEvents, with
// the newest player state (view owner, bob cycle) and client infos (perks) taken from the input too.
// Drop errors are the only way out.
#include <cstring>

#include "cg_fuzz_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_view.h"
#include "fixtures/fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  vkfixture::StartFuzzedClientGame();
  CG_ClearBattleChat();
  cgame_glob_t &cg = cgArray[0];
  cg.nextSnap = &cg.activeSnapshots[0];
  vkfixture::FuzzReader in{data, size};
  in.Take(&cg.nextSnap->ps.otherFlags, 4);
  in.Take(&cg.nextSnap->ps.clientNum, 1);
  in.Take(&cg.nextSnap->ps.bobCycle, 1);
  in.Take(&cg.predictedPlayerState.clientNum, 1);
  in.Take(&cg.killcam.active, 1);
  for (int i = 0; i < 4; ++i) {
    cg_client_info_t &ci = cg.animScriptData.clientInfo[in.Byte() & 63];
    in.Take(&ci.infoValid, 1);
    in.Take(&ci.perks, 4);
    in.Take(&ci.oldTeam, 1);
    ci.name[0] = static_cast<char>(in.Byte() & 0x7f);
  }
  while (in.size > 0) {
    entity_state_t es{};
    const uint8_t how = in.Byte();
    if (how & 1)
      in.Take(&es, sizeof(es));
    else {
      in.Take(&es.number, 2);
      in.Take(&es.eventParm, 2);
      in.Take(&es.otherEntityNum, 2);
      in.Take(&es.attackerEntityNum, 2);
      in.Take(&es.eventParms, sizeof(es.eventParms));
      in.Take(&es.events, sizeof(es.events));
      in.Take(&es.eventSequence, 1);
      in.Take(&es.clientNum, 1);
      in.Take(&es.weapon, 1);
      in.Take(&es.surfType, 1);
      in.Take(&es.weaponModel, 1);
    }
    int event = 0;
    in.Take(&event, (how & 2) ? 4 : 1);
    FuzzGuarded([&] {
      if (how & 4) {
        const int number = es.number & 1023;
        centity_t &cent = cg_entitiesArray[0][number];
        cent.currentState = es;
        cent.currentState.number = number;
        cent.nextState = cent.currentState;
        CG_CheckEvents(0, &cent);
      } else {
        CG_EntityEvent(0, &es, event);
      }
      CG_UpdateBattleChat();
      CG_AddLocalEntities(0);
    });
  }
  cg_soundLog.clear();
  cg_playedEvents.clear();
  for (cg_view_state_t &view : cg_views)
    for (cg_shake_t &shake : view.shakes) shake = cg_shake_t{};
  return 0;
}
