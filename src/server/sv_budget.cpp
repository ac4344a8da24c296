// Budgets of things remote senders can cause (replies, failed remote-console attempts, log lines):
// so many per window for each sender host and so many for all senders together. Sender addresses
// are not proven and cost nothing to forge, so the overall budget is what bounds a crowd; the host
// table only keeps one sender from spending all of it.
#include <cstdarg>
#include <cstring>

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int BUDGET_PROBES = 8;

uint32_t HostKey(net_address_t from) {
  uint32_t key = (static_cast<uint32_t>(from.ip[0]) << 24) | (static_cast<uint32_t>(from.ip[1]) << 16) |
                 (static_cast<uint32_t>(from.ip[2]) << 8) | from.ip[3];
  if (from.type != NA_IP) key = 0x80000000u ^ static_cast<uint32_t>(from.type) ^ (key * 2654435761u);
  return key ? key : 1;
}

// A clock that went back also starts a new window.
bool WindowOver(int start, int now, int windowMsec) { return now - start >= windowMsec || now - start < 0; }

void StartWindowIfOver(sv_host_budget_t *budget, int now) {
  if (!budget->started || WindowOver(budget->windowStart, now, budget->windowMsec)) {
    budget->started = true;
    budget->windowStart = now;
    budget->count = 0;
  }
}

sv_host_budget_t g_browseBudget =
    SV_MakeHostBudget(SV_REPLY_BUDGET_WINDOW_MSEC, SV_REPLY_BUDGET_PER_HOST, SV_REPLY_BUDGET_GLOBAL);
// Joining has a budget of its own: a flood of browser queries must not starve players.
sv_host_budget_t g_joinBudget =
    SV_MakeHostBudget(SV_JOIN_BUDGET_WINDOW_MSEC, SV_JOIN_BUDGET_PER_HOST, SV_JOIN_BUDGET_GLOBAL);

struct remote_log_t {
  sv_host_budget_t budget;
  int suppressed;
};
remote_log_t g_remoteLog[SV_LOG_KINDS];
bool g_remoteLogReady;

remote_log_t &RemoteLog(sv_remote_log_kind_t kind) {
  if (!g_remoteLogReady) {
    for (remote_log_t &log : g_remoteLog)
      log.budget = SV_MakeHostBudget(SV_REMOTE_LOG_WINDOW_MSEC, SV_REMOTE_LOG_PER_HOST, SV_REMOTE_LOG_GLOBAL);
    g_remoteLogReady = true;
  }
  return g_remoteLog[kind];
}

void ReportSuppressed(remote_log_t *log) {
  if (!log->suppressed) return;
  Com_Printf(CON_CHANNEL_SERVER, "%i similar messages suppressed\n", log->suppressed);
  log->suppressed = 0;
}

}  // namespace

namespace {

// The sender's entry, taken for it when new (null when the table is full of live hosts).
sv_host_budget_slot_t *HostSlot(sv_host_budget_t *budget, net_address_t from, int now) {
  StartWindowIfOver(budget, now);
  const uint32_t key = HostKey(from);
  sv_host_budget_slot_t *slot = nullptr;
  sv_host_budget_slot_t *reusable = nullptr;
  for (int probe = 0; probe < BUDGET_PROBES; ++probe) {
    sv_host_budget_slot_t &entry =
        budget->slots[(key * 2654435761u + static_cast<uint32_t>(probe)) % SV_HOST_BUDGET_SLOTS];
    if (entry.host == key) {
      slot = &entry;
      break;
    }
    if (!reusable && (!entry.host || WindowOver(entry.windowStart, now, budget->windowMsec))) reusable = &entry;
  }
  if (!slot && reusable) *(slot = reusable) = {key, now, 0};
  if (slot && WindowOver(slot->windowStart, now, budget->windowMsec)) *slot = {key, now, 0};
  return slot;
}

bool Allows(const sv_host_budget_t *budget, const sv_host_budget_slot_t *slot) {
  return (!slot || slot->count < budget->perHost) && budget->count < budget->overall;
}

}  // namespace

bool SV_HostBudgetAllows(sv_host_budget_t *budget, net_address_t from, int now) {
  sv_host_budget_slot_t *slot = HostSlot(budget, from, now);
  if (!Allows(budget, slot)) return false;
  // A host that finds no slot is held by the overall budget alone.
  if (slot) ++slot->count;
  ++budget->count;
  return true;
}

bool SV_HostBudgetLeft(sv_host_budget_t *budget, net_address_t from, int now) {
  return Allows(budget, HostSlot(budget, from, now));
}

void SV_HostBudgetReset(sv_host_budget_t *budget) {
  memset(budget->slots, 0, sizeof(budget->slots));
  budget->started = false;
  budget->count = 0;
}

bool SV_ReplyBudgetAllows(net_address_t from, int now) { return SV_HostBudgetAllows(&g_browseBudget, from, now); }
bool SV_JoinBudgetAllows(net_address_t from, int now) { return SV_HostBudgetAllows(&g_joinBudget, from, now); }

void SV_ResetReplyBudget() {
  SV_HostBudgetReset(&g_browseBudget);
  SV_HostBudgetReset(&g_joinBudget);
}

bool SV_RemoteLogAllows(sv_remote_log_kind_t kind, net_address_t from, int now) {
  remote_log_t &log = RemoteLog(kind);
  // The count of a window comes once, when the window is over.
  if (log.budget.started && WindowOver(log.budget.windowStart, now, log.budget.windowMsec)) ReportSuppressed(&log);
  if (SV_HostBudgetAllows(&log.budget, from, now)) return true;
  ++log.suppressed;
  return false;
}

bool SV_ClientLogAllows(sv_remote_log_kind_t kind, const sv_client_t *cl) {
  return SV_RemoteLogAllows(kind, cl->netchan.remoteAddress, Sys_Milliseconds());
}

void SV_PrintRemote(sv_remote_log_kind_t kind, net_address_t from, const char *fmt, ...) {
  if (!SV_RemoteLogAllows(kind, from, Sys_Milliseconds())) return;
  char text[MAX_STRING_CHARS];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  // Stats from unknown senders are the one kind printed as warnings.
  if (kind == SV_LOG_STATS) Com_PrintWarning(CON_CHANNEL_SERVER, "%s", text);
  else Com_Printf(CON_CHANNEL_SERVER, "%s", text);
}

void SV_FlushRemoteLog(int now) {
  for (remote_log_t &log : g_remoteLog) {
    if (log.suppressed && WindowOver(log.budget.windowStart, now, log.budget.windowMsec)) ReportSuppressed(&log);
  }
}

void SV_ResetRemoteLog() {
  for (remote_log_t &log : g_remoteLog) {
    SV_HostBudgetReset(&log.budget);
    log.suppressed = 0;
  }
}
