#pragma once
// Sockets: the UDP socket (and the IPX socket this platform lacks), SOCKS5 relaying of the UDP
// traffic, the client socket pool of the server browser, the machine's own addresses and the
// LAN rule. Every socket is non-blocking; the frame's event loop polls them.
#include "universal/universal_public.h"

constexpr int MAX_IPS = 16;
constexpr int SOCKETPOOL_SIZE = 50;
constexpr int SOCKETPOOL_BASE_PORT = 28970;

// Registers the network dvars and (re)opens the sockets when the state or a network dvar changed.
void NET_Init(bool enable);
void NET_Shutdown();
bool NET_IsEnabled();
void NET_OpenIP();
void NET_OpenIPX();
// Returns the socket, or 0 after printing the failure.
int UDP_OpenSocket(const char *netInterface, int port);
int IPX_Socket(int port);
void NET_OpenSocks(int port);
bool NET_SocksRelayInUse();

bool NET_GetPacket(net_address_t *from, msg_t *msg);
bool Sys_SendPacket(int length, const void *data, net_address_t to);
// Resolves text (an IPX address, a dotted IPv4 address or a host name) into an address of type
// IPv4 or IPX with port 0; false when the host cannot be resolved.
bool Sys_StringToAdr(const char *text, net_address_t *address);
// The name of the last socket error.
const char *NET_ErrorString();
const char *NET_ErrorStringFor(int error);

void NET_GetLocalAddress();
void NET_ShowIP();
bool NET_IsLanAddress(net_address_t address);
// Where the server browser's local scan goes: the broadcast address (255.255.255.255) and the
// first of its four ports (28960). Tests point both at a loopback broadcast address and ports of
// their own.
void NET_SetBroadcastTarget(const uint8_t ip[4], int basePort);
void NET_ResetBroadcastTarget();
int NET_BroadcastBasePort();
// The own IPv4 addresses as showip prints them; at most maxCount, returns the count.
int NET_GetLocalAddresses(uint8_t (*ips)[4], int maxCount);
// For tests and the LAN rule: the own-address list.
int NET_GetLocalAddressCount();
void NET_SetLocalAddresses(const uint8_t (*ips)[4], int count);

// The client socket pool of server-browser queries.
void NET_OpenSocketPool();
void NET_CloseSocketPool();
bool NET_SocketPoolHasFree();
int NET_GetPoolSocket();
bool NET_SendPoolPacket(int socket, const void *data, int length, net_address_t to);
bool NET_GetPoolPacket(net_address_t *from, msg_t *msg);
void NET_SocketPoolFrame();
