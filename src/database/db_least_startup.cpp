// Least form of the database thread and zone services of start-up; the asset database replaces it.
#include "database/database_public.h"

#include "universal/threads.h"

void DB_Thread(unsigned int) {
  // Nothing is ever queued: the thread waits for work that never comes.
  for (;;) Sys_DatabaseEvent(DATABASE_EVENT_WAKE)->Wait();
}
void DB_Update() {}
void DB_ShutdownXAssets() {}
bool DB_IsZoneLoaded(const char *) { return true; }
void DB_LoadZone(const char *, int, int) {}
void DB_ResetZoneLoadCounters() {}
