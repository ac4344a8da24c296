// The impact-effect tables: comma-separated lines of kind, target and effect name, read folder by
// folder so that a map's tables override the common ones, and resolved into the record the event
// and bullet-hit code look effects up in.
#include "cgame/cg_impact_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cgame/cg_events.h"
#include "database/database_public.h"
#include "effects/effects_public.h"

// The order must follow cg_impact_kind_t, since the index at which a name is found is used
// directly as the kind.
const char *const cg_impactKindNames[CG_IMPACT_KINDS] = {
    "bullet_small_normal", "bullet_small_exit", "bullet_small_underwater", "bullet_large_normal",
    "bullet_large_exit",   "shotgun_normal",    "shotgun_exit",            "bullet_ap_normal",
    "bullet_ap_exit",      "grenade_bounce",    "grenade_explode",         "rocket_explode",
    "projectile_dud",      "mortar_shell",      "tank_shell",              "physics_impact"};
// The order fixes each flesh type's column: its index here is added to CG_IMPACT_SURFACES.
const char *const cg_impactFleshNames[CG_IMPACT_FLESH_TYPES] = {"flesh_body_nonfatal", "flesh_body_fatal",
                                                                "flesh_head_nonfatal", "flesh_head_fatal"};

namespace {

// Index in cg_surfaceNames of the surface whose entry stands in for flesh types without an effect
// name of their own. It has to move if that list is reordered.
constexpr int kFleshSurface = 7;
static_assert(CG_IMPACT_SURFACES == CG_SURFACE_TYPES);

// One borrowed pointer for each local client, null until CG_SetImpactEffects stores one.
const impact_fx_t *g_impactRecord[CG_MAX_LOCAL_CLIENTS];

int FindName(const char *const *names, int count, const char *name) {
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(names[i], name)) return i;
  return -1;
}

// Surfaces and flesh types share one column range. A surface returns its own index, 0 to 30, while
// "flesh_head_nonfatal", at index 2 of its list, returns 31 + 2 = 33. Surface names are tried
// first, and -1 means neither list has the name.
int FindTarget(const char *name) {
  const int surface = FindName(cg_surfaceNames, CG_IMPACT_SURFACES, name);
  if (surface >= 0) return surface;
  const int flesh = FindName(cg_impactFleshNames, CG_IMPACT_FLESH_TYPES, name);
  return flesh >= 0 ? CG_IMPACT_SURFACES + flesh : -1;
}

// Whether a field follows on the current line.
bool FieldFollows(const char *p) { return p && *p && *p != '\n' && *p != '\r'; }

// The parse context is the file's own; it closes on every way out.
struct ParseSession {
  explicit ParseSession(const char *name) {
    Com_BeginParseSession(name);
    Com_SetCSV(true);
  }
  ~ParseSession() { Com_EndParseSession(); }
};

// An empty name gives null without registering anything, which leaves that slot of the record
// silent.
const fx_t *Resolve(const cg_impact_name_table_t &table, int kind, int target) {
  const char *name = table.names[kind][target];
  return name[0] ? FX_RegisterEffect(name) : nullptr;
}

}  // namespace

// Each line overwrites its kind and target, so the last one read wins, both within a file and
// across files sharing the table. An error is returned in a static buffer that the next failing
// parse overwrites, so it must be used before then.
const char *CG_ParseImpactEffectTable(const char *text, cg_impact_name_table_t *table, const char *fileName) {
  static char error[PARSE_MAX_TOKEN_CHARS + 256];
  const char *p = text;
  for (;;) {
    const char *token = Com_Parse(&p);
    // The parser nulls the pointer at the end of the text; this is the only successful way out of
    // the loop.
    if (!p) return nullptr;
    if (!token[0] || token[0] == '#') {
      Com_SkipRestOfLine(&p);
      continue;
    }
    const int kind = FindName(cg_impactKindNames, CG_IMPACT_KINDS, token);
    if (kind < 0) {
      snprintf(error, sizeof(error), "unknown effect type '%s' in first column of file '%s'", token, fileName);
      return error;
    }
    // Testing before the read gives a line that stops after its kind its own message, instead of
    // an unknown type with an empty name.
    if (!FieldFollows(p)) {
      snprintf(error, sizeof(error), "missing surface/flesh type in second column of file '%s'", fileName);
      return error;
    }
    token = Com_ParseOnLine(&p);
    const int target = FindTarget(token);
    if (target < 0) {
      snprintf(error, sizeof(error), "unknown surface/flesh type '%s' in second column of file '%s'", token,
               fileName);
      return error;
    }
    // A line that ends after the target names no effect, as an empty third column does.
    token = FieldFollows(p) ? Com_ParseOnLine(&p) : "";
    // A 63-character name still fits with its terminator; one of 64 is refused here rather than
    // cut short by the copy.
    if (strlen(token) >= CG_IMPACT_NAME_CHARS) {
      snprintf(error, sizeof(error), "effect filename '%s' in third column of file '%s' is longer than %i characters",
               token, fileName, CG_IMPACT_NAME_CHARS - 1);
      return error;
    }
    I_strncpyz(table->names[kind][target], token, CG_IMPACT_NAME_CHARS);
    // Set for an empty name too, which is how a deliberate "no effect" is told apart from a
    // missing entry.
    table->given[kind][target] = true;
    Com_SkipRestOfLine(&p);
  }
}

void CG_LoadImpactEffectFolder(const char *folder, cg_impact_name_table_t *table) {
  int count = 0;
  const char **files = FS_ListFiles(folder, "csv", true, &count);
  if (!files) return;
  // Only the pointers are copied, so the file list has to stay allocated until the loop is done.
  std::vector<const char *> names(files, files + std::min(count, CG_IMPACT_MAX_FILES));
  // Sorting makes overrides independent of the listing order: where "a.csv" and "b.csv" both give
  // an entry, the one from "b.csv" stays.
  std::sort(names.begin(), names.end(), [](const char *a, const char *b) { return I_stricmp(a, b) < 0; });
  for (const char *name : names) {
    char path[256];
    snprintf(path, sizeof(path), "%s/%s", folder, name);
    void *buffer = nullptr;
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer) continue;
    const char *error;
    {
      // The inner block closes the parse session before the buffer it reads is freed. The error
      // text outlives both, being in the parser's static buffer.
      ParseSession session(path);
      error = CG_ParseImpactEffectTable(static_cast<const char *>(buffer), table, path);
    }
    FS_FreeFile(buffer);
    if (error) {
      Com_PrintError(CON_CHANNEL_FX, "ERROR: %s\n", error);
      break;
    }
  }
  FS_FreeFileList(files);
}

const impact_fx_t *CG_RegisterImpactEffects(const char *mapBaseName) {
  // The names alone take 16 * 35 * 64 = 35840 bytes, so the table goes on the heap and is released
  // on return.
  auto table = std::make_unique<cg_impact_name_table_t>();
  memset(table.get(), 0, sizeof(*table));
  // The common folder must be read first: the map's lines then replace only the entries they name,
  // and a map line with an empty effect silences a common one.
  CG_LoadImpactEffectFolder("fx", table.get());
  if (mapBaseName && mapBaseName[0]) {
    char folder[64];
    snprintf(folder, sizeof(folder), "fx/maps/%s", mapBaseName);
    CG_LoadImpactEffectFolder(folder, table.get());
  }
  auto *record = static_cast<impact_fx_t *>(Hunk_AllocAlign(sizeof(impact_fx_t), alignof(impact_fx_t)));
  auto *entries = static_cast<impact_fx_entry_t *>(
      Hunk_AllocAlign(sizeof(impact_fx_entry_t) * CG_IMPACT_KINDS, alignof(impact_fx_entry_t)));
  memset(record, 0, sizeof(*record));
  memset(entries, 0, sizeof(impact_fx_entry_t) * CG_IMPACT_KINDS);
  record->name = "";
  record->table = entries;
  int missing = 0;
  for (int kind = 0; kind < CG_IMPACT_KINDS; ++kind) {
    for (int s = 0; s < CG_IMPACT_SURFACES; ++s) {
      // Surfaces have no fallback. The loop goes on after a gap so that one run lists every
      // missing entry.
      if (!table->given[kind][s]) {
        Com_Printf(CON_CHANNEL_FX, "no entry for effect type '%s' on surface/flesh type '%s'\n",
                   cg_impactKindNames[kind], cg_surfaceNames[s]);
        ++missing;
        continue;
      }
      entries[kind].effects[s] = const_cast<fx_t *>(Resolve(*table, kind, s));
    }
    for (int f = 0; f < CG_IMPACT_FLESH_TYPES; ++f) {
      const int target = CG_IMPACT_SURFACES + f;
      // For "flesh_head_fatal" the target is 31 + 3 = 34; without a name there, the effect is
      // taken from column 7 but still stored in column 34.
      int from = target;
      // A flesh type the tables leave out, or give empty, plays the kind's plain flesh entry.
      if (!table->given[kind][target] || !table->names[kind][target][0]) from = kFleshSurface;
      if (!table->given[kind][from]) {
        // Not counted for this flesh type. If the plain flesh entry itself is absent, the surface
        // loop above has already counted it.
        if (from == kFleshSurface && table->given[kind][target]) continue;  // given empty: no effect
        Com_Printf(CON_CHANNEL_FX, "no entry for effect type '%s' on surface/flesh type '%s'\n",
                   cg_impactKindNames[kind], cg_impactFleshNames[f]);
        ++missing;
        continue;
      }
      entries[kind].effects[target] = const_cast<fx_t *>(Resolve(*table, kind, from));
    }
  }
  // A single gap rejects the whole record, so callers get either a complete one or null.
  if (missing) {
    Com_PrintError(CON_CHANNEL_FX, "ERROR: %i missing entries in effect CSV files (see console for details)\n",
                   missing);
    return nullptr;
  }
  return record;
}

const impact_fx_t *CG_FindImpactEffects() { return DB_FindXAssetHeader(ASSET_TYPE_IMPACT_FX, "", true, -1).impactFx; }

const impact_fx_t *CG_GetImpactEffects(int localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? g_impactRecord[localClientNum] : nullptr;
}

// Stores the pointer without copying, so the record must live as long as the client may look
// effects up. An out-of-range client is ignored.
void CG_SetImpactEffects(int localClientNum, const impact_fx_t *record) {
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) g_impactRecord[localClientNum] = record;
}
