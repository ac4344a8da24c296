#pragma once
// Dvars: the named, typed console variables through which every subsystem is configured.
#include "universal/com_types.h"

enum dvar_type_t : uint8_t {
  DVAR_TYPE_BOOL = 0,
  DVAR_TYPE_FLOAT = 1,
  DVAR_TYPE_FLOAT_2 = 2,
  DVAR_TYPE_FLOAT_3 = 3,
  DVAR_TYPE_FLOAT_4 = 4,
  DVAR_TYPE_INT = 5,
  DVAR_TYPE_ENUM = 6,
  DVAR_TYPE_STRING = 7,
  DVAR_TYPE_COLOR = 8,
  DVAR_TYPE_COUNT = 9,
};

enum dvar_flags_t : uint16_t {
  DVAR_NOFLAG = 0,
  DVAR_ARCHIVE = 0x1,
  DVAR_USERINFO = 0x2,
  DVAR_SERVERINFO = 0x4,
  DVAR_SYSTEMINFO = 0x8,
  DVAR_INIT = 0x10,  // write-protected
  DVAR_LATCH = 0x20,
  DVAR_ROM = 0x40,  // read-only
  DVAR_CHEAT = 0x80,
  DVAR_CONFIG = 0x100,  // mirrored into the server's configuration values (set by script)
  DVAR_GROUP_200 = 0x200,
  DVAR_SCRIPTINFO = 0x400,  // server info set by script
  DVAR_GROUP_1000 = 0x1000,
  DVAR_GROUP_2000 = 0x2000,
  DVAR_EXTERNAL = 0x4000,
  DVAR_AUTOEXEC = 0x8000,  // default taken from the configuration
};

enum dvar_set_source_t : int {
  DVAR_SOURCE_INTERNAL = 0,
  DVAR_SOURCE_EXTERNAL = 1,
  DVAR_SOURCE_SCRIPT = 2,
};

// The 16-byte value union.
union dvar_value_t {
  bool enabled;
  int integer;
  unsigned int unsignedInt;
  float value;
  float vector[4];
  const char *string;
  uint8_t color[4];
};

union dvar_limits_t {
  struct {
    int stringCount;
    const char **strings;
  } enumeration;
  struct {
    int min;
    int max;
  } integer;
  struct {
    float min;
    float max;
  } value, vector;
};

struct dvar_t {
  const char *name;
  const char *description;
  uint16_t flags;
  dvar_type_t type;
  uint8_t modified;
  uint8_t hasSavedValue;
  dvar_value_t current;
  dvar_value_t latched;
  dvar_value_t reset;
  dvar_value_t savedValue;
  dvar_limits_t domain;
  dvar_t *hashNext;
};

extern uint32_t dvar_modifiedFlags;

void Dvar_Init();
void Dvar_Shutdown();
dvar_t *Dvar_FindVar(const char *name);

const dvar_t *Dvar_RegisterBool(const char *name, bool value, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterInt(const char *name, int value, int min, int max, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterFloat(const char *name, float value, float min, float max, uint16_t flags,
                                 const char *description);
const dvar_t *Dvar_RegisterVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                                const char *description);
const dvar_t *Dvar_RegisterVec4(const char *name, float x, float y, float z, float w, uint16_t flags,
                                const char *description);
const dvar_t *Dvar_RegisterEnum(const char *name, const char **valueList, int defaultIndex, uint16_t flags,
                                const char *description);
const dvar_t *Dvar_RegisterString(const char *name, const char *value, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterColor(const char *name, float r, float g, float b, float a, uint16_t flags,
                                 const char *description);

void Dvar_SetBool(const dvar_t *dvar, bool value);
void Dvar_SetInt(const dvar_t *dvar, int value);
void Dvar_SetFloat(const dvar_t *dvar, float value);
void Dvar_SetString(const dvar_t *dvar, const char *value);
void Dvar_SetFromStringFromSource(const dvar_t *dvar, const char *string, dvar_set_source_t source);

void Dvar_SetBoolByName(const char *name, bool value);
void Dvar_SetIntByName(const char *name, int value);
void Dvar_SetFloatByName(const char *name, float value);
void Dvar_SetStringByName(const char *name, const char *value);

bool Dvar_GetBoolByName(const char *name);
int Dvar_GetIntByName(const char *name);
float Dvar_GetFloatByName(const char *name);
const char *Dvar_GetStringByName(const char *name);
const char *Dvar_GetVariantStringByName(const char *name);
// The text form of a dvar's current value.
const char *Dvar_DisplayableValue(const dvar_t *dvar);
void Dvar_ClearModified(const dvar_t *dvar);

// Console commands of the registry and its text output.
void Dvar_AddCommands();
bool Dvar_Command();
void Dvar_SetCommand(const char *name, const char *value);
void Dvar_Set_f();
void Dvar_SetA_f();
void Dvar_Dump(int channel, const char *filter);
bool Dvar_AnyLatchedValues();

// Clears the mark of the dvar commands that defaults are being loaded.
void Dvar_ClearDefaultsLoading();
