#pragma once
// Files and the asset database.
#include "database/fs.h"

// Asset lookup (least form until the asset registry lands: nothing is registered).
enum xasset_type_t : int {
  ASSET_TYPE_LOCALIZE_ENTRY = 23,
  ASSET_TYPE_RAWFILE = 32,
  ASSET_TYPE_STRINGTABLE = 33,
  ASSET_TYPE_COUNT = 35,
};
struct localize_entry_t {
  const char *value;
  const char *name;
};
union xasset_header_t {
  void *data;
  localize_entry_t *localize;
};
xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool errorIfMissing, int waitMsec);
