#pragma once
// Dvars: the named, typed console variables through which every subsystem is configured.
// A subsystem registers each dvar once and keeps the returned handle, valid for the life of the
// process; it reads the value straight from the record.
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
  // First, so that value-initialisation (dvar_value_t{}) clears all 16 bytes on every compiler:
  // some clear only the first member, which would leave a stale string pointer behind.
  uint64_t words[2];
  bool enabled;
  int integer;
  unsigned int unsignedInt;
  float value;
  float vector[4];
  const char *string;
  uint8_t color[4];
};

union dvar_domain_t {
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
typedef dvar_domain_t dvar_limits_t;

struct dvar_t {
  const char *name;
  const char *description;
  uint16_t flags;
  dvar_type_t type;
  uint8_t modified;
  uint8_t hasSavedValue;
  // Our own mark, kept outside the 16 flag bits: the value is a password or key and is never
  // logged, dumped or written to a configuration file in the clear.
  uint8_t secret;
  // Whether `name` is an interned copy (made for a dvar created by name) that the registry must
  // release, rather than the registering code's own string.
  uint8_t nameInterned;
  dvar_value_t current;
  dvar_value_t latched;
  dvar_value_t reset;
  dvar_value_t savedValue;
  dvar_domain_t domain;
  dvar_t *hashNext;
  // A 32-bit hash of the case-folded name, compared before the names on a lookup.
  uint32_t nameHash;
};

constexpr int DVAR_MAX_COUNT = 4096;
constexpr int DVAR_HASH_SIZE = 256;
constexpr int DVAR_ENUM_NOT_FOUND = -1337;
constexpr float DVAR_FLOAT_UNBOUNDED = 3.4028235e38f;

extern uint32_t dvar_modifiedFlags;
extern const dvar_t *sv_cheats;
extern const dvar_t *sv_restoreDvars;

// Registry.
void Dvar_Init();
void Dvar_Shutdown();
int Dvar_HashName(const char *name);
dvar_t *Dvar_FindVar(const char *name);
int Dvar_GetCount();

const dvar_t *Dvar_RegisterBool(const char *name, bool value, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterInt(const char *name, int value, int min, int max, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterFloat(const char *name, float value, float min, float max, uint16_t flags,
                                 const char *description);
const dvar_t *Dvar_RegisterVec2(const char *name, float x, float y, float min, float max, uint16_t flags,
                                const char *description);
const dvar_t *Dvar_RegisterVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                                const char *description);
// The domain of a vec4 is always 0 to 1.
const dvar_t *Dvar_RegisterVec4(const char *name, float x, float y, float z, float w, uint16_t flags,
                                const char *description);
// valueList is null-terminated; its strings must outlive the dvar.
const dvar_t *Dvar_RegisterEnum(const char *name, const char **valueList, int defaultIndex, uint16_t flags,
                                const char *description);
const dvar_t *Dvar_RegisterString(const char *name, const char *value, uint16_t flags, const char *description);
const dvar_t *Dvar_RegisterColor(const char *name, float r, float g, float b, float a, uint16_t flags,
                                 const char *description);
const dvar_t *Dvar_RegisterVariant(const char *name, dvar_type_t type, uint16_t flags, dvar_value_t value,
                                   dvar_domain_t domain, const char *description);

// Setting.
void Dvar_SetVariant(dvar_t *dvar, dvar_value_t value, dvar_set_source_t source);
void Dvar_SetBool(const dvar_t *dvar, bool value);
void Dvar_SetBoolFromSource(const dvar_t *dvar, bool value, dvar_set_source_t source);
void Dvar_SetInt(const dvar_t *dvar, int value);
void Dvar_SetIntFromSource(const dvar_t *dvar, int value, dvar_set_source_t source);
void Dvar_SetFloat(const dvar_t *dvar, float value);
void Dvar_SetFloatFromSource(const dvar_t *dvar, float value, dvar_set_source_t source);
void Dvar_SetVec3(const dvar_t *dvar, float x, float y, float z);
void Dvar_SetColor(const dvar_t *dvar, float r, float g, float b);
void Dvar_SetString(const dvar_t *dvar, const char *value);
void Dvar_SetFromStringFromSource(const dvar_t *dvar, const char *string, dvar_set_source_t source);

void Dvar_SetBoolByName(const char *name, bool value);
void Dvar_SetIntByName(const char *name, int value);
void Dvar_SetFloatByName(const char *name, float value);
void Dvar_SetStringByName(const char *name, const char *value);
void Dvar_SetFromStringByName(const char *name, const char *string);
const dvar_t *Dvar_SetFromStringByNameFromSource(const char *name, const char *string, dvar_set_source_t source);
// The console's set: source 1; creates an external string dvar for an unknown name.
void Dvar_SetCommand(const char *name, const char *value);
// The defaults switch: while on, Dvar_SetCommand also makes the value the dvar's default.
void Dvar_SetDefaultsMode(bool on);

// Reading.
bool Dvar_GetBoolByName(const char *name);
int Dvar_GetIntByName(const char *name);
float Dvar_GetFloatByName(const char *name);
// The same, or the fallback where no dvar of the name exists (a dedicated server and tests register
// few; a configuration's "set" of an unregistered name makes a string dvar, read by its text).
bool Dvar_GetBoolByNameOr(const char *name, bool fallback);
float Dvar_GetFloatByNameOr(const char *name, float fallback);
const char *Dvar_GetStringByName(const char *name);
const char *Dvar_GetVariantStringByName(const char *name);
void Dvar_GetColor(const dvar_t *dvar, float *color);
void Dvar_GetColorByName(const char *name, float *color);
// The text forms of a dvar's current, latched and reset values.
const char *Dvar_DisplayableValue(const dvar_t *dvar);
const char *Dvar_DisplayableLatchedValue(const dvar_t *dvar);
const char *Dvar_DisplayableResetValue(const dvar_t *dvar);
void Dvar_ClearModified(const dvar_t *dvar);

// Secrets (passwords, keys).
void Dvar_MarkSecret(const dvar_t *dvar);
bool Dvar_IsSecret(const dvar_t *dvar);
// The text a log, dump or query shows for a value: the value, or a mark that a secret is set.
const char *Dvar_SafeText(const dvar_t *dvar, const char *text);
// True for a name that is always a secret, whether or not its dvar exists yet.
bool Dvar_IsSecretName(const char *name);
// A console line as it may be echoed: the value a command gives a secret dvar (by its name as a
// command or through set, seta, sets, setu, toggle, togglep or setfromlocString) is replaced by
// the mark the query shows.
void Dvar_MaskSecretsInLine(const char *line, char *out, int outSize);

// Iteration and whole-registry operations.
void Dvar_Sort();
void Dvar_ForEach(void (*callback)(const dvar_t *dvar, void *context), void *context);
void Dvar_ForEachName(void (*callback)(const char *name));
void Dvar_ResetCheatDvars();
void Dvar_ResetFlaggedDvars();
bool Dvar_AnyLatchedValues();
void Dvar_ClearScriptServerInfoFlags();
void Dvar_RestoreSavedValues();
void Dvar_UpdateResetValue(dvar_t *dvar, dvar_value_t value);
void Dvar_UpdateEnumDomain(dvar_t *dvar, const char **strings);
// Frees string values no dvar holds any more. Other threads read string values without a lock,
// so a released string stays readable until this runs at a point where no other thread reads
// dvars (the frame loop calls it while the render and worker threads are idle).
void Dvar_FreeRetiredStrings();

// Values, domains and text forms.
const char *Dvar_ValueToString(const dvar_t *dvar, dvar_value_t value);
dvar_value_t Dvar_StringToValue(dvar_type_t type, const char *text, dvar_domain_t domain);
// Reads an integer as atoi does, but a number beyond 32 bits stops at the nearest limit and sets
// *overflowed (when given) instead of wrapping.
int Dvar_ParseInt(const char *text, bool *overflowed);
int Dvar_StringToEnum(const dvar_domain_t *domain, const char *text);
void Dvar_StringToColor(const char *text, uint8_t *color);
const char *Dvar_IndexStringToEnumString(const dvar_t *dvar, const char *text);
bool Dvar_ValueInDomain(dvar_type_t type, dvar_value_t value, dvar_domain_t domain);
dvar_value_t Dvar_ClampValueToDomain(dvar_type_t type, dvar_value_t value, dvar_value_t fallback, dvar_domain_t domain);
bool Dvar_ValuesEqual(dvar_type_t type, dvar_value_t a, dvar_value_t b);
// Writes the domain text into a buffer of 1024 bytes; lineCount (optional) gets the enum lines written.
const char *Dvar_DomainToString(dvar_type_t type, dvar_domain_t domain, char *buffer, int *lineCount);
void Dvar_PrintDomain(dvar_type_t type, dvar_domain_t domain);
bool Dvar_IsValidName(const char *name);

// Console commands and dvar text output.
void Dvar_AddCommands();
bool Dvar_Command();
void Dvar_GetCombinedString(int start, char *buffer);
void Dvar_Dump(int channel, const char *filter);
void Dvar_WriteSingleVariable(const dvar_t *dvar, void *fileHandle);
void Dvar_WriteSingleDefault(const dvar_t *dvar, void *fileHandle);
// A configuration line "<command> <name> <value>\n" with the value quoted so that it reads back
// as one token and can never start a second command; false when it does not fit.
bool Dvar_FormatConfigLine(const char *command, const char *name, const char *value, char *buffer, int size);
const char *Dvar_InfoString(int mask);
struct dvar_info_context_t {
  int mask;
  char *info;  // a BIG_INFO_STRING buffer
};
void Dvar_InfoStringSingleBig(const dvar_t *dvar, void *context);
struct dvar_config_context_t {
  int start;
  int max;
  int mask;
};
void Dvar_InfoConfigValueSingle(const dvar_t *dvar, void *context);
bool Dvar_WriteListToBuffer(const char **names, int count, char *buffer, int size);
bool Dvar_ReadListFromBuffer(const char **names, const uint8_t *optional, int count, const char *text,
                             const char *fileName);

void Dvar_Toggle_f();
void Dvar_TogglePrint_f();
void Dvar_Set_f();
void Dvar_SetA_f();
void Dvar_SetS_f();
void Dvar_SetU_f();
void Dvar_SetFromDvar_f();
void Dvar_SetFromLocalizedStr_f();
void Dvar_SetToTime_f();
void Dvar_Reset_f();
void Dvar_List_f();
void Dvar_Dump_f();
void Dvar_RegisterBool_f();
void Dvar_RegisterInt_f();
void Dvar_RegisterFloat_f();
