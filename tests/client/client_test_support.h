#pragma once
// Shared set-up of the client tests: the client's records and its dvars start from their defaults
// in every test, whatever an earlier test of the same process left behind.
#include <functional>
#include <string>

#include "client/client.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

inline void ResetClientRecords() {
  clientUIActives[0] = {};
  clients[0] = {};
  clientConnections[0] = {};
  cls = {};
  clVoice = {};
}

// After CL_InitOnce: every dvar of the client's table back to its default.
inline void ResetClientDvars() {
  for (int i = 0; i < CL_StartupDvarCount(); ++i) {
    const dvar_t *dvar = Dvar_FindVar(CL_StartupDvarName(i));
    if (!dvar) continue;
    const std::string reset = Dvar_DisplayableResetValue(dvar);
    Dvar_SetFromStringFromSource(dvar, reset.c_str(), DVAR_SOURCE_INTERNAL);
  }
  Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
  Dvar_SetFromStringFromSource(Dvar_FindVar("com_playerProfile"), "$$$", DVAR_SOURCE_INTERNAL);
}

// A connected client of a listen server whose client game runs: the game state starts nothing more.
inline void StartListenServerClient() {
  SpineTestInitCore();
  MSG_InitHuffman();
  Dvar_SetCommand("developer", "1");
  ResetClientRecords();
  CL_InitOnce();
  ResetClientDvars();
  CL_Init();
  CL_SetState(0, CA_CONNECTED);
  Dvar_SetBool(com_sv_running, true);
  clientUIActives[0].cgameStarted = 1;
}

// The core, the Huffman code and the loopback network a client test runs on.
inline void InitClientTestNetwork() {
  SpineTestInitCore();
  MSG_InitHuffman();
  NET_Shutdown();
  Dvar_RegisterString("net_ip", "127.0.0.1", DVAR_LATCH, "Network IP Address");
  Dvar_SetStringByName("net_ip", "127.0.0.1");
  Dvar_RegisterBool("net_socksEnabled", false, DVAR_ARCHIVE | DVAR_LATCH, "Enable network sockets");
  NET_Init(true);
  Netchan_Init(4711);
}

// The text of a raised error ("<level>:<message>"), or "" when f returned.
inline std::string ErrorOf(const std::function<void()> &f) {
  try {
    RecoveryPoint recovery;
    f();
  } catch (const com_error_exception_t &e) {
    Com_ResetErrorState();
    return std::to_string(e.level) + ":" + Com_GetErrorMessage();
  }
  return "";
}

// An entity of the number, its position's x given.
inline entity_state_t Entity(int number, float x = 0) {
  entity_state_t e{};
  e.number = number;
  e.eType = 1;
  e.lerp.pos.trBase[0] = x;
  return e;
}

inline client_state_t ClientState(int number) {
  client_state_t c{};
  c.clientIndex = number;
  c.team = 1;
  return c;
}

// What the next command packet carries besides its user commands: two reliable commands not yet
// acknowledged ("say one", "say two") and the predicted origin (1.5, -2, 64.25) at server time 1234.
inline void QueueSaysAndPrediction() {
  client_connection_t &clc = clientConnections[0];
  clc.reliableSequence = 2;
  clc.reliableAcknowledge = 0;
  I_strncpyz(clc.reliableCommands[1], "say one", MAX_STRING_CHARS);
  I_strncpyz(clc.reliableCommands[2], "say two", MAX_STRING_CHARS);
  const float origin[3] = {1.5f, -2.0f, 64.25f};
  const float zero[3] = {};
  CL_SetPredictedState(0, origin, zero, zero, 0, 0, 1234);
}

// Runs a line through the command buffer and gives what it printed.
inline std::string RunAndCapture(const std::string &line) {
  PrintCapture capture;
  Cbuf_AddText(0, (line + "\n").c_str());
  Cbuf_Execute(0, 0);
  return capture.Text();
}

// A started client over the loopback network with its input records and dvars at their defaults.
inline void StartInputTestClient() {
  InitClientTestNetwork();
  ResetClientRecords();
  clInput = {};
  clLocationSelection = {};
  CL_InitOnce();
  ResetClientDvars();
  CL_Init();
}
