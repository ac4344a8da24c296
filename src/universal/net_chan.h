#pragma once
// The net channel (sequenced, fragmented messages over datagrams), out-of-band packets, the
// in-memory loopback, network addresses and the network dvars.
#include "universal/com_types.h"
#include "universal/msg.h"

struct dvar_t;

enum net_address_type_t : int {
  NA_BOT = 0,
  NA_BAD = 1,
  NA_LOOPBACK = 2,
  NA_BROADCAST = 3,
  NA_IP = 4,
  NA_IPX = 5,
  NA_BROADCAST_IPX = 6,
};

// A network address, passed and stored by value.
struct net_address_t {
  net_address_type_t type;
  uint8_t ip[4];
  uint16_t port;  // network byte order; for loopback addresses the local client number
  uint8_t ipx[10];
  uint32_t reserved;
};

enum netsrc_t : int { NS_CLIENT1 = 0, NS_SERVER = 1 };

constexpr int PORT_SERVER = 28960;
constexpr int MAX_PACKETLEN = 1264;
constexpr int FRAGMENT_SIZE = MAX_PACKETLEN - 100;
constexpr int MAX_MSGLEN = 0x20000;
constexpr int NETCHAN_PROFILE_SAMPLES = 60;
constexpr int MAX_LOOPBACK = 16;
constexpr int STATMON_SLOTS = 16;
// Longest out-of-band text or data: the packet holds it after the four 0xFF bytes.
constexpr int MAX_OOB_LENGTH = MAX_MSGLEN - 4;

struct net_profile_sample_t {
  int time;  // ms since the first profiled packet
  int size;
  int fragment;
};

struct net_profile_ring_t {
  net_profile_sample_t samples[NETCHAN_PROFILE_SAMPLES];
  int current;
};

struct net_profile_t {
  net_profile_ring_t send;
  net_profile_ring_t recieve;
};

// One end of a connection.
struct netchan_t {
  int outgoingSequence;
  netsrc_t sock;
  int dropped;
  int incomingSequence;
  net_address_t remoteAddress;
  int qport;
  int fragmentSequence;
  int fragmentLength;
  uint8_t *fragmentBuffer;
  int fragmentBufferSize;
  int unsentFragments;
  int unsentFragmentStart;
  int unsentLength;
  uint8_t *unsentBuffer;
  int unsentBufferSize;
  net_profile_t prof;
};

extern const dvar_t *showpackets;
extern const dvar_t *showdrop;
extern const dvar_t *packetDebug;
extern const dvar_t *net_profile;
extern const dvar_t *net_showprofile;
extern const dvar_t *msg_printEntityNums;
extern const dvar_t *msg_dumpEnts;

void Netchan_Init(int qport);
int Netchan_GetQPort();
void Netchan_Setup(netsrc_t sock, netchan_t *chan, net_address_t address, int qport, uint8_t *unsentBuffer,
                   int unsentBufferSize, uint8_t *fragmentBuffer, int fragmentBufferSize);
bool Netchan_Transmit(netchan_t *chan, int length, const uint8_t *data);
bool Netchan_TransmitNextFragment(netchan_t *chan);
bool Netchan_Process(netchan_t *chan, msg_t *msg);

bool NET_OutOfBandPrint(netsrc_t sock, net_address_t address, const char *text);
bool NET_OutOfBandData(netsrc_t sock, net_address_t address, const uint8_t *data, int length);
bool NET_OutOfBandDataQuiet(netsrc_t sock, net_address_t address, const uint8_t *data, int length);
bool NET_OutOfBandPrintSocketPool(net_address_t address);
bool NET_SendPacket(netsrc_t sock, int length, const void *data, net_address_t address);

bool NET_GetLoopPacket(netsrc_t sock, net_address_t *from, msg_t *msg);
void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, net_address_t to);
// Empties both loopback rings (start-up and tests).
void NET_ClearLoopback();

const char *NET_AdrToString(net_address_t address);
int NET_CompareAdrSigned(const net_address_t *a, const net_address_t *b);
bool NET_CompareAdr(net_address_t a, net_address_t b);
int NET_CompareBaseAdrSigned(const net_address_t *a, const net_address_t *b);
bool NET_CompareBaseAdr(net_address_t a, net_address_t b);
bool NET_IsLocalAddress(net_address_t address);
bool NET_StringToAdr(const char *text, net_address_t *address);

void NET_ProfileUpdateEnabled(net_profile_t *profile);
void NET_ProfileAddPacket(net_profile_ring_t *ring, int size, int fragment);
bool NET_ProfilingEnabled();

void Com_StatMonWarning(int slot, const char *materialName);
// The active warnings for the HUD: slots whose end time has not passed.
struct statmon_warning_t {
  int endTime;
  char materialName[64];
  bool materialRegistered;
};
int Com_StatMonGetWarnings(statmon_warning_t *out, int maxCount);
// Every slot up to the highest one used, expired or not (slot i at out[i]); the slot count.
int Com_StatMonGetSlots(statmon_warning_t *out, int maxCount);
