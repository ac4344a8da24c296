#pragma once
// Fault injection for the readers and allocators that face outside data: tests arm a named site
// so that its Nth hit fails, and count a site's hits to know how many failures a load can meet.
// Disarmed, a site costs one relaxed load and a compare; nothing but tests arms it.
#include <atomic>

enum fault_site_t : int {
  FAULT_FS_READ,          // a loose file's read (FS_Read)
  FAULT_FS_ARCHIVE_READ,  // a read from an archive file under the zip reader (directory and members)
  FAULT_HUNK_ALLOC,       // hunk allocations: permanent (high and low) and temporary (low and high)
  FAULT_DB_READ,          // a fast file's stream read
  FAULT_DB_ZONE_ALLOC,    // a zone's block allocation
  FAULT_SITE_COUNT
};

// Nonzero while any site counts hits or is armed.
extern std::atomic<int> g_faultActive;

bool Fault_HitSlow(fault_site_t site);
// True when this hit of the site is the one armed to fail.
inline bool Fault_Hit(fault_site_t site) {
  return g_faultActive.load(std::memory_order_relaxed) != 0 && Fault_HitSlow(site);
}

// Counts the site's hits from zero; the nth one fails (n >= 1), or none for n = 0.
void Fault_Arm(fault_site_t site, int n);
// Counts the site's hits from zero without failing any.
inline void Fault_Count(fault_site_t site) { Fault_Arm(site, 0); }
// Hits of the site since it was armed or counted.
int Fault_Hits(fault_site_t site);
// True once the armed hit has come (and failed).
bool Fault_Fired(fault_site_t site);
// Stops every site counting and failing.
void Fault_DisarmAll();
const char *Fault_SiteName(fault_site_t site);
