// The demo reader: each input is a demo file, played record by record as the "demo" command and
// the client game's frames read it, until it ends; the file is closed again whatever it held and
// the prediction rows stay within their ring.
#include <cstdio>
#include <cstring>
#include <string>

#include "cl_fuzz_client.h"
#include "client/client.h"
#include "database/database_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

constexpr int kMaxRecords = 4096;

vkfixture::FsSandbox &Sandbox() {
  static vkfixture::FsSandbox box;
  return box;
}

void PrepareClient() { clfuzz::ResetClient(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  clfuzz::StartClient(&Sandbox());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::WriteFile(Sandbox().user + "/players/demos/fuzz.dm_6",
                       std::string(reinterpret_cast<const char *>(data), size));
  PrepareClient();
  client_connection_t &clc = clientConnections[0];
  if (FS_FOpenFileRead("demos/fuzz.dm_6", &clc.demofile) < 0 || !clc.demofile) return 0;
  clc.demoplaying = 1;
  CL_SetState(0, CA_CONNECTED);
  for (int record = 0; record < kMaxRecords && clc.demoplaying && clc.demofile; ++record) {
    // Once the game state is in, the frames read on as the active client game would.
    if (CL_State(0) == CA_LOADING) CL_SetState(0, CA_ACTIVE);
    FuzzGuarded([] { CL_ReadDemoRecord(0); });
    if (clients[0].predictionHistoryHead < 0 || clients[0].predictionHistoryHead >= PREDICTION_HISTORY)
      __builtin_trap();
    FuzzGuarded([] {
      const client_active_t &cl = clients[0];
      static cg_snapshot_t snapshot;
      if (cl.snap.valid) CL_GetSnapshot(0, cl.snap.messageNum, &snapshot);
      Cmd_ResetArgStacks();
    });
  }
  // A drop error's clean-up disconnects, which closes the file.
  FuzzGuarded([] { CL_Disconnect(0); });
  if (clientConnections[0].demofile) __builtin_trap();
  return 0;
}
