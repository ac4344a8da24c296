#pragma once
// The impact-effect record: which effect a bullet, grenade, shell or physics object plays on each
// surface and flesh type, read from the comma-separated tables of "fx" and "fx/maps/<map>" or
// taken from a fast file's impact asset.
#include "cgame/cg_local.h"
#include "database/database_public.h"

enum cg_impact_kind_t {
  CG_IMPACT_BULLET_SMALL_NORMAL,
  CG_IMPACT_BULLET_SMALL_EXIT,
  CG_IMPACT_BULLET_SMALL_UNDERWATER,
  CG_IMPACT_BULLET_LARGE_NORMAL,
  CG_IMPACT_BULLET_LARGE_EXIT,
  CG_IMPACT_SHOTGUN_NORMAL,
  CG_IMPACT_SHOTGUN_EXIT,
  CG_IMPACT_BULLET_AP_NORMAL,
  CG_IMPACT_BULLET_AP_EXIT,
  CG_IMPACT_GRENADE_BOUNCE,
  CG_IMPACT_GRENADE_EXPLODE,
  CG_IMPACT_ROCKET_EXPLODE,
  CG_IMPACT_PROJECTILE_DUD,
  CG_IMPACT_MORTAR_SHELL,
  CG_IMPACT_TANK_SHELL,
  CG_IMPACT_PHYSICS,
  CG_IMPACT_KINDS,
};
static_assert(CG_IMPACT_KINDS == IMPACT_FX_ENTRY_COUNT);
constexpr int CG_IMPACT_SURFACES = 31;
constexpr int CG_IMPACT_FLESH_TYPES = 4;  // body nonfatal, body fatal, head nonfatal, head fatal
constexpr int CG_IMPACT_TARGETS = CG_IMPACT_SURFACES + CG_IMPACT_FLESH_TYPES;
static_assert(CG_IMPACT_TARGETS == IMPACT_FX_EFFECT_COUNT);
constexpr int CG_IMPACT_NAME_CHARS = 64;  // an effect name holds at most 63 characters
constexpr int CG_IMPACT_MAX_FILES = 4096;
extern const char *const cg_impactKindNames[CG_IMPACT_KINDS];
extern const char *const cg_impactFleshNames[CG_IMPACT_FLESH_TYPES];

// The names the tables gave, kind by kind: surfaces first, then the flesh types. An entry given
// with an empty name plays nothing; one never given is missing.
struct cg_impact_name_table_t {
  bool given[CG_IMPACT_KINDS][CG_IMPACT_TARGETS];
  char names[CG_IMPACT_KINDS][CG_IMPACT_TARGETS][CG_IMPACT_NAME_CHARS];
};

// Reads one table's text into the name table; the error text (null when the whole text was read).
// Entries read before an error stay.
const char *CG_ParseImpactEffectTable(const char *text, cg_impact_name_table_t *table, const char *fileName);
// Reads the folder's "csv" files in case-insensitive name order; an error stops the folder.
void CG_LoadImpactEffectFolder(const char *folder, cg_impact_name_table_t *table);
// The record from the text tables (common, then the map's), on the hunk; null when entries are missing.
const impact_fx_t *CG_RegisterImpactEffects(const char *mapBaseName);
// The fast file's impact asset (named with the empty string).
const impact_fx_t *CG_FindImpactEffects();
// The record the media registration chose for the local client (null before it ran).
const impact_fx_t *CG_GetImpactEffects(int localClientNum);
void CG_SetImpactEffects(int localClientNum, const impact_fx_t *record);
