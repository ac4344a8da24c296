// Least form of the asset lookup that localization uses: no zones are loaded, so no localize
// or raw-file asset exists. The asset registry replaces it.
#include "database/database_public.h"

xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool errorIfMissing, int waitMsec) {
  (void)type;
  (void)name;
  (void)errorIfMissing;
  (void)waitMsec;
  return xasset_header_t{nullptr};
}
