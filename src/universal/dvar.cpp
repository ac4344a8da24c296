// Least form of the dvar registry: a fixed pool with a name hash, registration and setting
// without the protection rules and text forms, which arrive with the dvar work.
#include "universal/dvar.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "universal/com_error.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/q_shared.h"

uint32_t dvar_modifiedFlags;

namespace {
constexpr int DVAR_COUNT = 4096;
constexpr int DVAR_HASH_SIZE = 256;
dvar_t g_dvarPool[DVAR_COUNT];
int g_dvarCount;
dvar_t *g_dvarHash[DVAR_HASH_SIZE];

unsigned HashName(const char *name) {
  unsigned hash = 0;
  for (; *name; ++name) hash = hash * 31 + static_cast<unsigned char>(tolower(*name));
  return hash & (DVAR_HASH_SIZE - 1);
}

dvar_t *Register(const char *name, dvar_type_t type, uint16_t flags, const char *description, dvar_value_t value,
                 dvar_limits_t domain) {
  if (dvar_t *existing = Dvar_FindVar(name)) {
    if ((existing->flags & DVAR_EXTERNAL) && existing->type == DVAR_TYPE_STRING && type != DVAR_TYPE_STRING) {
      // Created by name before (the command line): take the registration's type, keep the text's value.
      const char *text = existing->current.string;
      existing->flags = static_cast<uint16_t>((existing->flags & ~DVAR_EXTERNAL) | flags);
      existing->description = description;
      existing->type = type;
      existing->domain = domain;
      existing->reset = value;
      Dvar_SetFromStringFromSource(existing, text, DVAR_SOURCE_INTERNAL);
      existing->modified = 0;
      return existing;
    }
    existing->flags |= flags;
    existing->description = description;
    return existing;
  }
  if (g_dvarCount >= DVAR_COUNT) Com_Error(ERR_FATAL, "Can't create dvar '%s': %i dvars already exist", name, DVAR_COUNT);
  dvar_t *dvar = &g_dvarPool[g_dvarCount++];
  dvar->name = name;
  dvar->description = description;
  dvar->flags = flags;
  dvar->type = type;
  if (type == DVAR_TYPE_STRING) value.string = strdup(value.string ? value.string : "");
  dvar->current = dvar->latched = dvar->reset = value;
  dvar->domain = domain;
  const unsigned bucket = HashName(name);
  dvar->hashNext = g_dvarHash[bucket];
  g_dvarHash[bucket] = dvar;
  return dvar;
}

void SetValue(const dvar_t *constDvar, dvar_value_t value) {
  dvar_t *dvar = const_cast<dvar_t *>(constDvar);
  if (dvar->type == DVAR_TYPE_STRING) value.string = strdup(value.string ? value.string : "");
  dvar->current = dvar->latched = value;
  dvar->modified = 1;
  dvar_modifiedFlags |= dvar->flags;
}
}  // namespace

void Dvar_Init() {}
void Dvar_Shutdown() {
  memset(g_dvarHash, 0, sizeof(g_dvarHash));
  g_dvarCount = 0;
}

dvar_t *Dvar_FindVar(const char *name) {
  for (dvar_t *dvar = g_dvarHash[HashName(name)]; dvar; dvar = dvar->hashNext)
    if (!strcasecmp(dvar->name, name)) return dvar;
  return nullptr;
}

const dvar_t *Dvar_RegisterBool(const char *name, bool value, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.enabled = value;
  return Register(name, DVAR_TYPE_BOOL, flags, description, v, dvar_limits_t{});
}

const dvar_t *Dvar_RegisterInt(const char *name, int value, int min, int max, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.integer = value;
  dvar_limits_t d{};
  d.integer.min = min;
  d.integer.max = max;
  return Register(name, DVAR_TYPE_INT, flags, description, v, d);
}

const dvar_t *Dvar_RegisterFloat(const char *name, float value, float min, float max, uint16_t flags,
                                 const char *description) {
  dvar_value_t v{};
  v.value = value;
  dvar_limits_t d{};
  d.value.min = min;
  d.value.max = max;
  return Register(name, DVAR_TYPE_FLOAT, flags, description, v, d);
}

const dvar_t *Dvar_RegisterVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  dvar_limits_t d{};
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
  dvar_limits_t d{};
  d.vector.min = 0.0f;
  d.vector.max = 1.0f;
  return Register(name, DVAR_TYPE_FLOAT_4, flags, description, v, d);
}

const dvar_t *Dvar_RegisterEnum(const char *name, const char **valueList, int defaultIndex, uint16_t flags,
                                const char *description) {
  dvar_value_t v{};
  v.integer = defaultIndex;
  dvar_limits_t d{};
  d.enumeration.strings = valueList;
  while (valueList[d.enumeration.stringCount]) ++d.enumeration.stringCount;
  return Register(name, DVAR_TYPE_ENUM, flags, description, v, d);
}

const dvar_t *Dvar_RegisterString(const char *name, const char *value, uint16_t flags, const char *description) {
  dvar_value_t v{};
  v.string = value;
  return Register(name, DVAR_TYPE_STRING, flags, description, v, dvar_limits_t{});
}

const dvar_t *Dvar_RegisterColor(const char *name, float r, float g, float b, float a, uint16_t flags,
                                 const char *description) {
  dvar_value_t v{};
  const float in[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) {
    const float c = in[i] < 0 ? 0 : in[i] > 1 ? 1 : in[i];
    v.color[i] = static_cast<uint8_t>(c * 255.0f + 0.001f + 0.5f);
  }
  return Register(name, DVAR_TYPE_COLOR, flags, description, v, dvar_limits_t{});
}

void Dvar_SetFromStringFromSource(const dvar_t *dvar, const char *string, dvar_set_source_t source) {
  (void)source;
  dvar_value_t v{};
  switch (dvar->type) {
    case DVAR_TYPE_BOOL: v.enabled = atoi(string) != 0; break;
    case DVAR_TYPE_INT: v.integer = atoi(string); break;
    case DVAR_TYPE_FLOAT: v.value = static_cast<float>(atof(string)); break;
    case DVAR_TYPE_ENUM:
      v.integer = atoi(string);
      for (int i = 0; i < dvar->domain.enumeration.stringCount; ++i)
        if (!strcasecmp(string, dvar->domain.enumeration.strings[i])) v.integer = i;
      break;
    case DVAR_TYPE_FLOAT_2:
    case DVAR_TYPE_FLOAT_3:
    case DVAR_TYPE_FLOAT_4:
      sscanf(string, "%g %g %g %g", &v.vector[0], &v.vector[1], &v.vector[2], &v.vector[3]);
      break;
    case DVAR_TYPE_COLOR: {
      float c[4] = {0, 0, 0, 1};
      sscanf(string, "%g %g %g %g", &c[0], &c[1], &c[2], &c[3]);
      for (int i = 0; i < 4; ++i) v.color[i] = static_cast<uint8_t>((c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i]) * 255.0f + 0.5f);
      break;
    }
    default: v.string = string; break;
  }
  SetValue(dvar, v);
}

void Dvar_SetBool(const dvar_t *dvar, bool value) {
  if (dvar->type != DVAR_TYPE_BOOL) return Dvar_SetFromStringFromSource(dvar, value ? "1" : "0", DVAR_SOURCE_INTERNAL);
  dvar_value_t v{};
  v.enabled = value;
  SetValue(dvar, v);
}

void Dvar_SetInt(const dvar_t *dvar, int value) {
  if (dvar->type != DVAR_TYPE_INT && dvar->type != DVAR_TYPE_ENUM)
    return Dvar_SetFromStringFromSource(dvar, va("%i", value), DVAR_SOURCE_INTERNAL);
  dvar_value_t v{};
  v.integer = value;
  SetValue(dvar, v);
}

void Dvar_SetFloat(const dvar_t *dvar, float value) {
  if (dvar->type != DVAR_TYPE_FLOAT) return Dvar_SetFromStringFromSource(dvar, va("%g", value), DVAR_SOURCE_INTERNAL);
  dvar_value_t v{};
  v.value = value;
  SetValue(dvar, v);
}

void Dvar_SetString(const dvar_t *dvar, const char *value) {
  Dvar_SetFromStringFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
}

static const dvar_t *FindOrCreate(const char *name, const char *text) {
  if (const dvar_t *dvar = Dvar_FindVar(name)) return dvar;
  return Dvar_RegisterString(strdup(name), text, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_SetBoolByName(const char *name, bool value) { Dvar_SetBool(FindOrCreate(name, value ? "1" : "0"), value); }
void Dvar_SetIntByName(const char *name, int value) { Dvar_SetInt(FindOrCreate(name, va("%i", value)), value); }
void Dvar_SetFloatByName(const char *name, float value) { Dvar_SetFloat(FindOrCreate(name, va("%g", value)), value); }
void Dvar_SetStringByName(const char *name, const char *value) { Dvar_SetString(FindOrCreate(name, value), value); }

bool Dvar_GetBoolByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return false;
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled;
  if (dvar->type == DVAR_TYPE_STRING) return atoi(dvar->current.string) != 0;
  return dvar->current.integer != 0;
}

int Dvar_GetIntByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return 0;
  if (dvar->type == DVAR_TYPE_STRING) return atoi(dvar->current.string);
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled;
  if (dvar->type == DVAR_TYPE_FLOAT) return static_cast<int>(dvar->current.value);
  return dvar->current.integer;
}

float Dvar_GetFloatByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return 0.0f;
  if (dvar->type == DVAR_TYPE_STRING) return static_cast<float>(atof(dvar->current.string));
  if (dvar->type == DVAR_TYPE_FLOAT) return dvar->current.value;
  return static_cast<float>(Dvar_GetIntByName(name));
}

const char *Dvar_DisplayableValue(const dvar_t *dvar) {
  switch (dvar->type) {
    case DVAR_TYPE_BOOL: return dvar->current.enabled ? "1" : "0";
    case DVAR_TYPE_INT: return va("%i", dvar->current.integer);
    case DVAR_TYPE_FLOAT: return va("%g", dvar->current.value);
    case DVAR_TYPE_ENUM:
      return dvar->current.integer >= 0 && dvar->current.integer < dvar->domain.enumeration.stringCount
                 ? dvar->domain.enumeration.strings[dvar->current.integer]
                 : "";
    case DVAR_TYPE_STRING: return dvar->current.string;
    default: return "";
  }
}

const char *Dvar_GetStringByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return "";
  if (dvar->type == DVAR_TYPE_STRING || dvar->type == DVAR_TYPE_ENUM) return Dvar_DisplayableValue(dvar);
  return "";
}

const char *Dvar_GetVariantStringByName(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? Dvar_DisplayableValue(dvar) : "";
}

void Dvar_ClearModified(const dvar_t *dvar) { const_cast<dvar_t *>(dvar)->modified = 0; }

// Least console commands: set and seta, and the dump.
void Dvar_SetCommand(const char *name, const char *value) {
  if (const dvar_t *dvar = Dvar_FindVar(name))
    Dvar_SetFromStringFromSource(dvar, value, DVAR_SOURCE_EXTERNAL);
  else
    Dvar_RegisterString(strdup(name), value, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_Set_f() {
  if (Cmd_Argc() < 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: set <variable> <value>\n");
    return;
  }
  char combined[4096];
  Cmd_ArgsBuffer(2, combined, sizeof(combined));
  Dvar_SetCommand(Cmd_GetArg(1), combined);
}

void Dvar_SetA_f() {
  if (Cmd_Argc() < 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: seta <variable> <value>\n");
    return;
  }
  Dvar_Set_f();
  if (dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1))) dvar->flags |= DVAR_ARCHIVE;
}

void Dvar_AddCommands() {
  static cmd_function_s setCmd, setaCmd;
  Cmd_AddCommand("set", Dvar_Set_f, &setCmd);
  Cmd_AddCommand("seta", Dvar_SetA_f, &setaCmd);
}

bool Dvar_Command() {
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(0));
  if (!dvar) return false;
  if (Cmd_Argc() == 1)
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\"%s\" is: \"%s^7\"\n", dvar->name, Dvar_DisplayableValue(dvar));
  else
    Dvar_SetCommand(Cmd_GetArg(0), Cmd_GetArg(1));
  return true;
}

void Dvar_Dump(int channel, const char *filter) {
  (void)filter;
  for (int i = 0; i < g_dvarCount; ++i)
    Com_Printf(channel, "      %s \"%s\"\n", g_dvarPool[i].name, Dvar_DisplayableValue(&g_dvarPool[i]));
  Com_Printf(channel, "\n%i total dvars\n", g_dvarCount);
}

bool Dvar_AnyLatchedValues() {
  for (int i = 0; i < g_dvarCount; ++i)
    if (memcmp(&g_dvarPool[i].current, &g_dvarPool[i].latched, sizeof(dvar_value_t))) return true;
  return false;
}
