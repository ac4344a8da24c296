// Least model lookup: models registered in the asset registry (tests register their own); the
// animated-models work replaces this file.
#include "database/database_public.h"
#include "xanim/xanim_public.h"

XModel *modelLookupByName(const char *name) { return DB_FindXAssetHeader(ASSET_TYPE_XMODEL, name).model; }

// The least model carries no collision surfaces: nothing is ever hit.
int XModelTraceLine(const float *, const float *, const XModel *, trace_t *, int) { return -1; }
