// Sockets over BSD sockets: non-blocking IPv4 UDP, the SOCKS5 relay (RFC 1928 with the RFC 1929
// user/password method) and the client socket pool. IPX does not exist on this platform: no IPX
// socket is tried.
#include "sys/sys_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Runs the game's UDP socket, an optional SOCKS5 relay in front of it, and a pool of extra client
// sockets. NET_Init decides whether the sockets must be closed and reopened; NET_OpenIP then binds
// the main socket, sets up the relay and lists the local addresses. Sys_SendPacket and
// NET_GetPacket use the main socket and wrap or unwrap relay frames, while the pool has send and
// receive calls of its own that bypass the relay. A descriptor of 0 stands for no socket, and
// ports in net_address_t stay in network byte order. Failures leave their code in t_lastError,
// which NET_ErrorString puts into words.
const dvar_t *net_noudp;
const dvar_t *net_noipx;
const dvar_t *net_socksEnabled;
const dvar_t *net_socksServer;
const dvar_t *net_socksPort;
const dvar_t *net_socksUsername;
const dvar_t *net_socksPassword;

// The state last asked of NET_Init; it can be true although no port could be bound.
bool g_networkingEnabled;
int g_ipSocket;
int g_ipxSocket;
// The TCP connection to the proxy. It has to stay open after the handshake, since in SOCKS5 the
// UDP relay ends with it.
int g_socksSocket;
bool g_usingSocks;
// Where relayed datagrams go and come from, in network byte order; valid only while g_usingSocks
// is true.
sockaddr_in g_socksRelayAddr;

uint8_t g_localIP[MAX_IPS][4];
int g_numIP;

uint8_t g_broadcastIP[4] = {255, 255, 255, 255};
// Only kept for callers of NET_BroadcastBasePort; a broadcast is sent to the port in its own
// address.
int g_broadcastBasePort = PORT_SERVER;

// The last socket error: an errno value, or kResolverError minus a resolver code (EAI_*, negative).
constexpr int kResolverError = 100000;
// One per thread, so an error must be read on the thread that met it.
thread_local int t_lastError;

constexpr int kSocksTimeoutMs = 5000;
constexpr int kSocksRelayBufferSize = 4096;

// A slot is lent out by NET_GetPoolSocket and comes back with a reply or a timeout. A socket of 0
// marks a port that could not be bound, and useCount spreads the load over the slots.
struct pool_slot_t {
  int socket;
  bool inUse;
  int useCount;
  int lastUse;
};
pool_slot_t g_pool[SOCKETPOOL_SIZE];
bool g_poolOpen;
// Time of the last reply, or of the pool's opening or the end of a pause; the silence that starts
// a pause is measured from here.
int g_poolLastReply;
bool g_poolPaused;
int g_poolPauseStart;

void SetError(int error) { t_lastError = error; }
// Call it straight after the failed call, before another one can change errno.
void SetErrno() { t_lastError = errno; }

bool PoolEnabled() {
  const dvar_t *enabled = Dvar_FindVar("cl_socketpool_enabled");
  return enabled && enabled->current.enabled;
}
// Held between 0 and SOCKETPOOL_SIZE, so that loops up to it stay inside g_pool; a dvar not
// registered counts as 0.
int PoolSize() {
  const dvar_t *size = Dvar_FindVar("cl_socketpool_size");
  if (!size) return 0;
  const int n = size->current.integer;
  return n < 0 ? 0 : (n > SOCKETPOOL_SIZE ? SOCKETPOOL_SIZE : n);
}

// Keeps descriptor 0 free, so that 0 can mean "no socket".
int RaiseDescriptor(int fd) {
  if (fd != 0) return fd;
  // Asks for the lowest free descriptor from 1 upwards, then gives 0 back.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved;
}

// Zeroes the caller's variable, so closing twice cannot hit a descriptor that has since been given
// to something else.
void CloseSocket(int &fd) {
  if (fd > 0) close(fd);
  fd = 0;
}

void SockaddrToAdr(const sockaddr_in &s, net_address_t *a) {
  memset(a, 0, sizeof(*a));
  a->type = NA_IP;
  memcpy(a->ip, &s.sin_addr.s_addr, 4);
  a->port = s.sin_port;
}

// False for address types with no IPv4 form. A broadcast takes its host from g_broadcastIP but
// keeps the port of the address.
bool AdrToSockaddr(net_address_t a, sockaddr_in *s) {
  memset(s, 0, sizeof(*s));
  s->sin_family = AF_INET;
  if (a.type == NA_BROADCAST) {
    memcpy(&s->sin_addr.s_addr, g_broadcastIP, 4);
  } else if (a.type == NA_IP) {
    memcpy(&s->sin_addr.s_addr, a.ip, 4);
  } else {
    return false;
  }
  s->sin_port = a.port;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts exactly 8 hex digits, a dot and 12 hex digits: 4 bytes of network and 6 of node.
bool ParseIpx(const char *text, uint8_t out[10]) {
  if (strlen(text) != 21 || text[8] != '.') return false;
  int o = 0;
  for (int i = 0; i < 21 && o < 10; i += 2) {
    // After four pairs i stands on the dot at 8; moving to 9 lines it up with the remaining six
    // pairs, the last one at 19.
    if (i == 8) i = 9;
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[o++] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return o == 10;
}

// Takes the first IPv4 address found. The lookup may block the caller while a name server is
// asked.
bool ResolveIPv4(const char *host, in_addr *out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *result = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || !result) {
    // Resolver codes are negative, so subtracting puts them above kResolverError: -2 is stored as
    // 100002, and NET_ErrorStringFor subtracts again to get -2 back.
    SetError(rc == EAI_SYSTEM ? errno : kResolverError - (rc ? rc : EAI_NONAME));
    if (result) freeaddrinfo(result);
    return false;
  }
  *out = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

bool MakeNonBlocking(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on) == 0;
}

// Waits for a socket to become readable or writable within the SOCKS time limit.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = poll(&p, 1, kSocksTimeoutMs);
    // An error or a hang-up also ends the wait as ready; the send or receive that follows then
    // reports it.
    if (rc > 0) return true;
    if (rc == 0) {
      SetError(ETIMEDOUT);
      return false;
    }
    // A signal restarts the wait with the full limit.
    if (errno != EINTR) {
      SetErrno();
      return false;
    }
  }
}

// The stream may take only part of the data at a time, so it goes on until the whole message is
// out.
bool SocksSend(const uint8_t *data, int length) {
  int sent = 0;
  while (sent < length) {
    if (!WaitFor(g_socksSocket, POLLOUT)) return false;
    // MSG_NOSIGNAL turns a connection closed by the proxy into an error instead of a signal that
    // would end the process.
    const ssize_t n = send(g_socksSocket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      SetErrno();
      return false;
    }
    sent += static_cast<int>(n);
  }
  return true;
}

// One reply of the proxy: whatever arrives in one read, as the protocol's replies are small.
int SocksRecv(uint8_t *buffer, int size) {
  for (;;) {
    if (!WaitFor(g_socksSocket, POLLIN)) return -1;
    const ssize_t n = recv(g_socksSocket, buffer, static_cast<size_t>(size), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      SetErrno();
      return -1;
    }
    // A closed connection gives 0, which the length checks in NET_OpenSocks refuse.
    return static_cast<int>(n);
  }
}

// One step of the handshake with the proxy: sends the message and reads the reply into buffer;
// gives the reply's length, or -1 once the failure is reported. A secret message is wiped as
// soon as it is sent.
int SocksExchange(uint8_t *message, int length, bool secret, uint8_t *buffer, int size) {
  // The message is sent completely before the reply is read, so both may be the same buffer, as
  // they are for the greeting.
  const bool sent = SocksSend(message, length);
  // Wiped before the result is looked at, so a failed send leaves no password behind either.
  if (secret) memset(message, 0, static_cast<size_t>(length));
  if (!sent) {
    Com_PrintError(CON_CHANNEL_SYSTEM, "NET_OpenSocks: send: %s\n", NET_ErrorString());
    return -1;
  }
  const int received = SocksRecv(buffer, size);
  if (received < 0) Com_PrintError(CON_CHANNEL_SYSTEM, "NET_OpenSocks: recv: %s\n", NET_ErrorString());
  return received;
}

// For UDP, ECONNREFUSED tells of an earlier datagram that nobody took, not of trouble with this
// receive.
bool IsEmptyReceiveError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED; }

// Receives one datagram on fd into msg; 1 received, 0 nothing, -1 dropped (try again).
int ReceiveOn(int fd, net_address_t *from, msg_t *msg, const char *errorText, bool relay) {
  sockaddr_in addr{};
  socklen_t addrLen = sizeof(addr);
  const ssize_t n =
      recvfrom(fd, msg->data, static_cast<size_t>(msg->maxsize), 0, reinterpret_cast<sockaddr *>(&addr), &addrLen);
  if (n < 0) {
    SetErrno();
    if (!IsEmptyReceiveError(errno) && errno != EINTR) Com_PrintError(CON_CHANNEL_SYSTEM, errorText, NET_ErrorString());
    return 0;
  }
  msg->overflowed = 0;
  msg->readcount = 0;
  // Only datagrams from the relay's exact address and port are unwrapped; others are taken as sent
  // directly by their source.
  if (relay && g_usingSocks && addr.sin_addr.s_addr == g_socksRelayAddr.sin_addr.s_addr &&
      addr.sin_port == g_socksRelayAddr.sin_port) {
    // A relay frame starts with two reserved zeros, a fragment number, the address type (1 for
    // IPv4), four address bytes and two port bytes. Fragments and other address types are dropped.
    if (n < 10 || msg->data[0] != 0 || msg->data[1] != 0 || msg->data[2] != 0 || msg->data[3] != 1) return -1;
    memset(from, 0, sizeof(*from));
    from->type = NA_IP;
    memcpy(from->ip, msg->data + 4, 4);
    memcpy(&from->port, msg->data + 8, 2);
    // The payload stays where it is, and reading starts after the 10-byte header. cursize below
    // still counts the header.
    msg->readcount = 10;
  } else {
    SockaddrToAdr(addr, from);
  }
  // Keeps the bit position in step with the byte position: 80 after a relay header, otherwise 0.
  msg->bit = msg->readcount * 8;
  // recvfrom cuts a longer datagram to the buffer, so a full buffer cannot be told from a cut one.
  // With a maxsize of 1400, 1399 bytes pass and 1400 are dropped.
  if (n >= msg->maxsize) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Oversize packet from %s\n", NET_AdrToString(*from));
    return -1;
  }
  msg->cursize = static_cast<int>(n);
  return 1;
}

// True when a watched setting has changed since the last call, which tells NET_Init to reopen the
// sockets.
bool RegisterDvars() {
  net_noudp = Dvar_RegisterBool("net_noudp", false, DVAR_ARCHIVE | DVAR_LATCH, "Disable UDP");
  net_noipx = Dvar_RegisterBool("net_noipx", false, DVAR_ARCHIVE | DVAR_LATCH, "Disable IPX");
  net_socksEnabled = Dvar_RegisterBool("net_socksEnabled", false, DVAR_ARCHIVE | DVAR_LATCH, "Enable network sockets");
  net_socksServer = Dvar_RegisterString("net_socksServer", "", DVAR_ARCHIVE | DVAR_LATCH, "Network socket server");
  net_socksPort = Dvar_RegisterInt("net_socksPort", 1080, 0, 65535, DVAR_ARCHIVE | DVAR_LATCH, "Network socket port");
  net_socksUsername =
      Dvar_RegisterString("net_socksUsername", "", DVAR_ARCHIVE | DVAR_LATCH, "Network socket username");
  // Latched only: the password is never written to the configuration file.
  net_socksPassword = Dvar_RegisterString("net_socksPassword", "", DVAR_LATCH, "Network socket password");
  const dvar_t *watched[] = {net_noudp,     net_noipx,         net_socksEnabled, net_socksServer,
                             net_socksPort, net_socksUsername, net_socksPassword};
  bool modified = false;
  for (const dvar_t *d : watched) {
    if (d->modified) modified = true;
    // Each flag is cleared, without stopping at the first change, so several changes together
    // cause one reopening.
    Dvar_ClearModified(d);
  }
  return modified;
}

}  // namespace

const char *NET_ErrorStringFor(int error) {
  // The system's own name and text of the error: "EADDRINUSE (Address already in use)".
  thread_local char text[160];
  if (error == 0) return "NO ERROR";
  // errno values lie far below this half-way mark and stored resolver codes near or above
  // kResolverError, so the two cannot be confused.
  if (error > kResolverError / 2) {
    snprintf(text, sizeof(text), "resolver: %s", gai_strerror(kResolverError - error));
    return text;
  }
  const char *name = strerrorname_np(error);
  char message[128];
  // The GNU form of strerror_r may return a text of its own and leave message unused, so only the
  // returned pointer counts.
  const char *description = strerror_r(error, message, sizeof(message));
  snprintf(text, sizeof(text), "%s (%s)", name ? name : "unknown error", description);
  return text;
}

const char *NET_ErrorString() { return NET_ErrorStringFor(t_lastError); }

// Gives a bound, non-blocking descriptor, or 0 after a failure. No interface, an empty one or
// "localhost" binds every interface.
int UDP_OpenSocket(const char *netInterface, int port) {
  const bool anyInterface = !netInterface || !netInterface[0] || !strcasecmp(netInterface, "localhost");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = INADDR_ANY;
  const bool resolved = anyInterface || ResolveIPv4(netInterface, &address.sin_addr);
  // The line names the address the socket binds: "localhost" stands for every interface.
  char shown[INET_ADDRSTRLEN] = "0.0.0.0";
  if (resolved) inet_ntop(AF_INET, &address.sin_addr, shown, sizeof(shown));
  if (anyInterface) Com_Printf(CON_CHANNEL_SYSTEM, "Opening IP socket: %s:%i (all interfaces)\n", shown, port);
  else if (resolved) Com_Printf(CON_CHANNEL_SYSTEM, "Opening IP socket: %s:%i\n", shown, port);
  else Com_Printf(CON_CHANNEL_SYSTEM, "Opening IP socket: %s:%i\n", netInterface, port);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    SetErrno();
    // A system without IPv4 is no surprise worth a warning; the result is still 0.
    if (errno != EAFNOSUPPORT)
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: socket: %s\n", NET_ErrorString());
    return 0;
  }
  fd = RaiseDescriptor(fd);
  if (!MakeNonBlocking(fd)) {
    SetErrno();
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: ioctl FIONBIO: %s\n", NET_ErrorString());
    close(fd);
    return 0;
  }
  int on = 1;
  // Linux quietly limits sizes above its own maximum, so asking for this much does not make the
  // call fail.
  const int receiveBuffer = 262144, sendBuffer = 65536;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) < 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)) < 0) {
    SetErrno();
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: setsockopt SO_BROADCAST: %s\n", NET_ErrorString());
    close(fd);
    return 0;
  }
  // The failed lookup is only reported here. The calls in between succeeded and did not touch
  // t_lastError, so the resolver's text is printed.
  if (!resolved) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorString());
    close(fd);
    return 0;
  }
  // With -1 the system picks a free port.
  address.sin_port = port == -1 ? 0 : htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
    SetErrno();
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorString());
    close(fd);
    return 0;
  }
  return fd;
}

int IPX_Socket(int port) {
  (void)port;
  SetError(EAFNOSUPPORT);
  return 0;
}

void NET_OpenIPX() {
  const dvar_t *net_port = Dvar_RegisterInt("net_port", PORT_SERVER, 0, 65535, DVAR_LATCH, "Network Port");
  g_ipxSocket = IPX_Socket(net_port->current.integer);
}

// Tries up to ten ports in a row from net_port, so several servers can run on one machine.
void NET_OpenIP() {
  const dvar_t *net_ip = Dvar_RegisterString("net_ip", "localhost", DVAR_LATCH, "Network IP Address");
  const dvar_t *net_port = Dvar_RegisterInt("net_port", PORT_SERVER, 0, 65535, DVAR_LATCH, "Network port");
  const int port = net_port->current.integer;
  for (int i = 0; i < 10; ++i) {
    g_ipSocket = UDP_OpenSocket(net_ip->current.string, port + i);
    if (g_ipSocket) {
      Dvar_SetInt(net_port, port + i);
      // Comes after the bind, because the proxy is told the port that was really bound, not the
      // one asked for.
      if (net_socksEnabled && net_socksEnabled->current.enabled) NET_OpenSocks(port + i);
      NET_GetLocalAddress();
      return;
    }
  }
  Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: Couldn't allocate IP port\n");
}

// Goes through the SOCKS5 steps in order: connect, agree on a method, log in if the proxy wants
// it, ask for a UDP relay. A failure closes the connection and leaves g_usingSocks false, so
// packets go out directly. Each wait can hold the caller for up to five seconds.
void NET_OpenSocks(int port) {
  Com_Printf(CON_CHANNEL_SYSTEM, "Opening connection to SOCKS server.\n");
  g_usingSocks = false;
  CloseSocket(g_socksSocket);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    SetErrno();
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorString());
    return;
  }
  g_socksSocket = RaiseDescriptor(fd);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  if (!ResolveIPv4(net_socksServer->current.string, &server.sin_addr)) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: NET_OpenSocks: gethostbyname: %s\n", NET_ErrorString());
    CloseSocket(g_socksSocket);
    return;
  }
  server.sin_port = htons(static_cast<uint16_t>(net_socksPort->current.integer));
  MakeNonBlocking(g_socksSocket);
  if (connect(g_socksSocket, reinterpret_cast<sockaddr *>(&server), sizeof(server)) < 0) {
    bool connected = false;
    // A non-blocking connect goes on in the background. The socket becomes writable when it is
    // over, whether it worked or not, and SO_ERROR tells which.
    if (errno == EINPROGRESS && WaitFor(g_socksSocket, POLLOUT)) {
      int error = 0;
      socklen_t length = sizeof(error);
      getsockopt(g_socksSocket, SOL_SOCKET, SO_ERROR, &error, &length);
      connected = error == 0;
      if (!connected) SetError(error);
    } else if (errno != EINPROGRESS) {
      SetErrno();
    }
    if (!connected) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "NET_OpenSocks: connect: %s\n", NET_ErrorString());
      CloseSocket(g_socksSocket);
      return;
    }
  }

  const char *user = net_socksUsername->current.string;
  const char *password = net_socksPassword->current.string;
  const bool authenticate = user[0] || password[0];
  uint8_t buf[64];
  int length;
  if (authenticate) {
    // Version 5 with two methods on offer: 0 for no login and 2 for user name and password.
    // Without credentials only method 0 is offered.
    const uint8_t greeting[] = {5, 2, 0, 2};
    length = sizeof(greeting);
    memcpy(buf, greeting, sizeof(greeting));
  } else {
    const uint8_t greeting[] = {5, 1, 0};
    length = sizeof(greeting);
    memcpy(buf, greeting, sizeof(greeting));
  }
  auto fail = [] { CloseSocket(g_socksSocket); };
  length = SocksExchange(buf, length, false, buf, sizeof(buf));
  if (length < 0) return fail();
  if (length != 2 || buf[0] != 5) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: bad response\n");
    return fail();
  }
  // A proxy that accepts none of the offered methods answers 255, which ends here as well.
  if (buf[1] != 0 && buf[1] != 2) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: request denied\n");
    return fail();
  }
  if (buf[1] == 2) {
    const size_t userLength = strlen(user), passwordLength = strlen(password);
    // Each length travels in a single byte, and auth has room for exactly two texts of 255 bytes
    // and the three bytes around them.
    if (userLength > 255 || passwordLength > 255) {
      Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: user name or password longer than 255 bytes\n");
      return fail();
    }
    uint8_t auth[3 + 255 + 255];
    int n = 0;
    // The login has a version of its own, 1, which its reply must repeat. User "ab" with password
    // "c" becomes 1, 2, a, b, 1, c.
    auth[n++] = 1;
    auth[n++] = static_cast<uint8_t>(userLength);
    memcpy(auth + n, user, userLength);
    n += static_cast<int>(userLength);
    auth[n++] = static_cast<uint8_t>(passwordLength);
    memcpy(auth + n, password, passwordLength);
    n += static_cast<int>(passwordLength);
    length = SocksExchange(auth, n, true, buf, sizeof(buf));  // the password does not linger
    if (length < 0) return fail();
    if (length != 2 || buf[0] != 1) {
      Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: bad response\n");
      return fail();
    }
    if (buf[1] != 0) {
      Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: authentication failed\n");
      return fail();
    }
  }
  // Command 3 asks for a UDP relay. The zero address leaves the sender's address open, and the
  // port goes high byte first: 28960 is sent as 0x71, 0x20.
  uint8_t request[10] = {5, 3, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  length = SocksExchange(request, sizeof(request), false, buf, sizeof(buf));
  if (length < 0) return fail();
  // The length is checked before each byte is used, and in stages, so a short refusal still gets
  // its code printed.
  if (length < 2 || buf[0] != 5) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: bad response\n");
    return fail();
  }
  if (buf[1] != 0) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: request denied: %i\n", buf[1]);
    return fail();
  }
  if (length < 4 || buf[3] != 1) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: relay address is not IPV4: %i\n", length < 4 ? 0 : buf[3]);
    return fail();
  }
  if (length < 10) {
    Com_Printf(CON_CHANNEL_SYSTEM, "NET_OpenSocks: bad response\n");
    return fail();
  }
  memset(&g_socksRelayAddr, 0, sizeof(g_socksRelayAddr));
  g_socksRelayAddr.sin_family = AF_INET;
  // Address and port are copied as they came: both sides use network byte order.
  memcpy(&g_socksRelayAddr.sin_addr.s_addr, buf + 4, 4);
  memcpy(&g_socksRelayAddr.sin_port, buf + 8, 2);
  // Set last, so that nothing is sent to the relay before its address is complete.
  g_usingSocks = true;
}

bool NET_SocksRelayInUse() { return g_usingSocks; }

namespace {
// A latched change of the socket's address or port is waiting for the sockets to reopen. Read by
// name, as everything outside the sockets' opening reads them: no handle outlives its dvar.
bool SocketAddressChangePending() {
  for (const dvar_t *d : {Dvar_FindVar("net_ip"), Dvar_FindVar("net_port")})
    if (d && strcmp(Dvar_DisplayableValue(d), Dvar_DisplayableLatchedValue(d)) != 0) return true;
  return false;
}
}  // namespace

// Can be called again at will. An unchanged state does nothing unless a setting was modified while
// the network is on; then the sockets are closed and opened anew.
void NET_Init(bool enable) {
  // RegisterDvars has to stand on the left: it must run on each call, and the second test may be
  // skipped.
  const bool modified = RegisterDvars() || SocketAddressChangePending();
  if (net_noudp->current.enabled && net_noipx->current.enabled) enable = false;
  bool stop, start;
  if (enable == g_networkingEnabled) {
    if (!enable || !modified) return;
    stop = start = true;
  } else {
    stop = !enable;
    start = enable;
  }
  if (stop || start) {
    // Closed before anything is opened, since the old socket would still hold the port that
    // NET_OpenIP wants. The pool is not touched here.
    CloseSocket(g_ipSocket);
    CloseSocket(g_socksSocket);
    g_usingSocks = false;
    CloseSocket(g_ipxSocket);
  }
  if (start) {
    if (!net_noudp->current.enabled) {
      NET_OpenIP();
      NET_OpenSocketPool();
    }
    // This platform has no IPX: no socket is tried (net_noipx stays for configurations).
  }
  g_networkingEnabled = enable;
}

// Leaves the client pool open; NET_CloseSocketPool is a separate call.
void NET_Shutdown() {
  CloseSocket(g_ipSocket);
  CloseSocket(g_socksSocket);
  CloseSocket(g_ipxSocket);
  g_usingSocks = false;
  g_networkingEnabled = false;
}

bool NET_IsEnabled() { return g_networkingEnabled; }

bool NET_GetPacket(net_address_t *from, msg_t *msg) {
  // Dropped datagrams (oversize, malformed relay frames) do not end the poll of this frame.
  for (int tries = 0; tries < 64 && g_ipSocket; ++tries) {
    // At most 64 tries per call, so a stream of malformed datagrams cannot hold up the frame.
    const int rc = ReceiveOn(g_ipSocket, from, msg, "NET_GetPacket: %s\n", true);
    if (rc == 1) return true;
    if (rc == 0) break;
  }
  return false;  // the IPX socket never opens here
}

// False means a send that failed or a relayed packet that is too long. A packet that has no
// socket, or that the system cannot take just now, is dropped with true, like one lost on the way.
bool Sys_SendPacket(int length, const void *data, net_address_t to) {
  int fd;
  if (to.type == NA_BROADCAST || to.type == NA_IP) {
    fd = g_ipSocket;
  } else if (to.type == NA_IPX || to.type == NA_BROADCAST_IPX) {
    fd = g_ipxSocket;
  } else {
    Com_Error(ERR_FATAL, "\x15Sys_SendPacket: bad address type");
  }
  if (!fd) return true;
  sockaddr_in addr;
  if (!AdrToSockaddr(to, &addr)) return true;
  ssize_t rc;
  // Broadcasts skip the relay and go straight to the network.
  if (g_usingSocks && to.type == NA_IP) {
    // One buffer shared by all calls, so relayed sends must not run on two threads at once.
    static uint8_t relayBuffer[kSocksRelayBufferSize];
    // The 10-byte header leaves room for 4086 bytes of payload.
    if (length < 0 || length + 10 > kSocksRelayBufferSize) return false;
    relayBuffer[0] = 0;
    relayBuffer[1] = 0;
    relayBuffer[2] = 0;
    relayBuffer[3] = 1;
    memcpy(relayBuffer + 4, to.ip, 4);
    memcpy(relayBuffer + 8, &to.port, 2);
    memcpy(relayBuffer + 10, data, static_cast<size_t>(length));
    rc = sendto(fd, relayBuffer, static_cast<size_t>(length + 10), 0, reinterpret_cast<sockaddr *>(&g_socksRelayAddr),
                sizeof(g_socksRelayAddr));
  } else {
    rc = sendto(fd, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  }
  if (rc < 0) {
    SetErrno();
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == EADDRNOTAVAIL && to.type == NA_BROADCAST) return true;
    Com_PrintError(CON_CHANNEL_SYSTEM, "Sys_SendPacket: %s\n", NET_ErrorString());
    return false;
  }
  return true;
}

bool Sys_StringToAdr(const char *text, net_address_t *address) {
  // The port stays 0: the text is read as a host only, and the caller has to set the port.
  memset(address, 0, sizeof(*address));
  uint8_t ipx[10];
  if (ParseIpx(text, ipx)) {
    address->type = NA_IPX;
    memcpy(address->ipx, ipx, 10);
    return true;
  }
  in_addr in{};
  if (text[0] >= '0' && text[0] <= '9') {
    // A dotted address is never looked up; text that is not one reads as the broadcast address,
    // which the callers refuse.
    if (!inet_aton(text, &in)) in.s_addr = INADDR_NONE;
  } else if (!ResolveIPv4(text, &in)) {
    return false;
  }
  address->type = NA_IP;
  memcpy(address->ip, &in.s_addr, 4);
  return true;
}

void NET_GetLocalAddress() {
  char hostname[257];
  if (gethostname(hostname, sizeof(hostname) - 1) != 0) {
    SetErrno();
    return;
  }
  // A name that was cut may come without its terminating zero.
  hostname[256] = 0;
  Com_Printf(CON_CHANNEL_SYSTEM, "Hostname: %s\n", hostname);
  // The interface list stands for the host's address list: it needs no name service.
  g_numIP = 0;
  ifaddrs *list = nullptr;
  // The count has already been reset, so a failure here leaves the list empty, while a failed
  // gethostname above keeps the old one.
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs *i = list; i && g_numIP < MAX_IPS; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
    memcpy(g_localIP[g_numIP], &a.s_addr, 4);
    const uint8_t *ip = g_localIP[g_numIP];
    Com_Printf(CON_CHANNEL_SYSTEM, "IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
    ++g_numIP;
  }
  freeifaddrs(list);
}

void NET_ShowIP() {
  for (int i = 0; i < g_numIP; ++i)
    Com_Printf(CON_CHANNEL_SYSTEM, "IP: %i.%i.%i.%i\n", g_localIP[i][0], g_localIP[i][1], g_localIP[i][2],
               g_localIP[i][3]);
}

int NET_GetLocalAddressCount() { return g_numIP; }

int NET_GetLocalAddresses(uint8_t (*ips)[4], int maxCount) {
  const int n = g_numIP < maxCount ? g_numIP : maxCount;
  for (int i = 0; i < n; ++i) memcpy(ips[i], g_localIP[i], 4);
  // A negative maxCount copies nothing and gives 0.
  return n < 0 ? 0 : n;
}

void NET_SetBroadcastTarget(const uint8_t ip[4], int basePort) {
  memcpy(g_broadcastIP, ip, 4);
  g_broadcastBasePort = basePort;
}

void NET_ResetBroadcastTarget() {
  static const uint8_t all[4] = {255, 255, 255, 255};
  NET_SetBroadcastTarget(all, PORT_SERVER);
}

int NET_BroadcastBasePort() {
  return g_broadcastBasePort;
}

// Replaces the list found by NET_GetLocalAddress, which NET_IsLanAddress compares with, until the
// next successful NET_OpenIP.
void NET_SetLocalAddresses(const uint8_t (*ips)[4], int count) {
  g_numIP = count < 0 ? 0 : (count > MAX_IPS ? MAX_IPS : count);
  for (int i = 0; i < g_numIP; ++i) memcpy(g_localIP[i], ips[i], 4);
}

// Loopback, bots, IPX and the private and link-local ranges count as local; of the range starting
// with 172, second bytes from 16 to 31 belong to it.
bool NET_IsLanAddress(net_address_t a) {
  if (a.type == NA_LOOPBACK || a.type == NA_BOT || a.type == NA_IPX) return true;
  if (a.type != NA_IP) return false;
  if (a.ip[0] == 10 || a.ip[0] == 127) return true;
  if (a.ip[0] == 169 && a.ip[1] == 254) return true;
  if (a.ip[0] == 172 && a.ip[1] >= 16 && a.ip[1] <= 31) return true;
  if (a.ip[0] == 192 && a.ip[1] == 168) return true;
  // Beyond those ranges, an address that shares its first three bytes with one of this machine's
  // counts as local, whatever the real network mask is.
  for (int i = 0; i < g_numIP; ++i)
    if (!memcmp(a.ip, g_localIP[i], 3)) return true;
  return false;
}

// ---- Client socket pool ----

void NET_OpenSocketPool() {
  // A pool that is already open is kept, so NET_Init can call this on each start.
  if (!PoolEnabled() || g_poolOpen) return;
  // By name, as the pending change reads it.
  const dvar_t *ip = Dvar_FindVar("net_ip");
  const char *netInterface = ip ? ip->current.string : "localhost";
  // Binds every slot, even beyond cl_socketpool_size, so raising that size later needs no
  // reopening.
  for (int i = 0; i < SOCKETPOOL_SIZE; ++i) {
    Com_DPrintf(CON_CHANNEL_SYSTEM, "SOCKETPOOL: Binding port %i\n", SOCKETPOOL_BASE_PORT + i);
    g_pool[i] = pool_slot_t{UDP_OpenSocket(netInterface, SOCKETPOOL_BASE_PORT + i), false, 0, 0};
  }
  g_poolOpen = true;
  g_poolLastReply = Sys_Milliseconds();
  g_poolPaused = false;
}

void NET_CloseSocketPool() {
  for (pool_slot_t &slot : g_pool) {
    CloseSocket(slot.socket);
    slot = pool_slot_t{};
  }
  g_poolOpen = false;
}

// Only looks and reserves nothing; NET_GetPoolSocket can hand out the same slot afterwards.
bool NET_SocketPoolHasFree() {
  if (!PoolEnabled()) return false;
  const int size = PoolSize();
  for (int i = 0; i < size; ++i)
    if (g_pool[i].socket && !g_pool[i].inUse) return true;
  return false;
}

// Prefers a slot never used, then the free one used least, the first of equals: with counts 2, 1,
// 1 the second slot is taken. Gives 0 when none is free.
int NET_GetPoolSocket() {
  if (!PoolEnabled()) return 0;
  const int size = PoolSize();
  int best = -1;
  for (int i = 0; i < size; ++i) {
    const pool_slot_t &slot = g_pool[i];
    if (!slot.socket || slot.inUse) continue;
    if (slot.useCount == 0) {
      best = i;
      break;
    }
    if (best < 0 || slot.useCount < g_pool[best].useCount) best = i;
  }
  if (best < 0) {
    Com_Printf(CON_CHANNEL_SYSTEM, "SOCKETPOOL: All sockets full\n");
    return 0;
  }
  pool_slot_t &slot = g_pool[best];
  slot.inUse = true;
  ++slot.useCount;
  slot.lastUse = Sys_Milliseconds();
  return slot.socket;
}

bool NET_SendPoolPacket(int socket, const void *data, int length, net_address_t to) {
  if (!PoolEnabled() || socket <= 0) return false;
  sockaddr_in addr;
  // Unlike Sys_SendPacket, an address type without an IPv4 form is reported as a failure here.
  if (!AdrToSockaddr(to, &addr)) return false;
  if (sendto(socket, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
    SetErrno();
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    Com_PrintError(CON_CHANNEL_SYSTEM, "Sys_SendPacket: %s\n", NET_ErrorString());
    return false;
  }
  return true;
}

bool NET_GetPoolPacket(net_address_t *from, msg_t *msg) {
  if (!PoolEnabled()) return false;
  // Goes over the whole array, not just PoolSize, so a slot lent out before the size was lowered
  // still gets its reply.
  for (pool_slot_t &slot : g_pool) {
    if (!slot.inUse || !slot.socket) continue;
    if (ReceiveOn(slot.socket, from, msg, "NET_GetPacket: %s\n", false) == 1) {
      // One reply ends the loan; a dropped datagram leaves the slot lent and the search moves on.
      slot.inUse = false;
      g_poolLastReply = Sys_Milliseconds();
      return true;
    }
  }
  return false;
}

// Takes back slots without a reply after two seconds and pauses the pool when replies have stopped
// altogether.
void NET_SocketPoolFrame() {
  if (!PoolEnabled()) return;
  const int now = Sys_Milliseconds();
  if (g_poolPaused) {
    if (now - g_poolPauseStart > 20000) {
      Com_Printf(CON_CHANNEL_SYSTEM, "SOCKETPOOL: Clearing timeout\n");
      g_poolPaused = false;
      // Restarts the silence count, or the next timeout would pause the pool again at once.
      g_poolLastReply = now;
    }
    return;
  }
  bool timedOut = false;
  for (int i = 0; i < SOCKETPOOL_SIZE; ++i) {
    pool_slot_t &slot = g_pool[i];
    if (slot.inUse && now - slot.lastUse > 2000) {
      Com_DPrintf(CON_CHANNEL_SYSTEM, "SOCKETPOOL: Timing out socket %i\n", i);
      slot.inUse = false;
      timedOut = true;
    }
  }
  // Needs both a timeout in this frame and more than five seconds without a reply. With the last
  // reply at 10000 and a request at 13500, the frame at 15501 starts a pause that ends after
  // 35501.
  if (timedOut && now - g_poolLastReply > 5000) {
    g_poolPaused = true;
    g_poolPauseStart = now;
    for (pool_slot_t &slot : g_pool) slot.inUse = false;
  }
}
