#pragma once
// Files and the asset database.
#include "database/fs.h"

// The database thread and zones.
void DB_Thread(unsigned int threadIndex);
// Once per frame: makes finished loads visible.
void DB_Update();
void DB_ShutdownXAssets();
bool DB_IsZoneLoaded(const char *name);
void DB_LoadZone(const char *name, int allocFlags, int freeFlags);
void DB_ResetZoneLoadCounters();
