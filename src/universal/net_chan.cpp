/*
 * Moves messages between client and server. Netchan_Transmit numbers each message and sends it
 * whole or as fragments through NET_SendPacket, which hands it to an in-process loopback ring or
 * to the system socket; Netchan_Process checks arriving packets, drops old ones and rebuilds
 * fragmented messages in place. Out-of-band packets skip the channel and its numbering.
 * Netchan_Init registers the console variables and Netchan_Setup must prepare a channel before it
 * is used. Address parsing and comparison, traffic profiling and a small table of timed warnings
 * are kept here as well.
 */
#include "universal/net_chan.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

// These pointers are null until Netchan_Init registers them, which is why the code tests the
// pointer before reading a value.
const dvar_t *showpackets;
const dvar_t *showdrop;
const dvar_t *packetDebug;
const dvar_t *net_profile;
const dvar_t *net_showprofile;
const dvar_t *msg_printEntityNums;
const dvar_t *msg_dumpEnts;

namespace {

// Kept as a signed 16-bit value, so Netchan_GetQPort returns -25536 after an init with 40000.
int16_t g_qport;

const char *const kSideNames[2] = {"client1", "server"};
inline const char *SideName(int sock) { return (sock == NS_SERVER) ? kSideNames[1] : kSideNames[0]; }

// ---- Profile ----
struct profile_state_t {
  // Shared by all profiles, and brought in line with `net_profile` only when
  // NET_ProfileUpdateEnabled runs.
  bool enabled;
  bool serverMode;
  // Not cleared when profiling stops, so sample times keep counting from the very first sample
  // after it is turned on again.
  bool baseTimeSet;
  int baseTime;
};
profile_state_t g_profile;
cmd_function_s g_dumpProfileCmd;

void NET_DumpProfile_f() {
  if (!g_profile.enabled) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Network profiling is not on. Set net_profile to turn on network profiling\n");
    return;
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "Net Profiling: %s\n", g_profile.serverMode ? "server" : "client1");
}

// Whether showpackets asks for a packet to or from this peer to be printed.
bool ShowPacketsFor(net_address_t peer) {
  // Value 1 shows packets for peers other than loopback, value 2 for loopback as well.
  if (!showpackets) return false;
  const int v = showpackets->current.integer;
  return v >= 2 || (v == 1 && peer.type != NA_LOOPBACK);
}
// Asking for packets also brings the drop messages, without `showdrop`.
bool ShowDropFor(net_address_t peer) { return (showdrop && showdrop->current.enabled) || ShowPacketsFor(peer); }

// ---- Loopback ----
struct loopmsg_t {
  uint8_t data[MAX_PACKETLEN];
  int datalen;
  uint16_t port;
};
struct loopback_t {
  loopmsg_t msgs[MAX_LOOPBACK];
  // `get` and `send` are running counts, not slot indexes: the slot is the count masked with
  // MAX_LOOPBACK - 1, which works only while MAX_LOOPBACK is a power of two. `send - get` is the
  // number of packets waiting.
  std::atomic<int> get;
  std::atomic<int> send;
};
// Indexed by the receiving side: a sender writes into the other side's ring, a reader takes from
// its own.
loopback_t g_loopbacks[2];

// ---- Stats monitor ----
statmon_warning_t g_statmon[STATMON_SLOTS];
// One past the highest slot reported so far; it does not shrink when warnings expire.
int g_statmonCount;

// Low byte first whatever the host order, to match what MSG_ReadLong expects.
void WriteLE32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

bool SendOutOfBand(netsrc_t sock, net_address_t address, const uint8_t *payload, int length) {
  // One static buffer serves both sides, so calls must not overlap. The payload plus the 4-byte
  // prefix has to fit; callers limit the length by MAX_OOB_LENGTH beforehand.
  static uint8_t packet[MAX_MSGLEN];
  // Four 0xFF bytes stand where a channel packet has its sequence number. NET_SendPacket looks for
  // the same prefix when it prints.
  packet[0] = packet[1] = packet[2] = packet[3] = 0xFF;
  if (length) memcpy(packet + 4, payload, static_cast<size_t>(length));
  // Each side's out-of-band traffic has a profile of its own.
  static net_profile_t outOfBandProfile[2];
  net_profile_t &profile = outOfBandProfile[sock == NS_SERVER ? 1 : 0];
  // Runs before the sample is added, because switching profiling on clears the profile passed in
  // and would wipe a sample added earlier.
  NET_ProfileUpdateEnabled(&profile);
  const bool sent = NET_SendPacket(sock, length + 4, packet, address);
  if (g_profile.enabled) NET_ProfileAddPacket(&profile.send, length + 4, 0);
  return sent;
}

}  // namespace

void Netchan_Init(int qport) {
  g_qport = static_cast<int16_t>(qport);
  showpackets = Dvar_RegisterInt("showpackets", 0, 0, 2, DVAR_NOFLAG, "Show packets");
  showdrop = Dvar_RegisterBool("showdrop", false, DVAR_NOFLAG, "Show dropped packets");
  packetDebug = Dvar_RegisterBool("packetDebug", false, DVAR_NOFLAG, "Enable packet debugging information");
  net_profile = Dvar_RegisterInt("net_profile", 0, 0, 2, DVAR_NOFLAG, "Profile network performance");
  net_showprofile = Dvar_RegisterInt("net_showprofile", 0, 0, 3, DVAR_NOFLAG, "Show network profiling display");
  msg_printEntityNums = Dvar_RegisterBool("msg_printEntityNums", false, DVAR_NOFLAG, "Print entity numbers");
  msg_dumpEnts = Dvar_RegisterBool("msg_dumpEnts", false, DVAR_NOFLAG, "Print snapshot entity info");
  Cmd_AddCommand("net_dumpprofile", NET_DumpProfile_f, &g_dumpProfileCmd);
}

int Netchan_GetQPort() { return g_qport; }

// The two buffers are kept by pointer and not copied, so they must outlive the channel. They hold
// one outgoing and one incoming fragmented message.
void Netchan_Setup(netsrc_t sock, netchan_t *chan, net_address_t address, int qport, uint8_t *unsentBuffer,
                   int unsentBufferSize, uint8_t *fragmentBuffer, int fragmentBufferSize) {
  memset(chan, 0, sizeof(*chan));
  chan->sock = sock;
  chan->remoteAddress = address;
  chan->qport = qport;
  chan->incomingSequence = 0;
  // Starting at 1 against an incoming count of 0 lets the first packet pass the peer's "newer than
  // the last" test with no drops counted.
  chan->outgoingSequence = 1;
  chan->unsentBuffer = unsentBuffer;
  chan->unsentBufferSize = unsentBufferSize;
  chan->fragmentBuffer = fragmentBuffer;
  chan->fragmentBufferSize = fragmentBufferSize;
  NET_ProfileUpdateEnabled(&chan->prof);
}

// Sends the next piece of the message held in `unsentBuffer`. Netchan_Transmit sends the first
// piece; the owner of the channel calls this for the others while `unsentFragments` is set. With a
// fragment size F, a message of 2F + 10 bytes goes out at offsets 0, F and 2F with lengths F, F
// and 10.
bool Netchan_TransmitNextFragment(netchan_t *chan) {
  uint8_t packet[MAX_PACKETLEN];
  msg_t send;
  MSG_Init(&send, packet, sizeof(packet));
  // The top bit marks a fragment, leaving 31 bits for the number. All fragments of a message carry
  // the same number, which is how the receiver groups them.
  MSG_WriteLong(&send, static_cast<int>(static_cast<uint32_t>(chan->outgoingSequence) | 0x80000000u));
  // Only the client sends its qport, and Netchan_Process skips it only on the server. The header
  // order of sequence, qport, offset and length must stay the same in both places.
  if (chan->sock == NS_CLIENT1) MSG_WriteShort(&send, chan->qport);
  int fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
  if (fragmentLength > FRAGMENT_SIZE) fragmentLength = FRAGMENT_SIZE;
  if (fragmentLength < 0) fragmentLength = 0;
  MSG_WriteLong(&send, chan->unsentFragmentStart);
  MSG_WriteShort(&send, fragmentLength);
  MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, fragmentLength);
  NET_ProfileUpdateEnabled(&chan->prof);
  const bool sent = NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
  if (g_profile.enabled) {
    NET_ProfileAddPacket(&chan->prof.send, send.cursize, 1);
    if (net_showprofile && (net_showprofile->current.integer & 2))
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] send%s: %i\n", SideName(chan->sock), " fragment", send.cursize);
  }
  if (ShowPacketsFor(chan->remoteAddress))
    Com_Printf(CON_CHANNEL_SYSTEM, "[%s] send %4i : s=%i fragment=%i,%i\n", SideName(chan->sock), send.cursize,
               chan->outgoingSequence - 1, chan->unsentFragmentStart, fragmentLength);
  // The offset moves on whether or not the send succeeded; a lost fragment is not repeated from
  // here.
  chan->unsentFragmentStart += fragmentLength;
  // A message ends with the first fragment shorter than a full one (empty when the length is a
  // multiple of the fragment size).
  if (chan->unsentFragmentStart >= chan->unsentLength && fragmentLength != FRAGMENT_SIZE) {
    ++chan->outgoingSequence;
    chan->unsentFragments = 0;
  }
  return sent;
}

bool Netchan_Transmit(netchan_t *chan, int length, const uint8_t *data) {
  if (length > MAX_MSGLEN) Com_Error(ERR_DROP, "\x15Netchan_Transmit: length = %i", length);
  if (length < 0) length = 0;
  // Fragments still pending from an earlier message must be sent before this call: it rewinds the
  // offset, and a new long message overwrites `unsentBuffer`.
  chan->unsentFragmentStart = 0;
  // A message of exactly FRAGMENT_SIZE also takes this path, as one full fragment and an empty
  // one. Unfragmented payloads are therefore always shorter than FRAGMENT_SIZE.
  if (length >= FRAGMENT_SIZE) {
    if (!chan->unsentBuffer || length > chan->unsentBufferSize)
      Com_Error(ERR_DROP, "\x15Netchan_Transmit: length = %i", length);
    chan->unsentFragments = 1;
    chan->unsentLength = length;
    memcpy(chan->unsentBuffer, data, static_cast<size_t>(length));
    // The result of the first fragment is not passed on: this path reports true once the message
    // is queued.
    Netchan_TransmitNextFragment(chan);
    return true;
  }
  uint8_t packet[MAX_PACKETLEN];
  msg_t send;
  MSG_Init(&send, packet, sizeof(packet));
  const int sequence = chan->outgoingSequence;
  MSG_WriteLong(&send, sequence);
  // Advanced before the send, so a failed send still uses up its number and the peer sees a gap.
  // `sequence` keeps the old value for the printout below.
  ++chan->outgoingSequence;
  if (chan->sock == NS_CLIENT1) MSG_WriteShort(&send, chan->qport);
  if (packetDebug && packetDebug->current.enabled)
    Com_Printf(CON_CHANNEL_SYSTEM, "Adding %i byte payload to packet\n", length);
  MSG_WriteData(&send, data, length);
  if (packetDebug && packetDebug->current.enabled)
    Com_Printf(CON_CHANNEL_SYSTEM, "Sending %i byte packet\n", send.cursize);
  NET_ProfileUpdateEnabled(&chan->prof);
  const bool sent = NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
  if (g_profile.enabled) {
    NET_ProfileAddPacket(&chan->prof.send, send.cursize, 0);
    if (net_showprofile && (net_showprofile->current.integer & 2))
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] send%s: %i\n", SideName(chan->sock), "", send.cursize);
  }
  if (ShowPacketsFor(chan->remoteAddress)) {
    const uint8_t *ip = chan->remoteAddress.ip;
    Com_Printf(CON_CHANNEL_SYSTEM, "[%s] send->%u.%u.%u.%u (%4i bytes) : s=%i ack=%i\n", SideName(chan->sock), ip[0],
               ip[1], ip[2], ip[3], send.cursize, sequence, chan->incomingSequence);
  }
  return sent;
}

// Returns true when `msg` holds a complete new message with the read position just past the
// header. False covers damaged and old packets, and also a good fragment that does not yet
// complete its message.
bool Netchan_Process(netchan_t *chan, msg_t *msg) {
  NET_ProfileUpdateEnabled(&chan->prof);
  MSG_BeginReading(msg);
  // Points into the static buffer of NET_AdrToString, so another call to that function before the
  // prints below would change the text.
  const char *peer = NET_AdrToString(chan->remoteAddress);
  uint32_t sequence = static_cast<uint32_t>(MSG_ReadLong(msg));
  const bool fragmented = (sequence & 0x80000000u) != 0;
  sequence &= ~0x80000000u;
  // The value is discarded; the read only moves past the field so that those after it line up.
  if (chan->sock == NS_SERVER) MSG_ReadShort(msg);
  int fragmentStart = 0, fragmentLength = 0;
  if (fragmented) {
    fragmentStart = MSG_ReadLong(msg);
    fragmentLength = MSG_ReadShort(msg);
  }
  // A single test covers all the header reads above, because the overflow flag stays set. The
  // channel's sequence state has not been touched yet.
  if (msg->overflowed) return false;  // too short to be a channel packet
  if (g_profile.enabled) {
    NET_ProfileAddPacket(&chan->prof.recieve, msg->cursize, fragmented ? 1 : 0);
    if (net_showprofile && (net_showprofile->current.integer & 2))
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] recieve%s: %i\n", SideName(chan->sock), fragmented ? " fragment" : "",
                 msg->cursize);
  }
  if (ShowPacketsFor(chan->remoteAddress)) {
    if (fragmented)
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] recv %4i : s=%i fragment=%i,%i\n", SideName(chan->sock), msg->cursize,
                 static_cast<int>(sequence), fragmentStart, fragmentLength);
    else
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] recv %4i : s=%i\n", SideName(chan->sock), msg->cursize,
                 static_cast<int>(sequence));
  }
  // The fragment bit is already cleared, so the number fits a non-negative int: 0x80000005 gives a
  // fragment of message 5.
  const int seq = static_cast<int>(sequence);
  // Rejects duplicates and late packets. Fragments of one message all pass, because
  // `incomingSequence` moves only when the message is complete.
  if (seq <= chan->incomingSequence) {
    if (ShowDropFor(chan->remoteAddress))
      Com_Printf(CON_CHANNEL_SYSTEM, "[%s] %s: Out of order packet %i at %i\n", SideName(chan->sock), peer, seq,
                 chan->incomingSequence);
    return false;
  }
  // Number 10 arriving after 7 means two were lost, 8 and 9.
  chan->dropped = seq - chan->incomingSequence - 1;
  if (chan->dropped > 0 && ShowDropFor(chan->remoteAddress))
    Com_Printf(CON_CHANNEL_SYSTEM, "[%s] %s: Dropped %i packets at %i\n", SideName(chan->sock), peer, chan->dropped,
               seq);
  if (fragmented) {
    // A different number abandons whatever was gathered of the previous message.
    if (seq != chan->fragmentSequence) {
      chan->fragmentSequence = seq;
      chan->fragmentLength = 0;
    }
    // Fragments are accepted only in order and without gaps: the offset must equal the bytes
    // gathered so far. A repeated fragment is refused without harming those bytes, but after a
    // lost one the remaining fragments of that message are refused as well.
    if (fragmentStart != chan->fragmentLength) {
      if (ShowDropFor(chan->remoteAddress)) Com_Printf(CON_CHANNEL_SYSTEM, "%s:Dropped a message fragment\n", peer);
      return false;
    }
    // The length was read as a signed short and can be negative, so it is tested before the cast
    // to size_t below. The payload must also lie wholly within `data`, since the copy does not
    // look at `splitData`.
    if (fragmentLength < 0 || fragmentLength > FRAGMENT_SIZE || msg->readcount + fragmentLength > msg->cursize ||
        chan->fragmentLength + fragmentLength > chan->fragmentBufferSize || !chan->fragmentBuffer) {
      if (ShowDropFor(chan->remoteAddress)) Com_Printf(CON_CHANNEL_SYSTEM, "%s:illegal fragment length\n", peer);
      return false;
    }
    memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount,
           static_cast<size_t>(fragmentLength));
    chan->fragmentLength += fragmentLength;
    // A full fragment means that more follows, if only an empty one, so the message is not
    // finished yet.
    if (fragmentLength == FRAGMENT_SIZE) return false;
    // The message is rebuilt in the packet's own buffer behind a 4-byte sequence number, so
    // `maxsize` must hold both.
    if (chan->fragmentLength + 4 > msg->maxsize) {
      Com_Printf(CON_CHANNEL_SYSTEM, "%s:fragmentLength %i > msg->maxsize\n", peer, chan->fragmentLength);
      return false;
    }
    // Rebuilt with a plain sequence number, without the fragment bit, offset, length or qport. The
    // payload therefore starts at byte 4 on either side.
    WriteLE32(msg->data, sequence);
    memcpy(msg->data + 4, chan->fragmentBuffer, static_cast<size_t>(chan->fragmentLength));
    msg->cursize = chan->fragmentLength + 4;
    chan->fragmentLength = 0;
    msg->readcount = 4;
    // 8 * 4, a slot place of 0, so the next bit field opens a fresh byte at `readcount`.
    msg->bit = 32;
  }
  // Reached only with a complete message; moving it for a single fragment would make the following
  // ones look old.
  chan->incomingSequence = seq;
  return true;
}

// ---- Out-of-band packets ----

bool NET_OutOfBandPrint(netsrc_t sock, net_address_t address, const char *text) {
  const size_t length = strlen(text);
  if (ShowPacketsFor(address)) Com_DPrintf(CON_CHANNEL_SYSTEM, "OOB Print->%s: %s\n", NET_AdrToString(address), text);
  if (length >= static_cast<size_t>(MAX_OOB_LENGTH)) {
    Com_DPrintf(CON_CHANNEL_SYSTEM, "OOB Packet is %i bytes - too large to send\n", static_cast<int>(length));
    return false;
  }
  // The terminating NUL is not sent, so the receiver has to take the end of the text from the
  // packet length.
  return SendOutOfBand(sock, address, reinterpret_cast<const uint8_t *>(text), static_cast<int>(length));
}

// `quiet` silences only the line printed here; NET_SendPacket still prints its own when
// `showpackets` is set.
static bool OutOfBandData(netsrc_t sock, net_address_t address, const uint8_t *data, int length, bool quiet) {
  if (length < 0 || length > MAX_OOB_LENGTH) {
    Com_DPrintf(CON_CHANNEL_SYSTEM, "OOB Packet is %i bytes - too large to send\n", length);
    return false;
  }
  if (!quiet && ShowPacketsFor(address))
    Com_DPrintf(CON_CHANNEL_SYSTEM, "OOB Data->%u.%u.%u.%u: %i bytes\n", address.ip[0], address.ip[1], address.ip[2],
                address.ip[3], length + 4);
  return SendOutOfBand(sock, address, data, length);
}

bool NET_OutOfBandData(netsrc_t sock, net_address_t address, const uint8_t *data, int length) {
  return OutOfBandData(sock, address, data, length, false);
}

bool NET_OutOfBandDataQuiet(netsrc_t sock, net_address_t address, const uint8_t *data, int length) {
  return OutOfBandData(sock, address, data, length, true);
}

bool NET_OutOfBandPrintSocketPool(net_address_t address) {
  const dvar_t *enabled = Dvar_FindVar("cl_socketpool_enabled");
  if (!enabled || !enabled->current.enabled) return false;
  const int socket = NET_GetPoolSocket();
  if (!socket) return false;
  // The prefix is spelled out because this path bypasses SendOutOfBand. The last escape ends at
  // the "g" only because that is not a hex digit; text starting with a to f or a digit would be
  // absorbed into it. 15 bytes are sent, without the NUL.
  static const char query[] = "\xff\xff\xff\xffgetinfo xxx";
  return NET_SendPoolPacket(socket, query, static_cast<int>(sizeof(query) - 1), address);
}

// A loopback send reports true even if NET_SendLoopPacket discards the packet. Bot and bad
// addresses report false without reaching the system socket.
bool NET_SendPacket(netsrc_t sock, int length, const void *data, net_address_t address) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  if (showpackets && showpackets->current.integer && length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF &&
      bytes[2] == 0xFF && bytes[3] == 0xFF)
    Com_Printf(CON_CHANNEL_SYSTEM, "[%s] send packet %4i\n", SideName(sock), length);
  if (address.type == NA_LOOPBACK) {
    NET_SendLoopPacket(sock, length, data, address);
    return true;
  }
  if (address.type == NA_BOT || address.type == NA_BAD) return false;
  return Sys_SendPacket(length, data, address);
}

// ---- Loopback ----

bool NET_GetLoopPacket(netsrc_t sock, net_address_t *from, msg_t *msg) {
  // `sock` is used as an array index below, so anything but the two known sides is turned away
  // first.
  if (sock != NS_CLIENT1 && sock != NS_SERVER) return false;
  loopback_t &loop = g_loopbacks[sock];
  // The acquire load pairs with the sender's increment: once the new count is seen, the contents
  // of that slot are visible too.
  const int send = loop.send.load(std::memory_order_acquire);
  // The sender does not wait for the reader, so old slots may have been overwritten. With M slots,
  // `get` at 3 and `send` at M + 5, reading resumes at 5 and packets 3 and 4 are lost.
  if (send - loop.get.load(std::memory_order_relaxed) > MAX_LOOPBACK) loop.get.store(send - MAX_LOOPBACK);
  const int get = loop.get.load(std::memory_order_relaxed);
  if (get >= send) return false;
  const loopmsg_t &slot = loop.msgs[get & (MAX_LOOPBACK - 1)];
  loop.get.fetch_add(1, std::memory_order_acq_rel);
  // `get` has already moved, so a packet too large for `msg` is dropped and will not block the
  // ring.
  if (slot.datalen > msg->maxsize) return false;
  memcpy(msg->data, slot.data, static_cast<size_t>(slot.datalen));
  msg->cursize = slot.datalen;
  memset(from, 0, sizeof(*from));
  from->type = NA_LOOPBACK;
  from->port = slot.port;
  return true;
}

void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, net_address_t to) {
  // Tested before the copy because a slot holds at most MAX_PACKETLEN bytes; a packet outside the
  // range is dropped silently.
  if (length < 0 || length > MAX_PACKETLEN) return;
  int ring;
  uint16_t tag;
  if (sock == NS_CLIENT1) {
    ring = NS_SERVER;
    tag = 0;  // the one local client
  } else {
    // The server reaches local client n through ring n; only local client 0 exists.
    if (to.port != 0) return;
    ring = NS_CLIENT1;
    tag = 0;
  }
  loopback_t &loop = g_loopbacks[ring];
  // The slot is chosen here but claimed only by the increment at the end, so each ring needs a
  // single sender at a time.
  loopmsg_t &slot = loop.msgs[loop.send.load(std::memory_order_relaxed) & (MAX_LOOPBACK - 1)];
  memcpy(slot.data, data, static_cast<size_t>(length));
  slot.datalen = length;
  slot.port = tag;
  // Raised only after the slot is filled; doing it earlier would let the reader copy a
  // half-written packet.
  loop.send.fetch_add(1, std::memory_order_acq_rel);
}

// Equal counts make a ring empty, so the slots need no clearing. The two stores are separate, so
// neither side should be using the rings meanwhile.
void NET_ClearLoopback() {
  for (loopback_t &loop : g_loopbacks) {
    loop.get.store(0);
    loop.send.store(0);
  }
}

// ---- Addresses ----

const char *NET_AdrToString(net_address_t a) {
  // Every call writes the same buffer: two results cannot be used in one print, and a caller that
  // keeps the text must copy it.
  static char s[64];
  if (a.type == NA_LOOPBACK) {
    Com_sprintf(s, sizeof(s), "loopback");
  } else if (a.type == NA_IP || a.type == NA_BROADCAST) {
    // The port prints unsigned: ports above 32767 are ordinary.
    Com_sprintf(s, sizeof(s), "%i.%i.%i.%i:%u", a.ip[0], a.ip[1], a.ip[2], a.ip[3], ntohs(a.port));
  } else {
    // A bot's port is its counter, kept in host order: it prints as it is.
    const unsigned port = a.type == NA_BOT ? a.port : ntohs(a.port);
    Com_sprintf(s, sizeof(s), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%u", a.ipx[0], a.ipx[1], a.ipx[2], a.ipx[3],
                a.ipx[4], a.ipx[5], a.ipx[6], a.ipx[7], a.ipx[8], a.ipx[9], port);
  }
  return s;
}

static int Sign(int v) { return (v > 0) - (v < 0); }

static int CompareBytes(const uint8_t *a, const uint8_t *b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Exact comparison: for IP and IPX the port is compared before the address bytes. Ports are
// compared as stored, so the sign gives a consistent order but not necessarily one by port number.
int NET_CompareAdrSigned(const net_address_t *a, const net_address_t *b) {
  if (a->type != b->type) return a->type - b->type;
  switch (a->type) {
    case NA_LOOPBACK:
      return 0;
    case NA_IP:
    case NA_BROADCAST:
      if (a->port != b->port) return Sign(a->port - b->port);
      return CompareBytes(a->ip, b->ip, 4);
    case NA_IPX:
    case NA_BROADCAST_IPX:
      if (a->port != b->port) return Sign(a->port - b->port);
      return CompareBytes(a->ipx, b->ipx, 10);
    default:
      // An address of no known kind is nobody's address: it never matches.
      Com_Printf(CON_CHANNEL_SYSTEM, "NET_CompareAdrSigned: bad address type\n");
      return 1;
  }
}

bool NET_CompareAdr(net_address_t a, net_address_t b) { return NET_CompareAdrSigned(&a, &b) == 0; }

// Ignores the port for IP and IPX, so two connections from one host match. For loopback and bot
// addresses the port is the only thing that tells peers apart, so there it decides.
int NET_CompareBaseAdrSigned(const net_address_t *a, const net_address_t *b) {
  if (a->type != b->type) return b->type - a->type;
  switch (a->type) {
    case NA_LOOPBACK:
    case NA_BOT:
      return Sign(a->port - b->port);
    case NA_IP:
    case NA_BROADCAST:
      return CompareBytes(a->ip, b->ip, 4);
    case NA_IPX:
    case NA_BROADCAST_IPX:
      return CompareBytes(a->ipx, b->ipx, 10);
    default:
      Com_Printf(CON_CHANNEL_SYSTEM, "NET_CompareBaseAdrSigned: bad address type\n");
      return 1;
  }
}

bool NET_CompareBaseAdr(net_address_t a, net_address_t b) { return NET_CompareBaseAdrSigned(&a, &b) == 0; }

bool NET_IsLocalAddress(net_address_t address) { return address.type == NA_LOOPBACK || address.type == NA_BOT; }

// Accepts "localhost", a host, or host:port. On failure the type is NA_BAD, which NET_SendPacket
// will not send to.
bool NET_StringToAdr(const char *text, net_address_t *address) {
  memset(address, 0, sizeof(*address));
  if (!strcmp(text, "localhost")) {
    address->type = NA_LOOPBACK;
    return true;
  }
  char base[MAX_STRING_CHARS];
  // Works on a copy because the colon is overwritten with a NUL, so that Sys_StringToAdr sees only
  // the host part.
  I_strncpyz(base, text, sizeof(base));
  char *port = strchr(base, ':');
  if (port) *port++ = 0;
  if (!Sys_StringToAdr(base, address) || (address->type == NA_IP && address->ip[0] == 255 && address->ip[1] == 255 &&
                                          address->ip[2] == 255 && address->ip[3] == 255)) {
    address->type = NA_BAD;
    return false;
  }
  long portNumber = PORT_SERVER;
  // Text that is not a number gives port 0, and the cast below keeps 16 bits, so 65537 becomes 1.
  // Only a missing colon selects PORT_SERVER.
  if (port) portNumber = strtol(port, nullptr, 10);
  // Stored in network order, which NET_AdrToString turns back for printing.
  address->port = htons(static_cast<uint16_t>(portNumber));
  return true;
}

// ---- Profile ----

bool NET_ProfilingEnabled() { return g_profile.enabled; }

// Follows the `net_profile` variable, so a change takes effect at the next call and not when the
// variable is set. Only the profile passed in at the moment of the switch is cleared.
void NET_ProfileUpdateEnabled(net_profile_t *profile) {
  const int mode = net_profile ? net_profile->current.integer : 0;
  if (!mode) {
    if (g_profile.enabled) {
      Com_Printf(CON_CHANNEL_SYSTEM, "Net Profiling turned off\n");
      g_profile.enabled = false;
      if (profile) memset(profile, 0, sizeof(*profile));
    }
    return;
  }
  // The side is chosen once, at the switch: going from mode 1 to 2, or starting a server, changes
  // nothing until profiling has been off in between.
  if (g_profile.enabled) return;
  const dvar_t *svRunning = Dvar_FindVar("sv_running");
  const bool serverRunning = svRunning && svRunning->current.enabled;
  // Server mode needs a running server. Mode 2 prefers the client side if a local client is
  // active; mode 1 stays with the server.
  g_profile.serverMode = !(!serverRunning || (com_hooks.anyLocalClientActive() && mode == 2));
  g_profile.enabled = true;
  Com_Printf(CON_CHANNEL_SYSTEM, "Net Profiling turned on: %s\n", g_profile.serverMode ? "server" : "client1");
  if (profile) memset(profile, 0, sizeof(*profile));
}

void NET_ProfileAddPacket(net_profile_ring_t *ring, int size, int fragment) {
  if (!ring) return;
  const int now = Sys_Milliseconds();
  // The first sample sets the time base, so its own time is 0 and later ones are milliseconds
  // since then.
  if (!g_profile.baseTimeSet) {
    g_profile.baseTimeSet = true;
    g_profile.baseTime = now;
  }
  // Advanced before writing, so `current` names the newest sample and, once the ring is full, the
  // oldest is overwritten.
  ring->current = (ring->current + 1) % NETCHAN_PROFILE_SAMPLES;
  net_profile_sample_t &sample = ring->samples[ring->current];
  sample.time = now - g_profile.baseTime;
  sample.size = size;
  sample.fragment = fragment;
}

// ---- Stats-monitor warnings ----

void Com_StatMonWarning(int slot, const char *materialName) {
  const dvar_t *statmon = Dvar_FindVar("com_statmon");
  if (!statmon || !statmon->current.enabled) return;
  if (slot < 0 || slot >= STATMON_SLOTS) return;
  // Held until return, because the getters below read the table and the count under the same lock.
  CriticalSectionGuard guard(CRITSECT_STATMON);
  statmon_warning_t &w = g_statmon[slot];
  // Each report restarts the three seconds, so a warning stays up while its cause keeps being
  // reported.
  w.endTime = Sys_Milliseconds() + 3000;
  // The first non-empty name stays for good; later calls for the slot only extend its time.
  if (!w.materialName[0]) I_strncpyz(w.materialName, materialName ? materialName : "", sizeof(w.materialName));
  // Slots below may be unused: a first report for slot 5 makes the count 6, and slots 0 to 4 are
  // still zeroed.
  if (g_statmonCount < slot + 1) g_statmonCount = slot + 1;
}

// Copies by position, expired and unused slots included, so an index in `out` is the slot number.
int Com_StatMonGetSlots(statmon_warning_t *out, int maxCount) {
  CriticalSectionGuard guard(CRITSECT_STATMON);
  const int n = g_statmonCount < maxCount ? g_statmonCount : maxCount;
  for (int i = 0; i < n; ++i) out[i] = g_statmon[i];
  return n;
}

// Returns only warnings that are still running, packed together, so an index in `out` no longer
// tells the slot. Slots never reported have an end time of 0 and drop out by the same test.
int Com_StatMonGetWarnings(statmon_warning_t *out, int maxCount) {
  CriticalSectionGuard guard(CRITSECT_STATMON);
  const int now = Sys_Milliseconds();
  int n = 0;
  for (int i = 0; i < g_statmonCount && n < maxCount; ++i)
    if (g_statmon[i].endTime > now) out[n++] = g_statmon[i];
  return n;
}
