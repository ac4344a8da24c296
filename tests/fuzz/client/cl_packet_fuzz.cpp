// Packets from the network for a client in each connection state: each input picks the state and
// the connection's counters, then a run of datagrams from the server's address or a stranger's:
// out-of-band commands (a known command word ahead of fuzzed text and data, or raw bytes) and
// sequenced packets (a sequence close to the channel's, an acknowledgement near the client's own,
// then fuzzed bytes), with client frames between them now and then.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

const char *const kCommands[] = {
    "v\n",           "vt",           "relay",          "challengeResponse ", "connectResponse ", "statResponse ",
    "infoResponse",  "statusResponse", "disconnect ",  "echo ",              "print\n",          "error\n",
    "updateResponse", "getserversResponse", "loadingnewmap\n", "requeststats", "fastrestart",   "XX",
    "STATRESPONSE ", "disconnect",
};
constexpr int kCommandCount = static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0]));

net_address_t g_server;
net_address_t g_stranger;
uint8_t g_buffer[MAX_MSGLEN];

// Runs f under a recovery point: a drop error from the packet is the client's answer to it.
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

void Deliver(net_address_t from, const std::string &bytes) {
  const size_t n = bytes.size() < sizeof(g_buffer) ? bytes.size() : sizeof(g_buffer);
  memcpy(g_buffer, bytes.data(), n);
  msg_t msg;
  MSG_Init(&msg, g_buffer, sizeof(g_buffer));
  msg.cursize = static_cast<int>(n);
  FuzzGuarded([&] { CL_ProcessPacket(from, &msg, 0); });
}

void PrepareClient(Reader &in) {
  clientUIActives[0] = {};
  clients[0] = {};
  clientConnections[0] = {};
  cls = {};
  clVoice = {};
  clientUIActives[0].active = 1;
  clientUIActives[0].initialized = 1;
  const uint8_t pick = in.Byte();
  static const connstate_t states[] = {CA_DISCONNECTED, CA_CINEMATIC, CA_LOGO,    CA_CONNECTING, CA_CHALLENGING,
                                       CA_CONNECTED,    CA_SENDINGSTATS, CA_LOADING, CA_PRIMED,  CA_ACTIVE};
  const connstate_t state = states[pick % 10];
  client_connection_t &clc = clientConnections[0];
  clc.serverAddress = g_server;
  clc.qport = 4711;
  clc.challenge = static_cast<int>(in.Byte()) * 977;
  cls.realtime = 10000 + in.Byte() * 50;
  clc.lastPacketTime = (pick & 0x80) ? 0 : cls.realtime - in.Byte() * 40;
  clc.reliableSequence = in.Byte() | (in.Byte() << 8);
  clc.reliableAcknowledge = clc.reliableSequence - in.Byte();
  for (int i = clc.reliableAcknowledge; i <= clc.reliableSequence; ++i)
    snprintf(clc.reliableCommands[i & RELIABLE_MASK], MAX_STRING_CHARS, "cmd %i", i);
  if (state >= CA_CONNECTED)
    Netchan_Setup(NS_CLIENT1, &clc.netchan, g_server, clc.qport, clc.netchanOutgoingBuffer, CL_OUT_BUFFER,
                  clc.netchanIncomingBuffer, CL_FRAGMENT_BUFFER);
  if (pick & 0x40) cls.talkerMuted[in.Byte() & 63] = 1;
  CL_SetState(0, state);
}

std::string Int32Bytes(int value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  return out;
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
  Dvar_RegisterBool("sv_voice", true, 0, "voice");
  NET_StringToAdr("127.0.0.1:28960", &g_server);
  NET_StringToAdr("10.1.2.3:28960", &g_stranger);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  PrepareClient(in);
  for (int packets = 0; packets < 16 && in.size; ++packets) {
    const uint8_t kind = in.Byte();
    const net_address_t from = (kind & 0x80) ? g_stranger : g_server;
    const size_t length = in.Byte() | ((kind & 0x10) ? 0x100 : 0);
    std::string bytes;
    switch (kind & 0x3) {
      case 0:  // out of band: a command word, then fuzzed text and data
        bytes = std::string(4, '\xff') + kCommands[in.Byte() % kCommandCount] + in.Bytes(length);
        break;
      case 1:  // raw bytes
        bytes = in.Bytes(length);
        break;
      default: {  // sequenced: a sequence near the channel's, an acknowledgement near the client's own
        const client_connection_t &clc = clientConnections[0];
        const int sequence = clc.netchan.incomingSequence + 1 + (in.Byte() & 3);
        const int acknowledge = clc.reliableSequence - static_cast<int>(in.Byte()) + 2;
        bytes = Int32Bytes((kind & 0x20) ? static_cast<int>(sequence | 0x80000000u) : sequence);
        if (kind & 0x20) bytes += Int32Bytes(0) + std::string("\x10\x00", 2);
        bytes += Int32Bytes(acknowledge) + in.Bytes(length);
        break;
      }
    }
    Deliver(from, bytes);
    if (kind & 0x40) FuzzGuarded([&] {
        CL_PreFrame(1 + (kind & 0x0c) * 25);
        CL_Frame(0, 1);
      });
  }
  return 0;
}
