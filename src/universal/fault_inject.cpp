// Fault injection: per-site hit counters and the hit armed to fail.
#include "universal/fault_inject.h"

// Counts enabled sites, not hits: it rises only when a site that was off is armed and falls once
// for each site turned off.
std::atomic<int> g_faultActive;

namespace {
struct fault_site_state_t {
  std::atomic<bool> enabled;
  std::atomic<int> hits;
  std::atomic<int> failAt;  // 0: count only
  std::atomic<bool> fired;
};
fault_site_state_t g_sites[FAULT_SITE_COUNT];

bool ValidSite(fault_site_t site) { return site >= 0 && site < FAULT_SITE_COUNT; }
}  // namespace

bool Fault_HitSlow(fault_site_t site) {
  if (!ValidSite(site)) return false;
  fault_site_state_t &s = g_sites[site];
  if (!s.enabled.load(std::memory_order_acquire)) return false;
  // fetch_add returns the old count, so the first hit is number 1 and concurrent hits get
  // different numbers. Armed with 3, only the third hit fails.
  const int hit = s.hits.fetch_add(1) + 1;
  if (hit != s.failAt.load()) return false;
  s.fired = true;
  return true;
}

void Fault_Arm(fault_site_t site, int n) {
  if (!ValidSite(site)) return;
  fault_site_state_t &s = g_sites[site];
  // The site is off while its fields are reset; the release store at the end publishes them to the
  // acquire load in Fault_HitSlow.
  if (!s.enabled.exchange(false)) g_faultActive.fetch_add(1);
  s.hits = 0;
  s.failAt = n > 0 ? n : 0;
  s.fired = false;
  s.enabled.store(true, std::memory_order_release);
}

int Fault_Hits(fault_site_t site) { return ValidSite(site) ? g_sites[site].hits.load() : 0; }

bool Fault_Fired(fault_site_t site) { return ValidSite(site) && g_sites[site].fired.load(); }

void Fault_DisarmAll() {
  // Hits and fired keep their values, so they can still be read after disarming.
  for (fault_site_state_t &s : g_sites)
    if (s.enabled.exchange(false)) g_faultActive.fetch_sub(1);
}

const char *Fault_SiteName(fault_site_t site) {
  static const char *const names[FAULT_SITE_COUNT] = {"fs read", "fs archive read", "hunk alloc", "db read",
                                                      "db zone alloc"};
  return ValidSite(site) ? names[site] : "?";
}
