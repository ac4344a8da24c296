// Snapshots with arbitrary entity and client states (and player states) installed into a client
// game: each input is a run of snapshots, each taken byte for byte from the input into the client's
// rings, then processed at a time the input picks. Drop errors are the only way out.
#include <cstring>
#include <vector>

#include "cgame/cg_local.h"
#include "cg_fuzz_support.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

void StartClientGame() { vkfixture::StartFuzzedClientGame(); }

void PushSnapshot(vkfixture::FuzzReader &in) {
  int snapFlags = in.Byte();
  int16_t step = 0;
  in.Take(&step, 2);
  player_state_t ps{};
  if (in.Byte() & 1) in.Take(&ps, sizeof(ps));
  std::vector<entity_state_t> entities(in.Byte() % 24);
  std::vector<client_state_t> clientStates(in.Byte() % 8);
  for (entity_state_t &e : entities) in.Take(&e, in.Byte() & 1 ? sizeof(e) : 16);
  for (client_state_t &c : clientStates) in.Take(&c, in.Byte() & 1 ? sizeof(c) : 12);
  vkfixture::ClientPushSnapshot(vkfixture::ClientNewestSnapshotTime() + step, entities, clientStates, snapFlags, &ps);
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
    });
  }
  FuzzGuarded([] { CG_ResetAllEntities(0); });
  return 0;
}
