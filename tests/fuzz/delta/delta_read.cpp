// Delta reading of every record kind from any input, against a baseline taken from the input.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bgame/bgame_public.h"
#include "delta/delta_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

// Uses the first byte to choose one of seven delta readers and runs it over the rest of the input
// as a read-only message. Baselines start as zeroed records, except for entity states, which take
// raw input bytes; some kinds feed each result back as the next baseline. Loops stop at a fixed
// count or once the message overflows.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Netchan_Init(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 7;
  std::unique_ptr<uint8_t[]> body(new uint8_t[size]);
  memcpy(body.get(), data + 1, size - 1);
  msg_t msg{};
  MSG_InitReadOnly(&msg, body.get(), static_cast<int>(size - 1));
  MSG_BeginReading(&msg);
  const int time = 100000;
  switch (kind) {
    case 0: {
      entity_state_t from{}, to{};
      // The baseline takes the input from its first byte, the kind byte included; a shorter input
      // leaves the tail of the record zero.
      memcpy(&from, data, size < sizeof(from) ? size : sizeof(from));
      msg.lastEntityNum = -1;
      for (int i = 0; i < 64 && !msg.overflowed; ++i) {
        const int number = MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS);
        MSG_ReadDeltaEntity(&msg, time, &from, &to, number);
        from = to;
      }
      break;
    }
    case 1: {
      auto from = std::make_unique<player_state_t>();
      auto to = std::make_unique<player_state_t>();
      MSG_ReadDeltaPlayerState(&msg, time, from.get(), to.get(), data[size - 1] & 1);
      // Second read with the roles swapped: the state just read is the baseline, and the old
      // baseline receives the result.
      MSG_ReadDeltaPlayerState(&msg, time, to.get(), from.get(), false);
      break;
    }
    case 2: {
      client_state_t from{}, to{};
      for (int i = 0; i < 64 && !msg.overflowed; ++i) {
        if (MSG_ReadBit(&msg) != 1) break;
        const int number = MSG_ReadEntityIndex(&msg, 6);
        MSG_ReadDeltaClientState(&msg, time, &from, &to, number);
      }
      break;
    }
    case 3: {
      archived_entity_t from{}, to{};
      msg.lastEntityNum = -1;
      const int number = MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS);
      MSG_ReadDeltaArchivedEntity(&msg, time, &from, &to, number);
      break;
    }
    case 4: {
      usercmd_t from{}, to{};
      for (int i = 0; i < 32 && !msg.overflowed; ++i) {
        // The kind fixes data[0] modulo 7, not its value, so 4, 11 and 18 all come here with
        // different keys. The product is unsigned and wraps.
        MSG_ReadDeltaUsercmdKey(&msg, static_cast<int>(data[0]) * 0x9E3779B1, &from, &to);
        from = to;
      }
      break;
    }
    case 5: {
      hudelem_t from[MAX_HUDELEMS] = {}, to[MAX_HUDELEMS] = {};
      MSG_ReadDeltaHudElems(&msg, time, from, to, MAX_HUDELEMS);
      break;
    }
    default: {
      objective_t from{}, to{};
      MSG_ReadDeltaObjective(&msg, time, &from, &to);
      break;
    }
  }
  return 0;
}
