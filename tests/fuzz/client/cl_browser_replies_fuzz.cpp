// Info and status replies through the client's out-of-band table: each input picks the list being
// refreshed, how many servers it holds and which status queries wait, then a run of "infoResponse"
// and "statusResponse" datagrams (fuzzed text after the command word) from listed servers, from
// waiting status targets and from strangers, with ping steps and menu status queries between them.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Reads the input front to back without owning it. Once the bytes run out, Byte gives 0 and Bytes
// gives a shorter or empty string, so an input of any length is usable.
struct Reader {
  const uint8_t *data;
  size_t size;
  uint8_t Byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  std::string Bytes(size_t n) {
    if (n > size) n = size;
    std::string out(reinterpret_cast<const char *>(data), n);
    data += n;
    size -= n;
    return out;
  }
};

uint8_t g_buffer[MAX_MSGLEN];
// The browser's clock, moved only by Prepare and the packet loop, so an input replays with the
// same times.
int g_now;
int Now() { return g_now; }

net_address_t Address(uint8_t pick) {
  net_address_t a{};
  a.type = NA_IP;
  a.ip[0] = 127;
  a.ip[3] = static_cast<uint8_t>(1 + (pick & 7));
  a.port = static_cast<uint16_t>(28960 + (pick >> 3));
  return a;
}

// Bytes beyond the buffer's size are cut off. The length is set after MSG_Init, as the message is
// set up over the whole buffer.
void Deliver(net_address_t from, const std::string &bytes) {
  const size_t n = bytes.size() < sizeof(g_buffer) ? bytes.size() : sizeof(g_buffer);
  memcpy(g_buffer, bytes.data(), n);
  msg_t msg;
  MSG_Init(&msg, g_buffer, sizeof(g_buffer));
  msg.cursize = static_cast<int>(n);
  FuzzGuarded([&] { CL_ProcessPacket(from, &msg, 0); });
}

// The order of reads here is the input's layout; changing it gives saved inputs another meaning.
void Prepare(Reader &in) {
  clientUIActives[0] = {};
  clientConnections[0] = {};
  clientUIActives[0].active = 1;
  clientUIActives[0].initialized = 1;
  CL_SetState(0, CA_DISCONNECTED);
  CL_ResetServerBrowser();
  g_now = 10000;
  const uint8_t setup = in.Byte();
  const int source = setup & 3;
  int count = 0;
  server_info_t *servers = CL_GetServerListForSource(source, &count);
  const int listed = in.Byte() % 40;
  for (int i = 0; i < listed; ++i) {
    CL_InitServerInfo(&servers[i], Address(in.Byte()));
    // The extra byte is read only when bit 0x10 is set, and puts the ping 0 to 255 before the
    // clock.
    servers[i].pingSendTime = (setup & 0x10) ? g_now - in.Byte() : 0;
  }
  *(source == AS_LOCAL      ? &clBrowser.numLocalServers
    : source == AS_GLOBAL   ? &clBrowser.numGlobalServers
    : source == AS_FAVORITES ? &clBrowser.numFavoriteServers
                             : &clBrowser.numFriendServers) = listed;
  if (source == AS_GLOBAL || source == AS_FRIENDS) CL_SortServersByAddress(servers, listed);
  clBrowser.currentSource = source;
  // The modulus is one above the slot count, so both no slot and every slot waiting can occur.
  const int statuses = in.Byte() % (MAX_SERVERSTATUSREQUESTS + 1);
  for (int i = 0; i < statuses; ++i) {
    server_status_slot_t &slot = clBrowser.statuses[i];
    slot.adr = Address(in.Byte());
    slot.pending = 1;
    slot.print = in.Byte() & 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  MSG_InitHuffman();
  Netchan_Init(4711);
  CL_InitOnce();
  Dvar_SetCommand("developer", "1");
  CL_SetBrowserClock(Now);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  Prepare(in);
  for (int packets = 0; packets < 16 && in.size; ++packets) {
    const uint8_t kind = in.Byte();
    const net_address_t from = Address(in.Byte());
    // Kind 0x30 with a length byte of 5 asks for 5 + 256 + 4096 = 4357 bytes; Bytes cuts that to
    // what is left.
    const size_t length = in.Byte() | ((kind & 0x10) ? 0x100 : 0) | ((kind & 0x20) ? 0x1000 : 0);
    const char *word = (kind & 1) ? "statusResponse" : "infoResponse";
    const char *separator = (kind & 2) ? "\n" : " ";
    Deliver(from, std::string(4, '\xff') + word + separator + in.Bytes(length));
    // Advances the clock by 0 to 3, before the ping step below.
    g_now += kind >> 6;
    if (kind & 0x04) FuzzGuarded([&] { CL_UpdateServerPings(clBrowser.currentSource); });
    if (kind & 0x08) {
      char text[256];
      const std::string address = NET_AdrToString(from);
      // Asks about the address that just sent, so a later packet with the same address byte can
      // answer this query.
      FuzzGuarded([&] { CL_RequestServerStatus(address.c_str(), text, sizeof(text)); });
    }
  }
  return 0;
}
