// The renderer configuration the client hands over and the graphics zones it names.
#include <string>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "universal/universal_public.h"

namespace {
gfx_config_t g_config;
// The names are copied: the caller's texts need not outlive the call.
std::string g_names[7];

const char *Keep(int slot, const char *name) {
  if (!name) return nullptr;
  g_names[slot] = name;
  return g_names[slot].c_str();
}
}  // namespace

const gfx_config_t &R_RendererConfig() { return g_config; }

void R_SetRendererConfig(const gfx_config_t *config) {
  g_config = *config;
  g_config.codeFastFileName = Keep(0, config->codeFastFileName);
  g_config.patchFastFileName = Keep(1, config->patchFastFileName);
  g_config.optionalFastFileName = Keep(2, config->optionalFastFileName);
  g_config.commonFastFileName = Keep(3, config->commonFastFileName);
  g_config.localizedCodeFastFileName = Keep(4, config->localizedCodeFastFileName);
  g_config.localizedCommonFastFileName = Keep(5, config->localizedCommonFastFileName);
  g_config.modFastFileName = Keep(6, config->modFastFileName);
}

void R_ConfigureRenderer(const gfx_config_t *config) {
  R_SetRendererConfig(config);
  if (!Dvar_FindVar("r_loadForRenderer")) R_RegisterDvars();
  dvar_t *load = Dvar_FindVar("r_loadForRenderer");
  // The latched value takes effect now: first false, then the latched value.
  const bool latched = load->latched.enabled;
  Dvar_SetBoolFromSource(load, false, DVAR_SOURCE_INTERNAL);
  Dvar_SetBoolFromSource(load, latched, DVAR_SOURCE_INTERNAL);
  R_LoadGraphicsZones();
}

void R_LoadGraphicsZones() {
  // Nothing is configured before the client hands its configuration over.
  if (!g_config.codeFastFileName && !g_config.commonFastFileName) return;
  xzone_info_t zones[8];
  int count = 0;
  auto add = [&](const char *name, int allocFlags) {
    if (name) zones[count++] = {name, allocFlags, 0};
  };
  add(g_config.codeFastFileName, 4);
  add(g_config.localizedCodeFastFileName, 0);
  if (g_config.modFastFileName) {
    add(g_config.modFastFileName, 2048);
    R_Platform().loadZones(zones, count, true);
    count = 0;
  }
  add(g_config.optionalFastFileName, 16);
  add(g_config.localizedCommonFastFileName, 1);
  add(g_config.commonFastFileName, 8);
  add(g_config.patchFastFileName, 512);
  if (count) R_Platform().loadZones(zones, count, false);
}

void R_DatabaseLoadZones(const xzone_info_t *zones, int count, bool waitAndSync) {
  DB_LoadZones(zones, count, false);
  if (!waitAndSync) return;
  R_BeginRemoteScreenUpdate();
  Sys_SyncDatabase();
  R_EndRemoteScreenUpdate();
  if (com_hooks.sendLoadingKeepAlive) com_hooks.sendLoadingKeepAlive();
  DB_SyncXAssets();
}
