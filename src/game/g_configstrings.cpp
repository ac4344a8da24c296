// Configstring indices: names that clients resolve travel as configstrings, and the game refers to
// each by its slot within a fixed range. Slots are compared by script string id, so a lookup never
// interns a name it does not keep.
#include <cstring>

#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

// Maps names to small slot numbers inside fixed configstring ranges, where slot 0 means no name. A
// lookup turns the name into a script string id and scans the range for it. When creation is
// allowed, a name listed in the constant table goes to its listed place and other names take the
// first empty slot. G_InitConstConfigstrings has to run before the table and its reserved bits
// have any effect. Models follow their own path, which also fills this pointer cache by slot,
// while materials and localized strings go through G_FindConfigstringIndex.
XModel *g_cachedModels[MAX_MODELS];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kMaterialNameSize = 64;

uint32_t g_reservedConfigstrings[(MAX_CONFIGSTRINGS + 31) / 32];
int g_constConfigstringRows;

bool IsCaseFolded(int index) { return index >= CS_AMBIENT; }

// The case rule of the whole range is judged by its first index. A result of 0 means the name has
// no id yet, so no slot can hold it.
scr_string_t FindNameId(const char *name, int start) {
  return IsCaseFolded(start) ? Scr_FindLowercaseString(name, kInst) : Scr_FindString(name, kInst);
}

bool SlotIsEmpty(int index) { return SV_GetConfigstringLength(index) == 0; }

// The first empty slot 1 .. count - 1 of a range, or 0; reserved slots only when allowed.
int FirstEmptySlot(int start, int count, bool takeReserved) {
  // Starts at 1 because callers read 0 as "none free".
  for (int slot = 1; slot < count; ++slot)
    if (SlotIsEmpty(start + slot) && (takeReserved || !G_IsReservedConfigstring(start + slot))) return slot;
  return 0;
}

}  // namespace

// The result is never 0, because 1 is added after the modulo. "ab" gives 97 * 31 + 98 + 1 = 3106,
// and "AB" gives the same only with lowercase set. Names of 256 characters or more hash by length
// alone (256 gives 65), so equal hashes still need a string compare.
uint32_t G_ConfigstringNameHash(const char *name, bool lowercase) {
  const size_t length = strlen(name);
  if (length >= 256) return static_cast<uint32_t>((length / 4) % 2147483646u + 1);
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    // Each character counts as a signed byte, whatever the platform's plain char.
    int c = static_cast<signed char>(static_cast<unsigned char>(name[i]));
    if (lowercase && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = h * 31u + static_cast<uint32_t>(c);
  }
  return h % 2147483646u + 1;
}

void G_InitConstConfigstrings() {
  memset(g_reservedConfigstrings, 0, sizeof(g_reservedConfigstrings));
  int rows = 0;
  // A row with index 0 ends the table.
  for (const_configstring_t *row = constConfigstrings; row->index; ++row, ++rows) {
    // The stored hash follows the case rule of the row's own range, and G_FindConstConfigstring
    // must choose its hash by the same rule.
    row->hash = G_ConfigstringNameHash(row->name, IsCaseFolded(row->index));
    // One bit per index: index 70 is bit 6 of word 2.
    g_reservedConfigstrings[row->index >> 5] |= 1u << (row->index & 31);
  }
  g_constConfigstringRows = rows;
}

bool G_IsReservedConfigstring(int index) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) return false;
  return (g_reservedConfigstrings[index >> 5] >> (index & 31)) & 1;
}

// Returns a row of constConfigstrings, not a configstring index, or -1. Both hashes are prepared
// because the case rule is known only once a row is looked at.
int G_FindConstConfigstring(const char *name) {
  const uint32_t exact = G_ConfigstringNameHash(name, false);
  const uint32_t folded = G_ConfigstringNameHash(name, true);
  for (int i = 0; i < g_constConfigstringRows; ++i) {
    const const_configstring_t &row = constConfigstrings[i];
    if (!IsCaseFolded(row.index)) {
      if (row.hash == exact && !strcmp(row.name, name)) return i;
    } else if (row.hash == folded && !I_stricmp(row.name, name)) {
      return i;
    }
  }
  return -1;
}

int G_FindConfigstringIndex(const char *name, int start, int count, int create, const char *errorKind) {
  if (!name || !*name) return 0;
  const scr_string_t id = FindNameId(name, start);
  if (create) {
    const int row = G_FindConstConfigstring(name);
    if (row >= 0) {
      const int index = constConfigstrings[row].index;
      // The same name may be listed for another range; such a row is ignored here.
      if (index >= start && index < start + count) {
        if (SV_GetConfigstringConst(index) != id) SV_SetConfigstring(index, name);
        return index - start;
      }
    }
  }
  if (id) {
    for (int slot = 1; slot < count; ++slot)
      if (SV_GetConfigstringConst(start + slot) == id) return slot;
  }
  // A pure lookup ends here with 0, raising a script error only if the caller named a kind.
  if (!create) {
    if (errorKind) Scr_ErrorF(kInst, false, "%s \"%.*s\" not precached", errorKind, G_SHOWN_TEXT, name);
    return 0;
  }
  int slot = FirstEmptySlot(start, count, false);
  if (!slot) {
    Com_Printf(CON_CHANNEL_CLIENT, "Warning: abandoning const config string CS_%s slot for string %s\n",
               BG_GetConfigStringRangeName(start), name);
    // Reserved slots are given up only when no other slot in the range is empty.
    slot = FirstEmptySlot(start, count, true);
  }
  if (!slot) {
    Com_Printf(CON_CHANNEL_SERVER, "G_FindConfigstringIndex: overflow...\n");
    Com_Printf(CON_CHANNEL_SERVER, "Dumping these %i Config Strings:\n", count);
    char text[MAX_STRING_CHARS];
    // The range is dumped before the error, which does not return.
    for (int i = 1; i < count; ++i) {
      SV_GetConfigstring(start + i, text, sizeof(text));
      Com_Printf(CON_CHANNEL_SERVER, "%i: %s\n", i, text);
    }
    Com_Error(ERR_DROP,
              "\x15"
              "G_FindConfigstringIndex: overflow (%d): '%s'",
              start, name);
  }
  SV_SetConfigstring(start + slot, name);
  return slot;
}

void G_CacheModel(int slot, const char *name) {
  if (slot <= 0 || slot >= MAX_MODELS) return;
  g_cachedModels[slot] = SV_XModelGet(name);
}

int G_ModelIndex(const char *name) {
  if (!name || !*name) return 0;
  const scr_string_t id = Scr_FindLowercaseString(name, kInst);
  int slot = 0;
  if (level.initializing) {
    const int row = G_FindConstConfigstring(name);
    if (row >= 0) {
      const int index = constConfigstrings[row].index;
      if (index >= CS_MODELS && index < CS_MODELS + MAX_MODELS) {
        // Already registered in its listed slot, so the model is not fetched again.
        if (id && SV_GetConfigstringConst(index) == id) return index - CS_MODELS;
        // A preset slot skips both the scan and the search for an empty slot below.
        slot = index - CS_MODELS;
      }
    }
  }
  if (!slot) {
    if (id) {
      for (int i = 1; i < MAX_MODELS; ++i)
        if (SV_GetConfigstringConst(CS_MODELS + i) == id) return i;
    }
    // New models are accepted only while the level initializes; later an unknown name is a script
    // error.
    if (!level.initializing) {
      Scr_ErrorF(kInst, false, "model '%.*s' not precached", G_SHOWN_TEXT, name);
      return 0;
    }
    slot = FirstEmptySlot(CS_MODELS, MAX_MODELS, false);
    if (!slot) {
      Com_Printf(CON_CHANNEL_CLIENT, "Warning: abandoning const config string model slot for string %s\n", name);
      slot = FirstEmptySlot(CS_MODELS, MAX_MODELS, true);
    }
    if (!slot)
      Com_Error(ERR_DROP, "\x15"
                          "G_ModelIndex: overflow");
  }
  G_CacheModel(slot, name);
  SV_SetConfigstring(CS_MODELS + slot, name);
  return slot;
}

int G_MaterialIndex(const char *name) {
  if (!name || !*name) return 0;
  // A longer name would be cut into another material's name: refused instead.
  const size_t length = strlen(name);
  // 63 characters fit beside the terminator; 64 are refused.
  if (length >= static_cast<size_t>(kMaterialNameSize)) {
    Com_PrintWarning(CON_CHANNEL_CLIENT, "G_MaterialIndex: material name is too long (%i characters, at most %i): %s\n",
                     static_cast<int>(length), kMaterialNameSize - 1, name);
    return 0;
  }
  char lowered[kMaterialNameSize];
  // Runs through index length so that the terminator is copied too.
  for (size_t i = 0; i <= length; ++i) {
    const char c = name[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return G_FindConfigstringIndex(lowered, CS_SERVER_MATERIALS, MAX_SERVER_MATERIALS, level.initializing, "material");
}

int G_LocalizedStringIndex(const char *reference) {
  if (!reference || !*reference) return 0;
  const bool warnings = loc_warnings && loc_warnings->current.enabled;
  const bool asErrors = loc_warningsAsErrors && loc_warningsAsErrors->current.enabled;
  int create = 0;
  const char *errorKind = nullptr;
  if (level.initializing) {
    create = 1;
    errorKind = "localized string";
  } else if (!warnings) {
    // With warnings off, a late string is added silently.
    create = 1;
  } else if (asErrors) {
    errorKind = "localized string";
  }
  const int slot = G_FindConfigstringIndex(reference, CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, create, errorKind);
  // Only a missing string with plain warnings on goes further: the first lookup stayed silent, and
  // the second creates the slot and reports it.
  if (slot || create || !warnings || asErrors) return slot;
  const int created = G_FindConfigstringIndex(reference, CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, 1, nullptr);
  if (created) Com_Printf(CON_CHANNEL_SCRIPT, "WARNING: %s \"%s\" not precached\n", "localized string", reference);
  return created;
}

void G_SetModel(gentity *ent, const char *name) {
  ent->model = (name && *name) ? static_cast<uint16_t>(G_ModelIndex(name)) : 0;
}
