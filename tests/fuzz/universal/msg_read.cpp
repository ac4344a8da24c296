// Message reading: every read kind in an order the input chooses, over one or two blocks.
#include <cstdio>
#include <vector>

#include "universal/universal_public.h"

// Reads a count from byte 0, a split from byte 1 and then that many op bytes, and treats the rest
// as a message on which each op runs one read. The values read are discarded.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t opCount = data[0] % 48;
  const size_t cut = data[1];
  if (size < 2 + opCount) return 0;
  const uint8_t *ops = data + 2;
  std::vector<uint8_t> body(data + 2 + opCount, data + size);
  // The modulus is one more than the body size, so either block may be empty: with a 10-byte body,
  // a cut of 21 gives 21 % 11 = 10 and the second block gets nothing.
  const size_t split = body.empty() ? 0 : cut % (body.size() + 1);
  msg_t msg{};
  MSG_InitReadOnlySplit(&msg, body.data(), static_cast<int>(split), body.data() + split,
                        static_cast<int>(body.size() - split));
  MSG_BeginReading(&msg);
  char buffer[MAX_STRING_CHARS];
  uint8_t raw[300];
  for (size_t i = 0; i < opCount; ++i) {
    const int op = ops[i];
    switch (op % 12) {
      case 0:
        MSG_ReadBits(&msg, op / 12 % 33);
        break;
      case 1:
        MSG_ReadBit(&msg);
        break;
      case 2:
        MSG_ReadByte(&msg);
        break;
      case 3:
        MSG_ReadShort(&msg);
        break;
      case 4:
        MSG_ReadLong(&msg);
        break;
      case 5:
        // An op is one byte, so the length stays below the 300 bytes of raw.
        MSG_ReadData(&msg, raw, op % 256);
        break;
      case 6:
        MSG_ReadStringBuffer(&msg, buffer, 1 + op % static_cast<int>(sizeof(buffer)));
        break;
      case 7:
        MSG_ReadBigString(&msg);
        break;
      case 8:
        MSG_ReadStringLine(&msg, buffer);
        break;
      case 9:
        MSG_ReadEntityIndex(&msg, 10);
        break;
      case 10:
        MSG_ReadEntityIndex(&msg, 6);
        break;
      default:
        // Only remainder 11 comes here: op 35 passes 35 % 31 + 1 = 5.
        MSG_ReadEntityIndex(&msg, op % 31 + 1);
        break;
    }
  }
  return 0;
}
