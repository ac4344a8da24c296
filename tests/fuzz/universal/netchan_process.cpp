// Channel processing of a run of packets cut from the input, on both sides.
#include <cstdio>
#include <cstring>
#include <vector>

#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Netchan_Init(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> fragments(MAX_MSGLEN), unsent(MAX_MSGLEN);
  static std::vector<uint8_t> packet(MAX_MSGLEN + 4);
  net_address_t peer{};
  peer.type = NA_LOOPBACK;
  netchan_t chan;
  const netsrc_t side = (size && (data[0] & 1)) ? NS_SERVER : NS_CLIENT1;
  // A small reassembly buffer too, so its bound is exercised.
  const int fragmentCapacity = (size && (data[0] & 2)) ? 3000 : MAX_MSGLEN;
  Netchan_Setup(side, &chan, peer, 7, unsent.data(), MAX_MSGLEN, fragments.data(), fragmentCapacity);
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t length = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    if (length > size - pos) length = size - pos;
    if (length > MAX_PACKETLEN) length = MAX_PACKETLEN;
    memcpy(packet.data(), data + pos, length);
    pos += length;
    msg_t msg;
    // A receive buffer smaller than the largest message now and then.
    MSG_Init(&msg, packet.data(), (data[0] & 4) ? 2000 : static_cast<int>(packet.size()));
    msg.cursize = static_cast<int>(length);
    if (Netchan_Process(&chan, &msg)) {
      while (MSG_ReadByte(&msg) != -1) {}
    }
  }
  return 0;
}
