// Packets from the network for a running server on a tiny map with two clients in its slots: each
// input is a run of datagrams from a few senders, connectionless requests (a known request word
// ahead of fuzzed text, or raw bytes) and channel packets, with game frames between them now and
// then.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "server/server.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// The game start fixture as a plain object: its files, its scripts and its map.
class FuzzServer : public fixtures::GameStartTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts();
    members.push_back(MapMember("fuzz_room", fixtures::GameStartRoom()));
    StartFiles(members);
    SV_Init();
    Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
    SV_SpawnServer("fuzz_room");
    return Dvar_GetBoolByName("sv_running") && sv.state == SS_GAME;
  }
};

FuzzServer *g_server;

const char *const kRequests[] = {
    "getstatus ", "getinfo ",   "getchallenge ", "connect ",  "stats ",  "rcon ", "XX",    "v",
    "disconnect", "GETSTATUS ", "GetInfo ",      "getstatus", "getinfo", "rcon",  "stats",
};

net_address_t Sender(uint8_t pick) {
  net_address_t from{};
  if (pick & 0x80) {
    from.type = NA_LOOPBACK;
    return from;
  }
  from.type = NA_IP;
  from.ip[0] = 127;
  from.ip[3] = static_cast<uint8_t>(1 + (pick & 7));
  from.port = static_cast<uint16_t>(28960 + ((pick >> 3) & 3));
  return from;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  g_server = new FuzzServer;
  if (!g_server->Start()) {
    fprintf(stderr, "sv_packet_fuzz: the server did not start\n");
    abort();
  }
  return 0;
}

// Two clients in the slots, so that status lists players and keep-alives find their host.
static void SeatClients() {
  const struct {
    int slot;
    sv_client_state_t state;
    const char *name;
    const char *clan;
  } seats[] = {{0, CS_ACTIVE, "Player^1One", "AB"}, {3, CS_CONNECTED, "\\\"quoted\\", ""}};
  for (const auto &seat : seats) {
    sv_client_t &cl = svs.clients[seat.slot];
    cl.state = seat.state;
    cl.netchan.remoteAddress = Sender(static_cast<uint8_t>(seat.slot));
    cl.lastPacketTime = svs.time;
    cl.timeoutCount = 0;
    I_strncpyz(cl.name, seat.name, sizeof(cl.name));
    I_strncpyz(cl.clanAbbrev, seat.clan, sizeof(cl.clanAbbrev));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> packet(MAX_MSGLEN);
  SV_ResetReplyBudget();
  SeatClients();
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t kind = data[pos];
    const net_address_t from = Sender(data[pos + 1]);
    size_t length = data[pos + 2];
    pos += 3;
    if (length > size - pos) length = size - pos;
    size_t used = 0;
    const size_t request = kind & 0x0F;
    if (request > 0 && request <= sizeof(kRequests) / sizeof(kRequests[0])) {
      const char *word = kRequests[request - 1];
      memset(packet.data(), 0xFF, 4);
      memcpy(packet.data() + 4, word, strlen(word));
      used = 4 + strlen(word);
    }
    memcpy(packet.data() + used, data + pos, length);
    used += length;
    pos += length;
    msg_t msg;
    MSG_Init(&msg, packet.data(), static_cast<int>(packet.size()));
    msg.cursize = static_cast<int>(used);
    SV_PacketEvent(from, &msg);
    // Game frames between packets now and then: the server keeps its state across them.
    if (kind & 0x10) SV_Frame(50);
    // What went back to a loopback sender is taken off its queue.
    net_address_t back;
    msg_t reply;
    static std::vector<uint8_t> replyBuffer(MAX_MSGLEN);
    MSG_Init(&reply, replyBuffer.data(), static_cast<int>(replyBuffer.size()));
    while (NET_GetLoopPacket(NS_CLIENT1, &back, &reply)) MSG_Init(&reply, replyBuffer.data(), MAX_MSGLEN);
  }
  return 0;
}
