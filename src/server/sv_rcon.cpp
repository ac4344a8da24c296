// The remote console: "rcon <password> <command...>" runs a console command for an operator and
// sends its output back as "print" packets. The password travels in clear, as the request's format
// has it; it is never printed, logged or echoed here.
#include <cstring>

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int kRedirectBufferSize = 2032;
constexpr int kPrintPieceSize = 1158;
constexpr int kCommandLineLimit = 1024;

struct rcon_rate_t {
  net_address_type_t type;
  uint8_t ip[4];
  int32_t time;
  bool used;
};
rcon_rate_t g_rate[SV_RCON_RATE_SLOTS];
// Failed attempts of all senders together: forged addresses each get a fresh entry above, so only
// this budget bounds a crowd of guessers.
sv_host_budget_t g_failedBudget =
    SV_MakeHostBudget(SV_RCON_FAILED_WINDOW_MSEC, SV_RCON_FAILED_PER_HOST, SV_RCON_FAILED_GLOBAL);

bool SameHost(const rcon_rate_t &entry, net_address_t from) {
  return entry.used && entry.type == from.type && !memcmp(entry.ip, from.ip, sizeof(entry.ip));
}

// Equal strings, in a time that does not depend on where they first differ.
bool PasswordMatches(const char *given, const char *expected) {
  const size_t givenLength = strlen(given);
  const size_t expectedLength = strlen(expected);
  unsigned diff = givenLength != expectedLength;
  for (size_t i = 0; i < expectedLength; ++i)
    diff |= static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(given[i < givenLength ? i : 0]);
  return diff == 0;
}

}  // namespace

bool SV_RconRateAllows(net_address_t from, int now) {
  rcon_rate_t *slot = nullptr;
  for (rcon_rate_t &entry : g_rate) {
    if (SameHost(entry, from)) {
      slot = &entry;
      break;
    }
  }
  if (slot) {
    if (now - slot->time < SV_RCON_MIN_INTERVAL_MSEC) return false;
  } else {
    // A new host takes a free entry, else the one heard from longest ago.
    slot = &g_rate[0];
    for (rcon_rate_t &entry : g_rate) {
      if (!entry.used) {
        slot = &entry;
        break;
      }
      if (entry.time - slot->time < 0) slot = &entry;
    }
    slot->used = true;
    slot->type = from.type;
    memcpy(slot->ip, from.ip, sizeof(slot->ip));
  }
  slot->time = now;
  return true;
}

void SV_ResetRconRate() {
  memset(g_rate, 0, sizeof(g_rate));
  SV_HostBudgetReset(&g_failedBudget);
}

void SV_FlushRedirect(char *text) {
  const size_t length = strlen(text);
  for (size_t at = 0; at < length; at += kPrintPieceSize) {
    // Built here: a whole piece is longer than the temporary format buffers hold.
    char packet[kPrintPieceSize + 8] = "print\n";
    const size_t n = length - at < kPrintPieceSize ? length - at : kPrintPieceSize;
    memcpy(packet + 6, text + at, n);
    packet[6 + n] = 0;
    NET_OutOfBandPrint(NS_SERVER, svs.redirectAddress, packet);
  }
}

void SV_RemoteCommand(net_address_t from, msg_t *) {
  const int now = Sys_Milliseconds();
  // While the failed attempts of the window are spent nothing is checked: a right guess would
  // otherwise still show by its answer (an operator waits out one window).
  if (!SV_HostBudgetLeft(&g_failedBudget, from, now) || !SV_RconRateAllows(from, now)) return;
  const char *password = SV_Cmd_Argc() > 1 ? SV_Cmd_Argv(1) : "";
  const char *expected = rcon_password ? rcon_password->current.string : "";
  const bool valid = expected[0] && PasswordMatches(password, expected);
  if (valid) {
    Com_Printf(CON_CHANNEL_SERVER, "Rcon from %s:\n%s\n", NET_AdrToString(from),
               SV_Cmd_Argc() > 2 ? SV_Cmd_Argv(2) : "");
  } else {
    // A failed attempt's words may be a mistyped password: they are never logged.
    SV_HostBudgetAllows(&g_failedBudget, from, now);
    SV_PrintRemote(SV_LOG_RCON, from, "Bad rcon from %s\n", NET_AdrToString(from));
  }
  static char buffer[kRedirectBufferSize];
  svs.redirectAddress = from;
  Com_BeginRedirect(buffer, sizeof(buffer), SV_FlushRedirect);
  if (!expected[0]) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "The server must set 'rcon_password' for clients to use 'rcon'.\n");
  } else if (!valid && password[0]) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Invalid password.\n");
  } else if (!valid) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "You must give the password: 'rcon <password> <command>'.\n");
  } else {
    char line[kCommandLineLimit];
    line[0] = 0;
    int length = 0;
    for (int i = 2; i < SV_Cmd_Argc() && length < kCommandLineLimit - 1; ++i) {
      length = Cmd_AppendQuotedArg(line, length, SV_Cmd_Argv(i), true);
      length = Cmd_AppendQuotedArg(line, length, " ", false);
    }
    // A line that filled the buffer was cut: it is dropped rather than run in part.
    if (length < kCommandLineLimit - 1) Cmd_ExecuteSingleCommand(0, 0, line);
  }
  Com_EndRedirect();
}
