// Packets from the network for a running server on a tiny map with clients in its slots: each
// input is a run of datagrams from a few senders, connectionless requests (a known request word
// ahead of fuzzed text, or raw bytes) and channel packets, with game frames between them now and
// then. One slot holds a client that joined and entered the game: packets built for its channel
// (a sequence close to its last, acknowledgements near its own, a Huffman-coded and scrambled body
// of fuzzed bits or a well-formed block of fuzzed user commands, optionally behind a well-numbered
// client command: a command word of the server's or its game's, then fuzzed text) reach its
// commands and moves.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "delta/delta_public.h"
#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "server/server.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// The game start fixture as a plain object: its files, its scripts and its map.
class FuzzServer : public fixtures::GameStartTest {
 public:
  void TestBody() override {}
  bool Start() {
    vkfixture::RemoveTreeAtExit(box_.root);  // kept for the whole run, never torn down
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

// The words of the commands a client sends, the server's and its game's, and some of their first
// arguments: a fuzzer seldom spells them. The menu response carries the server's id, which no
// input could know.
const char *const kCommandWords[] = {
    "userinfo ",
    "disconnect",
    "cp ",
    "vdr",
    "download ",
    "nextdl ",
    "stopdl",
    "donedl",
    "retransdl ",
    "wwwdl ",
    "muteplayer ",
    "unmuteplayer ",
    "createsquad",
    "joinsquad ",
    "leavesquad",
    "invitetosquad ",
    "recjoinsquad ",
    "followme ",
    "say ",
    "say_team ",
    "score",
    "mr ",
    "team ",
    "give ",
    "take ",
    "god",
    "demigod",
    "notarget",
    "noclip",
    "ufo",
    "kill",
    "follownext",
    "followprev",
    "where",
    "setviewpos ",
    "entitycount",
    "printentities",
    "ai",
    "callvote ",
    "callvote map_restart",
    "callvote map_rotate",
    "callvote typemap ",
    "callvote map ",
    "callvote g_gametype ",
    "callvote kick ",
    "callvote clientkick ",
    "callvote tempBanUser ",
    "callvote tempBanClient ",
    "vote ",
    "vote yes",
    "vote no",
};

// The pick's low six bits name a word; past the table's words, or with the top bit, there is no
// word and the text is the input's alone. Bit 0x40 turns cheats on for the rest of the input.
std::string CommandWord(uint8_t pick) {
  if (pick & 0x40) Dvar_SetBool(sv_cheats, true);
  const size_t index = pick & 0x3F;
  if ((pick & 0x80) || index >= sizeof(kCommandWords) / sizeof(kCommandWords[0])) return {};
  std::string word = kCommandWords[index];
  if (word == "mr ") word += std::to_string(sv_serverid->current.integer) + " ";
  return word;
}

// The joined client: a test client that connected and entered the game, then given the address of
// a remote host and a real channel, so that its packets take the network path.
sv_client_t *g_joined;

void JoinClient() {
  if (g_joined && g_joined->state == CS_ACTIVE) return;
  if (g_joined) SV_FreeClient(g_joined);
  g_joined = nullptr;
  if (!SV_AddTestClient()) return;
  for (sv_client_t &cl : svs.clients)
    if (cl.state == CS_ACTIVE && cl.bIsTestClient) g_joined = &cl;
  if (!g_joined) return;
  g_joined->bIsTestClient = 0;
  g_joined->netchan.remoteAddress = Sender(5);
  g_joined->challenge = 0x1234;
  g_joined->pureAuthentic = 1;  // as after a matching "cp": its user commands reach the game
}

// A channel packet for the joined client from the fuzzed bytes: header steps, then the body.
size_t BuildJoinedPacket(uint8_t kind, const uint8_t *data, size_t length, std::vector<uint8_t> *packet) {
  sv_client_t *cl = g_joined;
  if (!cl || length < 4) return 0;
  const uint8_t steps = data[0], acks = data[1], id = data[2], text = data[3];
  data += 4;
  length -= 4;
  const int serverId = (id & 0x80) ? id : (sv_serverid->current.integer & 0xFF);
  const int messageAcknowledge = cl->netchan.outgoingSequence - 1 - (acks & 7) + ((acks & 0x80) ? 40 : 0);
  const int reliableAcknowledge = cl->reliableSequence - ((acks >> 3) & 7);
  std::vector<uint8_t> bits(MAX_MSGLEN);
  msg_t body;
  MSG_Init(&body, bits.data(), static_cast<int>(bits.size()));
  if ((kind & 0x40) && length >= 1) {
    // One command numbered as the server expects: a command word picked by the first byte (or
    // none), then text to the first zero byte.
    const uint8_t pick = data[0];
    ++data;
    --length;
    std::string text = CommandWord(pick);
    size_t end = 0;
    while (end < length && end < 1000 && data[end]) ++end;
    text.append(reinterpret_cast<const char *>(data), end);
    MSG_WriteBits(&body, 2, 3);
    MSG_WriteLong(&body, cl->lastClientCommand + 1);
    MSG_WriteString(&body, text.c_str());
    if (end < length) ++end;
    data += end;
    length -= end;
  }
  if ((kind & 0x08) && length >= 1 && cl->gameEntity && cl->gameEntity->client) {
    // A well-formed block of user commands whose fields come from the input, keyed as the server
    // reads them, so that fuzzed moves reach the game's think.
    const char *keyText = cl->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text;
    const int key = Com_HashString(keyText, 32) ^ messageAcknowledge ^ sv.checksumFeed;
    const int count = 1 + (data[0] & 3);
    ++data;
    --length;
    MSG_WriteBits(&body, kind & 1, 3);
    MSG_WriteByte(&body, count);
    usercmd_t previous;
    MSG_UsercmdFromPlayerState(&previous, &cl->gameEntity->client->ps);
    previous.serverTime = cl->lastUsercmd.serverTime;
    for (int i = 0; i < count; ++i) {
      uint8_t f[8] = {};
      for (size_t k = 0; k < sizeof(f) && length; ++k, ++data, --length) f[k] = *data;
      usercmd_t cmd = previous;
      cmd.serverTime = previous.serverTime + 1 + f[0];
      cmd.buttons = f[1] | (f[2] << 8);
      cmd.angles[0] += static_cast<int8_t>(f[3]) * 64;
      cmd.angles[1] += static_cast<int8_t>(f[4]) * 256;
      cmd.forwardmove = static_cast<int8_t>(f[5]);
      cmd.rightmove = static_cast<int8_t>(f[6]);
      cmd.weapon = f[7];
      MSG_WriteDeltaUsercmdKey(&body, key, &previous, &cmd);
      previous = cmd;
    }
    for (int k = 0; k < 4; ++k) MSG_WriteLong(&body, 0);
  } else {
    MSG_WriteData(&body, data, static_cast<int>(length));
  }
  msg_t out;
  MSG_Init(&out, packet->data(), static_cast<int>(packet->size()));
  MSG_WriteLong(&out, cl->netchan.incomingSequence + 1 + (steps & 3));
  MSG_WriteShort(&out, cl->netchan.qport);
  MSG_WriteByte(&out, serverId);
  MSG_WriteLong(&out, messageAcknowledge);
  MSG_WriteLong(&out, reliableAcknowledge);
  const int coded = MSG_HuffmanCompress(body.cursize, body.data, out.data + out.cursize);
  // The server unscrambles with the key of this packet's own acknowledgements.
  const uint8_t key = static_cast<uint8_t>(serverId ^ cl->challenge ^ messageAcknowledge);
  const char *ackText = (text & 1) ? "" : cl->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text;
  SV_Netchan_Scramble(out.data + out.cursize, coded, key, ackText);
  return static_cast<size_t>(out.cursize + coded);
}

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
    // Channel buffers as a connect gives them: messages that grow long go out in fragments.
    if (!cl.netchan.unsentBuffer)
      Netchan_Setup(NS_SERVER, &cl.netchan, Sender(static_cast<uint8_t>(seat.slot)), 0, cl.netchanOutgoingBuffer,
                    MAX_MSGLEN, cl.netchanIncomingBuffer, MAX_FRAGMENT_BUFFER);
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
  JoinClient();
  // Each input starts with cheats off and the joined client's command budget whole, whatever the
  // inputs before it did.
  Dvar_SetBool(sv_cheats, false);
  if (g_joined) {
    g_joined->floodprotect = 0;
    g_joined->floodCount = 0;
  }
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t kind = data[pos];
    const net_address_t from = Sender(data[pos + 1]);
    size_t length = data[pos + 2];
    pos += 3;
    if (length > size - pos) length = size - pos;
    size_t used = 0;
    if (kind & 0x20) {
      // For the joined client's channel, from its address or (0x80) another port of its host.
      used = BuildJoinedPacket(kind, data + pos, length, &packet);
      pos += length;
      net_address_t sender = g_joined ? g_joined->netchan.remoteAddress : from;
      if (kind & 0x80) sender.port = static_cast<uint16_t>(sender.port + 1);
      msg_t msg;
      MSG_Init(&msg, packet.data(), static_cast<int>(packet.size()));
      msg.cursize = static_cast<int>(used);
      if (used) SV_PacketEvent(sender, &msg);
      if (kind & 0x10) SV_Frame(50);
      JoinClient();
      continue;
    }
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
