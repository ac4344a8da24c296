// The dvar registry: a fixed pool of records found by a 256-bucket name hash, registration and
// re-registration, dvars created by name before their owner registers them, the protection rules
// of each set source and the accumulator of changed flag classes.
#include "universal/dvar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar_strings.h"
#include "universal/q_math.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

uint32_t dvar_modifiedFlags;
const dvar_t *sv_cheats;
const dvar_t *sv_restoreDvars;

namespace {
dvar_t dvarPool[DVAR_MAX_COUNT];
int dvarCount;
dvar_t *sortedDvars[DVAR_MAX_COUNT];
bool dvarsSorted;
dvar_t *dvarHashTable[DVAR_HASH_SIZE];
rw_spinlock_t dvarLock;
bool dvarsActive;
bool dvarDefaultsMode;
// Lookups go through an open-addressed index of the folded names' 32-bit hashes (twice the pool,
// so probes stay short); the bucket chains of the registry's own hash are kept alongside.
constexpr int kIndexSize = 2 * DVAR_MAX_COUNT;
struct IndexSlot {
  uint32_t hash;
  int16_t record;  // pool index, -1 when free
};
IndexSlot dvarIndex[kIndexSize];
bool dvarIndexReady;

void ClearIndex() {
  for (IndexSlot &slot : dvarIndex) slot = {0, -1};
  dvarIndexReady = true;
}

// The log dvar, cached at its creation: every set asks whether the log is written.
const dvar_t *dvarLogfile;

// Dvars that hold passwords or keys, marked secret wherever they are created.
const char *const kSecretNames[] = {"rcon_password", "net_socksPassword",  "g_password",
                                    "password",      "sv_privatePassword", "rconPassword"};

bool IsSecretName(const char *name) {
  for (const char *secret : kSecretNames)
    if (!I_stricmp(secret, name)) return true;
  return false;
}

// A case-insensitive 32-bit hash of the name that settles almost every comparison without touching
// the names. Bytes gather into 64-bit words that are mixed a word at a time, so the chain of
// multiplies is an eighth of a byte-wise hash. Setting bit 5 of every byte maps each capital to its
// small letter: names equal without regard to case hash alike (other byte pairs may collide, and
// the comparison settles those).
inline uint32_t FoldedHash(const char *name) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  uint64_t word = 0;
  unsigned shift = 0;
  for (const char *p = name; *p; ++p) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(*p) | 0x20) << shift;
    shift += 8;
    if (shift == 64) {
      h = (h ^ word) * 0xff51afd7ed558ccdull;
      h ^= h >> 29;
      word = 0;
      shift = 0;
    }
  }
  h = (h ^ word ^ shift) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<uint32_t>(h >> 32);
}

// The bucket of the registry's own hash, and the folded hash of the index.
inline int HashNames(const char *name, uint32_t *full) {
  *full = FoldedHash(name);
  return Dvar_HashName(name);
}

void IndexInsert(uint32_t hash, int record) {
  if (!dvarIndexReady) ClearIndex();
  for (uint32_t i = hash;; ++i) {
    IndexSlot &slot = dvarIndex[i & (kIndexSize - 1)];
    if (slot.record < 0) {
      slot = {hash, static_cast<int16_t>(record)};
      return;
    }
  }
}

// The record of a name; the caller holds either side of the lock.
dvar_t *FindLocked(const char *name) {
  if (!dvarIndexReady) return nullptr;
  const uint32_t hash = FoldedHash(name);
  for (uint32_t i = hash;; ++i) {
    const IndexSlot &slot = dvarIndex[i & (kIndexSize - 1)];
    if (slot.record < 0) return nullptr;
    if (slot.hash == hash && !I_stricmp(dvarPool[slot.record].name, name)) return &dvarPool[slot.record];
  }
}

int VectorSize(dvar_type_t type) { return type - DVAR_TYPE_FLOAT_2 + 2; }

bool CheatsOff() { return sv_cheats && !sv_cheats->current.enabled; }

// Assigns a value to one of the value fields, taking a string reference for string dvars and
// dropping the field's old one afterwards, so a text shared between fields is never lost.
void AssignValue(dvar_type_t type, dvar_value_t &field, dvar_value_t value) {
  if (type != DVAR_TYPE_STRING) {
    field = value;
    return;
  }
  const char *old = field.string;
  const char *text = DvarString_Intern(value.string ? value.string : "");
  // Readers on other threads load the pointer without a lock: publish the text with release.
  __atomic_store_n(&field.string, text, __ATOMIC_RELEASE);
  if (old) DvarString_Release(old);
}

void ReleaseValue(dvar_type_t type, dvar_value_t &field) {
  if (type == DVAR_TYPE_STRING && field.string) DvarString_Release(field.string);
  field = dvar_value_t{};
}

// Creates the record; returns null when the name exists (another thread created it meanwhile).
dvar_t *RegisterNew(const char *name, dvar_type_t type, uint16_t flags, const char *description, dvar_value_t value,
                    dvar_domain_t domain) {
  Sys_LockWrite(&dvarLock);
  // Another thread may have created the name since the caller looked.
  if (FindLocked(name)) {
    Sys_UnlockWrite(&dvarLock);
    return nullptr;
  }
  if (dvarCount >= DVAR_MAX_COUNT) {
    Sys_UnlockWrite(&dvarLock);
    Com_Error(ERR_FATAL, "Can't create dvar '%s': %i dvars already exist", name, DVAR_MAX_COUNT);
  }
  dvar_t *dvar = &dvarPool[dvarCount];
  *dvar = dvar_t{};
  sortedDvars[dvarCount] = dvar;
  ++dvarCount;
  dvarsSorted = false;
  dvar->type = type;
  dvar->nameInterned = (flags & DVAR_EXTERNAL) != 0;
  dvar->name = dvar->nameInterned ? DvarString_Intern(name) : name;
  AssignValue(type, dvar->current, value);
  AssignValue(type, dvar->latched, value);
  AssignValue(type, dvar->reset, value);
  dvar->domain = domain;
  dvar->flags = flags;
  dvar->description = description;
  dvar->modified = 0;
  dvar->secret = IsSecretName(name);
  const int bucket = HashNames(name, &dvar->nameHash);
  dvar->hashNext = dvarHashTable[bucket];
  dvarHashTable[bucket] = dvar;
  IndexInsert(dvar->nameHash, static_cast<int>(dvar - dvarPool));
  if (!I_stricmp(name, "logfile")) dvarLogfile = dvar;
  Sys_UnlockWrite(&dvarLock);
  return dvar;
}

// Turns a non-string dvar into a string dvar holding its own text forms.
void MakeStringOfOwnText(dvar_t *dvar) {
  if (dvar->type == DVAR_TYPE_STRING) return;
  char current[1024];
  char reset[1024];
  I_strncpyz(current, Dvar_ValueToString(dvar, dvar->current), sizeof(current));
  I_strncpyz(reset, Dvar_ValueToString(dvar, dvar->reset), sizeof(reset));
  dvar->type = DVAR_TYPE_STRING;
  dvar->current = dvar->latched = dvar->reset = dvar_value_t{};
  dvar_value_t v{};
  v.string = current;
  AssignValue(DVAR_TYPE_STRING, dvar->current, v);
  AssignValue(DVAR_TYPE_STRING, dvar->latched, v);
  v.string = reset;
  AssignValue(DVAR_TYPE_STRING, dvar->reset, v);
}

void MakeExplicitType(dvar_t *dvar, dvar_type_t type, uint16_t flags, dvar_value_t defaultValue, dvar_domain_t domain) {
  // The dvar is a string dvar here; its text is parsed into the new type.
  char text[1024];
  I_strncpyz(text, dvar->current.string ? dvar->current.string : "", sizeof(text));
  dvar->type = type;
  dvar->domain = domain;
  dvar_value_t value;
  if ((flags & DVAR_ROM) || ((flags & DVAR_CHEAT) && CheatsOff())) {
    value = defaultValue;
  } else {
    value = Dvar_StringToValue(type, text, domain);
    value = Dvar_ClampValueToDomain(type, value, defaultValue, domain);
  }
  ReleaseValue(DVAR_TYPE_STRING, dvar->current);
  ReleaseValue(DVAR_TYPE_STRING, dvar->latched);
  ReleaseValue(DVAR_TYPE_STRING, dvar->reset);
  AssignValue(type, dvar->reset, defaultValue);
  AssignValue(type, dvar->current, value);
  AssignValue(type, dvar->latched, value);
  dvar_modifiedFlags |= flags;
}

void Reregister(dvar_t *dvar, const char *name, dvar_type_t type, uint16_t flags, dvar_value_t value,
                dvar_domain_t domain, const char *description) {
  if ((dvar->flags & DVAR_EXTERNAL) && !(flags & DVAR_EXTERNAL)) {
    MakeStringOfOwnText(dvar);
    const char *oldName = dvar->name;
    dvar->name = name;
    if (dvar->nameInterned) DvarString_Release(oldName);
    dvar->nameInterned = 0;
    dvar->flags &= ~DVAR_EXTERNAL;
    MakeExplicitType(dvar, type, flags, value, domain);
  } else if ((dvar->flags & DVAR_EXTERNAL) && dvar->type != type) {
    MakeStringOfOwnText(dvar);
    MakeExplicitType(dvar, type, flags, value, domain);
  }
  // The external mark says the dvar was created by name and holds an interned name: a registration
  // of a dvar that code made first (the renderer's worker switches pass the mark) must not raise it,
  // or a later registration would convert the dvar again and release the code's own string.
  dvar->flags |= flags & ~DVAR_EXTERNAL;
  if (description) dvar->description = description;
  if ((dvar->flags & DVAR_CHEAT) && CheatsOff()) {
    Dvar_SetVariant(dvar, dvar->reset, DVAR_SOURCE_INTERNAL);
    AssignValue(dvar->type, dvar->latched, dvar->current);
  }
  if (dvar->flags & DVAR_LATCH) Dvar_SetVariant(dvar, dvar->latched, DVAR_SOURCE_INTERNAL);
}

const dvar_t *Register(const char *name, dvar_type_t type, uint16_t flags, const char *description, dvar_value_t value,
                       dvar_domain_t domain) {
  // Registrations are serialised (recursive: a registration may print, and printing may register).
  static std::recursive_mutex registrationLock;
  std::lock_guard<std::recursive_mutex> guard(registrationLock);
  for (;;) {
    if (dvar_t *existing = Dvar_FindVar(name)) {
      Reregister(existing, name, type, flags, value, domain, description);
      return existing;
    }
    if (dvar_t *created = RegisterNew(name, type, flags, description, value, domain)) return created;
  }
}

dvar_t *Mutable(const dvar_t *dvar) { return const_cast<dvar_t *>(dvar); }

bool LogEnabled() { return dvarLogfile && dvarLogfile->current.integer != 0; }
}  // namespace

int Dvar_HashName(const char *name) {
  if (!name)
    Com_Error(ERR_DROP, "\x15"
                        "null name in generateHashValue");
  unsigned hash = 0;
  for (unsigned i = 0; name[i]; ++i) {
    int c = static_cast<signed char>(name[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    hash += static_cast<unsigned>(c) * (i + 119);
  }
  return static_cast<int>(hash & (DVAR_HASH_SIZE - 1));
}

dvar_t *Dvar_FindVar(const char *name) {
  if (!name)
    Com_Error(ERR_DROP, "\x15"
                        "null name in generateHashValue");
  Sys_LockRead(&dvarLock);
  dvar_t *found = FindLocked(name);
  Sys_UnlockRead(&dvarLock);
  return found;
}

int Dvar_GetCount() { return dvarCount; }

void Dvar_Init() {
  dvarsActive = true;
  sv_cheats = Dvar_RegisterBool("sv_cheats", false, DVAR_SYSTEMINFO | DVAR_INIT, "External Dvar");
  sv_restoreDvars =
      Dvar_RegisterBool("sv_restoreDvars", true, 0, "Enable to restore Dvars on entering the Xbox Live menu");
  Dvar_AddCommands();
}

void Dvar_Shutdown() {
  Sys_LockWrite(&dvarLock);
  dvarsActive = false;
  for (int i = 0; i < dvarCount; ++i) {
    dvar_t *dvar = &dvarPool[i];
    if (dvar->type == DVAR_TYPE_STRING) {
      ReleaseValue(DVAR_TYPE_STRING, dvar->current);
      ReleaseValue(DVAR_TYPE_STRING, dvar->latched);
      ReleaseValue(DVAR_TYPE_STRING, dvar->reset);
      if (dvar->hasSavedValue) ReleaseValue(DVAR_TYPE_STRING, dvar->savedValue);
    }
    if (dvar->nameInterned) DvarString_Release(dvar->name);
  }
  dvarCount = 0;
  dvarsSorted = false;
  sv_cheats = nullptr;
  sv_restoreDvars = nullptr;
  dvarLogfile = nullptr;
  dvar_modifiedFlags = 0;
  memset(dvarHashTable, 0, sizeof(dvarHashTable));
  ClearIndex();
  Sys_UnlockWrite(&dvarLock);
}

const dvar_t *Dvar_RegisterVariant(const char *name, dvar_type_t type, uint16_t flags, dvar_value_t value,
                                   dvar_domain_t domain, const char *description) {
  return Register(name, type, flags, description, value, domain);
}

const dvar_t *Dvar_RegisterBool(const char *name, bool value, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.enabled = value;
  return Register(name, DVAR_TYPE_BOOL, flags, description, v, dvar_domain_t{});
}

const dvar_t *Dvar_RegisterInt(const char *name, int value, int min, int max, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.integer = value;
  dvar_domain_t d{};
  d.integer.min = min;
  d.integer.max = max;
  return Register(name, DVAR_TYPE_INT, flags, description, v, d);
}

const dvar_t *Dvar_RegisterFloat(const char *name, float value, float min, float max, uint16_t flags,
                                 const char *description) {
  dvar_value_t v{};
  v.value = value;
  dvar_domain_t d{};
  d.value.min = min;
  d.value.max = max;
  return Register(name, DVAR_TYPE_FLOAT, flags, description, v, d);
}

const dvar_t *Dvar_RegisterVec2(const char *name, float x, float y, float min, float max, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.vector[0] = x;
  v.vector[1] = y;
  dvar_domain_t d{};
  d.vector.min = min;
  d.vector.max = max;
  return Register(name, DVAR_TYPE_FLOAT_2, flags, description, v, d);
}

const dvar_t *Dvar_RegisterVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  dvar_domain_t d{};
  d.vector.min = min;
  d.vector.max = max;
  return Register(name, DVAR_TYPE_FLOAT_3, flags, description, v, d);
}

const dvar_t *Dvar_RegisterVec4(const char *name, float x, float y, float z, float w, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  v.vector[3] = w;
  dvar_domain_t d{};
  d.vector.min = 0.0f;
  d.vector.max = 1.0f;
  return Register(name, DVAR_TYPE_FLOAT_4, flags, description, v, d);
}

const dvar_t *Dvar_RegisterEnum(const char *name, const char **valueList, int defaultIndex, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.integer = defaultIndex;
  dvar_domain_t d{};
  d.enumeration.strings = valueList;
  while (valueList && valueList[d.enumeration.stringCount]) ++d.enumeration.stringCount;
  return Register(name, DVAR_TYPE_ENUM, flags, description, v, d);
}

const dvar_t *Dvar_RegisterString(const char *name, const char *value, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.string = value ? value : "";
  return Register(name, DVAR_TYPE_STRING, flags, description, v, dvar_domain_t{});
}

const dvar_t *Dvar_RegisterColor(const char *name, float r, float g, float b, float a, uint16_t flags,
                                 const char *description) {
  dvar_value_t v{};
  const float in[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) {
    float c = in[i];
    if (!(c > 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    v.color[i] = static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.001f + 0.5f));
  }
  return Register(name, DVAR_TYPE_COLOR, flags, description, v, dvar_domain_t{});
}

void Dvar_SetVariant(dvar_t *dvar, dvar_value_t value, dvar_set_source_t source) {
  if (!dvar || !dvar->name) return;
  if (LogEnabled())
    Com_Printf(CON_CHANNEL_LOGFILEONLY, "      dvar set %s %s\n", dvar->name,
               Dvar_SafeText(dvar, Dvar_ValueToString(dvar, value)));
  if (!Dvar_ValueInDomain(dvar->type, value, dvar->domain)) {
    Com_Printf(CON_CHANNEL_ERROR, "'%s' is not a valid value for dvar '%s'\n",
               Dvar_SafeText(dvar, Dvar_ValueToString(dvar, value)), dvar->name);
    Dvar_PrintDomain(dvar->type, dvar->domain);
    // An enum falls back to its default, unless the default itself is outside the choices
    // (registration does not check it): then nothing changes instead of recursing forever.
    if (dvar->type == DVAR_TYPE_ENUM && !Dvar_ValuesEqual(dvar->type, value, dvar->reset))
      Dvar_SetVariant(dvar, dvar->reset, source);
    return;
  }
  if (source == DVAR_SOURCE_EXTERNAL || source == DVAR_SOURCE_SCRIPT) {
    if (dvar->flags & DVAR_ROM) {
      Com_Printf(CON_CHANNEL_ERROR, "%s is read only.\n", dvar->name);
      return;
    }
    if (dvar->flags & DVAR_INIT) {
      // Reading a stored configuration back sets the value it already has: nothing is refused.
      if (!Dvar_ValuesEqual(dvar->type, value, dvar->current))
        Com_Printf(CON_CHANNEL_ERROR, "%s is write protected.\n", dvar->name);
      return;
    }
    if (source == DVAR_SOURCE_EXTERNAL && (dvar->flags & DVAR_CHEAT) && (!sv_cheats || !sv_cheats->current.enabled)) {
      Com_Printf(CON_CHANNEL_ERROR, "%s is cheat protected.\n", dvar->name);
      return;
    }
    if (dvar->flags & DVAR_LATCH) {
      AssignValue(dvar->type, dvar->latched, value);
      if (!Dvar_ValuesEqual(dvar->type, dvar->latched, dvar->current))
        Com_Printf(CON_CHANNEL_SYSTEM, "%s will be changed upon restarting.\n", dvar->name);
      return;
    }
  }
  if (Dvar_ValuesEqual(dvar->type, value, dvar->current)) {
    AssignValue(dvar->type, dvar->latched, dvar->current);
    return;
  }
  dvar_modifiedFlags |= dvar->flags;
  if (dvar->type == DVAR_TYPE_STRING) {
    // Intern before releasing: the value may point at the text being replaced.
    AssignValue(DVAR_TYPE_STRING, dvar->latched, value);
    AssignValue(DVAR_TYPE_STRING, dvar->current, dvar->latched);
  } else if (dvar->type >= DVAR_TYPE_FLOAT_2 && dvar->type <= DVAR_TYPE_FLOAT_4) {
    for (int i = 0; i < VectorSize(dvar->type); ++i)
      dvar->current.vector[i] = dvar->latched.vector[i] = value.vector[i];
  } else {
    dvar->current = dvar->latched = value;
  }
  dvar->modified = 1;
}

void Dvar_SetBoolFromSource(const dvar_t *dvar, bool value, dvar_set_source_t source) {
  if (dvar->type != DVAR_TYPE_BOOL) return Dvar_SetFromStringFromSource(dvar, value ? "1" : "0", source);
  dvar_value_t v{};
  v.enabled = value;
  Dvar_SetVariant(Mutable(dvar), v, source);
}

void Dvar_SetBool(const dvar_t *dvar, bool value) { Dvar_SetBoolFromSource(dvar, value, DVAR_SOURCE_INTERNAL); }

void Dvar_SetIntFromSource(const dvar_t *dvar, int value, dvar_set_source_t source) {
  if (dvar->type != DVAR_TYPE_INT && dvar->type != DVAR_TYPE_ENUM) {
    char text[16];
    snprintf(text, sizeof(text), "%i", value);
    return Dvar_SetFromStringFromSource(dvar, text, source);
  }
  dvar_value_t v{};
  v.integer = value;
  Dvar_SetVariant(Mutable(dvar), v, source);
}

void Dvar_SetInt(const dvar_t *dvar, int value) { Dvar_SetIntFromSource(dvar, value, DVAR_SOURCE_INTERNAL); }

void Dvar_SetFloatFromSource(const dvar_t *dvar, float value, dvar_set_source_t source) {
  if (dvar->type != DVAR_TYPE_FLOAT) {
    char text[64];
    snprintf(text, sizeof(text), "%g", value);
    return Dvar_SetFromStringFromSource(dvar, text, source);
  }
  dvar_value_t v{};
  v.value = value;
  Dvar_SetVariant(Mutable(dvar), v, source);
}

void Dvar_SetFloat(const dvar_t *dvar, float value) { Dvar_SetFloatFromSource(dvar, value, DVAR_SOURCE_INTERNAL); }

void Dvar_SetVec3(const dvar_t *dvar, float x, float y, float z) {
  if (dvar->type != DVAR_TYPE_FLOAT_3) {
    char text[128];
    snprintf(text, sizeof(text), "%g %g %g", x, y, z);
    return Dvar_SetFromStringFromSource(dvar, text, DVAR_SOURCE_INTERNAL);
  }
  dvar_value_t v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  Dvar_SetVariant(Mutable(dvar), v, DVAR_SOURCE_INTERNAL);
}

void Dvar_SetColor(const dvar_t *dvar, float r, float g, float b) {
  if (dvar->type != DVAR_TYPE_COLOR) {
    char text[128];
    snprintf(text, sizeof(text), "%g %g %g %g", r, g, b, 1.0f);
    return Dvar_SetFromStringFromSource(dvar, text, DVAR_SOURCE_INTERNAL);
  }
  dvar_value_t v{};
  const float in[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    float c = in[i];
    if (!(c > 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    v.color[i] = static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
  }
  v.color[3] = 255;
  Dvar_SetVariant(Mutable(dvar), v, DVAR_SOURCE_INTERNAL);
}

void Dvar_SetString(const dvar_t *dvar, const char *value) {
  if (dvar->type == DVAR_TYPE_STRING) {
    char text[1024];
    I_strncpyz(text, value ? value : "", sizeof(text));
    dvar_value_t v{};
    v.string = text;
    Dvar_SetVariant(Mutable(dvar), v, DVAR_SOURCE_INTERNAL);
  } else if (dvar->type == DVAR_TYPE_ENUM) {
    dvar_value_t v{};
    v.integer = Dvar_StringToEnum(&dvar->domain, value ? value : "");
    Dvar_SetVariant(Mutable(dvar), v, DVAR_SOURCE_INTERNAL);
  } else {
    // Another registered type takes the text through its own parser.
    Dvar_SetFromStringFromSource(dvar, value ? value : "", DVAR_SOURCE_INTERNAL);
  }
}

void Dvar_SetFromStringFromSource(const dvar_t *constDvar, const char *string, dvar_set_source_t source) {
  dvar_t *dvar = Mutable(constDvar);
  char text[1024];
  I_strncpyz(text, string ? string : "", sizeof(text));
  bool overflowed = false;
  if (dvar->type == DVAR_TYPE_INT) Dvar_ParseInt(text, &overflowed);
  if (overflowed) {
    // Refused as typed: a wrapped or clamped number would not be what was asked for.
    Com_Printf(CON_CHANNEL_ERROR, "'%s' is not a valid value for dvar '%s'\n", text, dvar->name);
    Dvar_PrintDomain(dvar->type, dvar->domain);
    return;
  }
  dvar_value_t value = Dvar_StringToValue(dvar->type, text, dvar->domain);
  if (dvar->type == DVAR_TYPE_ENUM && value.integer == DVAR_ENUM_NOT_FOUND) {
    Com_Printf(CON_CHANNEL_SYSTEM, "'%s' is not a valid value for dvar '%s'\n", text, dvar->name);
    Dvar_PrintDomain(dvar->type, dvar->domain);
    value = dvar->reset;
  }
  Dvar_SetVariant(dvar, value, source);
}

void Dvar_SetBoolByName(const char *name, bool value) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) Dvar_SetBool(dvar, value);
  else Dvar_RegisterString(name, value ? "1" : "0", DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetIntByName(const char *name, int value) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) Dvar_SetIntFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
  else Dvar_RegisterString(name, va("%i", value), DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetFloatByName(const char *name, float value) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) Dvar_SetFloatFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
  else Dvar_RegisterString(name, va("%g", value), DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetStringByName(const char *name, const char *value) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) Dvar_SetString(dvar, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetFromStringByName(const char *name, const char *string) {
  Dvar_SetFromStringByNameFromSource(name, string, DVAR_SOURCE_INTERNAL);
}

const dvar_t *Dvar_SetFromStringByNameFromSource(const char *name, const char *string, dvar_set_source_t source) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) {
    Dvar_SetFromStringFromSource(dvar, string, source);
    return dvar;
  }
  char text[1024];
  I_strncpyz(text, string ? string : "", sizeof(text));
  return Dvar_RegisterString(name, text, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetCommand(const char *name, const char *value) {
  // A console or config line past the limit is refused and the program runs on; only the
  // engine's own registrations keep the fatal error.
  if (dvarCount >= DVAR_MAX_COUNT && !Dvar_FindVar(name)) {
    Com_PrintError(CON_CHANNEL_ERROR, "Can't create dvar '%s': %i dvars already exist\n", name, DVAR_MAX_COUNT);
    return;
  }
  const dvar_t *dvar = Dvar_SetFromStringByNameFromSource(name, value, DVAR_SOURCE_EXTERNAL);
  if (dvarDefaultsMode && dvar) {
    dvar_t *d = Mutable(dvar);
    d->flags |= DVAR_AUTOEXEC;
    Dvar_UpdateResetValue(d, d->current);
  }
}

void Dvar_SetDefaultsMode(bool on) { dvarDefaultsMode = on; }

namespace {
bool BoolOf(const dvar_t *dvar) {
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled;
  if (dvar->type == DVAR_TYPE_STRING) return atoi(dvar->current.string) != 0;
  return atoi(Dvar_DisplayableValue(dvar)) != 0;
}

float FloatOf(const dvar_t *dvar) {
  if (dvar->type == DVAR_TYPE_FLOAT) return dvar->current.value;
  if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM) return static_cast<float>(dvar->current.integer);
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled ? 1.0f : 0.0f;
  return static_cast<float>(atof(Dvar_DisplayableValue(dvar)));
}
}  // namespace

bool Dvar_GetBoolByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && BoolOf(dvar);
}

// One lookup each: the lights read theirs every frame.
bool Dvar_GetBoolByNameOr(const char *name, bool fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? BoolOf(dvar) : fallback;
}

float Dvar_GetFloatByNameOr(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? FloatOf(dvar) : fallback;
}

int Dvar_GetIntByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return 0;
  if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM) return dvar->current.integer;
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled;
  // A float dvar's domain may reach far past the int's range (and a default may be no number).
  if (dvar->type == DVAR_TYPE_FLOAT) return TruncToIntClamped(dvar->current.value);
  return atoi(Dvar_DisplayableValue(dvar));
}

float Dvar_GetFloatByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? FloatOf(dvar) : 0.0f;
}

const char *Dvar_GetStringByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  // A string's text, an enum's choice; other types give their text form.
  return dvar ? Dvar_DisplayableValue(dvar) : "";
}

const char *Dvar_GetVariantStringByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? Dvar_DisplayableValue(dvar) : "";
}

void Dvar_GetColor(const dvar_t *dvar, float *color) {
  uint8_t bytes[4];
  if (dvar->type == DVAR_TYPE_COLOR) memcpy(bytes, dvar->current.color, 4);
  else Dvar_StringToColor(Dvar_DisplayableValue(dvar), bytes);
  for (int i = 0; i < 4; ++i) color[i] = bytes[i] * (1.0f / 255.0f);
}

void Dvar_GetColorByName(const char *name, float *color) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) {
    color[0] = color[1] = color[2] = color[3] = 1.0f;
    return;
  }
  Dvar_GetColor(dvar, color);
}

const char *Dvar_DisplayableValue(const dvar_t *dvar) { return Dvar_ValueToString(dvar, dvar->current); }
const char *Dvar_DisplayableLatchedValue(const dvar_t *dvar) { return Dvar_ValueToString(dvar, dvar->latched); }
const char *Dvar_DisplayableResetValue(const dvar_t *dvar) { return Dvar_ValueToString(dvar, dvar->reset); }

void Dvar_ClearModified(const dvar_t *dvar) { Mutable(dvar)->modified = 0; }

void Dvar_MarkSecret(const dvar_t *dvar) { Mutable(dvar)->secret = 1; }
bool Dvar_IsSecret(const dvar_t *dvar) { return dvar && dvar->secret; }
bool Dvar_IsSecretName(const char *name) { return name && IsSecretName(name); }

const char *Dvar_SafeText(const dvar_t *dvar, const char *text) {
  if (!Dvar_IsSecret(dvar) || !text || !text[0]) return text;
  return "<set>";
}

void Dvar_Sort() {
  Sys_LockWrite(&dvarLock);
  std::sort(sortedDvars, sortedDvars + dvarCount,
            [](const dvar_t *a, const dvar_t *b) { return I_stricmp(a->name, b->name) < 0; });
  dvarsSorted = true;
  Sys_UnlockWrite(&dvarLock);
}

void Dvar_ForEach(void (*callback)(const dvar_t *dvar, void *context), void *context) {
  if (!dvarsSorted) Dvar_Sort();
  const int count = dvarCount;
  for (int i = 0; i < count; ++i) callback(sortedDvars[i], context);
}

void Dvar_ForEachName(void (*callback)(const char *name)) {
  if (!dvarsSorted) Dvar_Sort();
  const int count = dvarCount;
  for (int i = 0; i < count; ++i) callback(sortedDvars[i]->name);
}

namespace {
// Whole-registry walks in creation order. The pool never moves and only grows, so the walk takes
// the count under the read side and then runs without holding it: a set may print, and printing
// may look dvars up.
int CountUnderReadLock() {
  Sys_LockRead(&dvarLock);
  const int count = dvarCount;
  Sys_UnlockRead(&dvarLock);
  return count;
}
}  // namespace

void Dvar_ResetCheatDvars() {
  const int count = CountUnderReadLock();
  for (int i = 0; i < count; ++i)
    if (dvarPool[i].flags & DVAR_CHEAT) Dvar_SetVariant(&dvarPool[i], dvarPool[i].reset, DVAR_SOURCE_INTERNAL);
}

void Dvar_ResetFlaggedDvars() {
  const int count = CountUnderReadLock();
  for (int i = 0; i < count; ++i)
    if (dvarPool[i].flags) Dvar_SetVariant(&dvarPool[i], dvarPool[i].reset, DVAR_SOURCE_EXTERNAL);
}

bool Dvar_AnyLatchedValues() {
  const int count = CountUnderReadLock();
  for (int i = 0; i < count; ++i)
    if (!Dvar_ValuesEqual(dvarPool[i].type, dvarPool[i].latched, dvarPool[i].current)) return true;
  return false;
}

void Dvar_ClearScriptServerInfoFlags() {
  const int count = CountUnderReadLock();
  for (int i = 0; i < count; ++i) dvarPool[i].flags &= ~DVAR_SCRIPTINFO;
}

void Dvar_RestoreSavedValues() {
  if (!sv_restoreDvars || !sv_restoreDvars->current.enabled) return;
  for (dvar_t *head : dvarHashTable) {
    for (dvar_t *dvar = head; dvar; dvar = dvar->hashNext) {
      if (!dvar->hasSavedValue) continue;
      dvar->hasSavedValue = 0;
      Dvar_SetVariant(dvar, dvar->savedValue, DVAR_SOURCE_INTERNAL);
      ReleaseValue(dvar->type, dvar->savedValue);
    }
  }
}

void Dvar_UpdateResetValue(dvar_t *dvar, dvar_value_t value) { AssignValue(dvar->type, dvar->reset, value); }

void Dvar_UpdateEnumDomain(dvar_t *dvar, const char **strings) {
  int count = 0;
  while (strings && strings[count]) ++count;
  dvar->domain.enumeration.stringCount = count;
  dvar->domain.enumeration.strings = strings;
  const dvar_value_t value = Dvar_ClampValueToDomain(dvar->type, dvar->current, dvar->reset, dvar->domain);
  dvar->current = value;
  dvar->latched = value;
}

void Dvar_FreeRetiredStrings() { DvarString_FreeRetired(); }
