// Entities with arbitrary states (types, trajectories, ground entities, solids, model and bone
// indices) added to a running client game: each input is a run of snapshots taken byte for byte
// into the client's rings, each processed and then placed, linked and dispatched by the frame's
// entity pass. Drop errors are the only way out.
#include <cstring>
#include <vector>

#include "cgame/cg_entities.h"
#include "cg_fuzz_support.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

// The records of a running client game, its instances gone and its sector tree empty.
void StartClientGame() {
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) CG_FreeEntityDObj(0, n);
  vkfixture::StartFuzzedClientGame();
  CG_ClearSectorTree(0);
}

void PushSnapshot(vkfixture::FuzzReader &in) {
  int16_t step = 0;
  in.Take(&step, 2);
  player_state_t ps{};
  if (in.Byte() & 1) in.Take(&ps, sizeof(ps));
  std::vector<entity_state_t> entities(in.Byte() % 24);
  for (entity_state_t &e : entities) {
    // The fields the pass reads most, then (sometimes) the whole record.
    e.number = in.Byte() | ((in.Byte() & 3) << 8);
    e.eType = in.Byte() % 24;
    e.lerp.pos.trType = in.Byte() % 14;
    e.lerp.apos.trType = in.Byte() % 14;
    in.Take(&e.lerp.pos.trBase, sizeof(e.lerp.pos.trBase));
    in.Take(&e.lerp.eFlags, 4);
    in.Take(&e.groundEntityNum, 2);
    in.Take(&e.solid, 4);
    in.Take(&e.otherEntityNum, 2);
    if (in.Byte() & 1) in.Take(&e, sizeof(e));
  }
  vkfixture::ClientPushSnapshot(vkfixture::ClientNewestSnapshotTime() + step, entities, {}, 0, &ps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  StartClientGame();
  vkfixture::FuzzReader in{data, size};
  while (in.size > 0) {
    PushSnapshot(in);
    int16_t time = 0;
    in.Take(&time, 2);
    FuzzGuarded([&] {
      cgArray[0].time = vkfixture::ClientNewestSnapshotTime() + time;
      CG_ProcessSnapshots(0);
      if (!cgArray[0].nextSnap) return;
      CG_StartSkeletonFrame(0);
      CG_AddPacketEntities(0);
    });
  }
  FuzzGuarded([] { CG_ResetAllEntities(0); });
  return 0;
}
