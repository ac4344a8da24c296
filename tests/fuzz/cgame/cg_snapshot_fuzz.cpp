// Snapshots with arbitrary entity and client states (and player states) installed into a client
// game: each input is a run of snapshots, each taken byte for byte from the input into the client's
// rings, then processed at a time the input picks. Drop errors are the only way out.
#include <cstring>
#include <vector>

#include "cgame/cg_local.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

struct Reader {
  const uint8_t *data;
  size_t size;
  bool Take(void *out, size_t n) {
    if (n > size) return false;
    memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
};

// The records of a running client game of a map: what its start leaves before the first snapshot.
void StartClientGame() {
  vkfixture::ClientRecordsReset();
  memset(static_cast<void *>(&cgArray[0]), 0, sizeof(cgArray[0]));
  cgsArray[0] = cgs_t{};
  for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
  cgArray[0].killcam.lastEntity = cgArray[0].killcam.pendingEntity = ENTITYNUM_NONE;
  vkfixture::ClientSetConfigStrings({{CS_MODELS + 1, "body"}, {CS_MODELS + 2, "head"}});
}

void PushSnapshot(Reader &in) {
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
  static bool once = [] {
    SpineTestInitCommandsAndDvars();
    CG_RegisterDvars();
    return true;
  }();
  (void)once;
  StartClientGame();
  Reader in{data, size};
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
