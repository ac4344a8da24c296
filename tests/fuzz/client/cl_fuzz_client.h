#pragma once
// What the client's message fuzz targets share: the process start of a client whose game state
// starts nothing beyond the parser, and a fresh connection record for each input.
#include <cstdio>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

namespace clfuzz {

// Once per process: the core, the client, and (when given) a file sandbox started before it. As on
// a listen server: the game state restarts no file system and loads no map.
inline bool StartClient(vkfixture::FsSandbox *box) {
  if (!freopen("/dev/null", "w", stdout)) return false;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  MSG_InitHuffman();
  if (box) {
    box->WriteBaseArchive();
    box->Start();
  }
  CL_InitOnce();
  Dvar_SetCommand("developer", "1");
  Dvar_SetBool(com_sv_running, true);
  return true;
}

// Each input: local client 0 in a fresh record, its client game counted as running.
inline void ResetClient() {
  clientUIActives[0] = {};
  clients[0] = {};
  clientConnections[0] = {};
  cls = {};
  clientUIActives[0].active = 1;
  clientUIActives[0].initialized = 1;
  clientUIActives[0].cgameStarted = 1;
  cls.realtime = 10000;
}

}  // namespace clfuzz
