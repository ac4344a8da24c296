#pragma once
// String, info-string and path utilities shared by every subsystem. All of them work on
// NUL-terminated 8-bit text; "ASCII case" folds only 'A'-'Z' and 'a'-'z'.
#include "universal/com_types.h"

constexpr int MAX_STRING_CHARS = 1024;
constexpr int MAX_INFO_STRING = 1024;
constexpr int BIG_INFO_STRING = 8192;
constexpr int MAX_QPATH = 64;

// Formats into the next of the calling thread's 16 buffers of 1024 bytes; a result that does not
// fit is a drop error.
const char *va(const char *fmt, ...) VK_PRINTF(1, 2);

// Case-insensitive compare of at most n bytes (n = 0x7fffffff compares whole strings): -1, 0 or 1.
int I_strnicmp(const char *s0, const char *s1, int n);
int I_stricmp(const char *s0, const char *s1);
// Case-sensitive compares of signed bytes: -1, 0 or 1.
int I_strncmp(const char *s0, const char *s1, int n);
int I_strcmp(const char *s0, const char *s1);
// First place where needle matches without regard to case; null for an empty haystack.
const char *I_stristr(const char *haystack, const char *needle);
char *I_strlwr(char *s);
char *I_strupr(char *s);
// Removes colour codes and characters outside ' '..'~' until a pass removes no colour code.
char *I_CleanString(char *s);
// Length without colour codes.
int I_DrawStrlen(const char *s);
bool Com_IsWordChar(int c);
// The colour a '^' code selects: its digit 0-9, or 7 for any other character.
int ColorIndex(int c);
inline bool I_IsColorString(const char *p) { return p && p[0] == '^' && p[1] >= '0' && p[1] <= '9'; }

// Bounded copy: at most size - 1 characters, always terminated.
void I_strncpyz(char *dest, const char *src, int destsize);
// Bounded append; a destination already full is a fatal error.
void I_strncat(char *dest, int size, const char *src);
// Bounded format, always terminated; returns the formatter's result.
int Com_sprintf(char *dest, size_t size, const char *fmt, ...) VK_PRINTF(3, 4);
// Appends at *position and advances it; -1 when the buffer is already full.
int Com_sprintfPos(char *dest, int size, int *position, const char *fmt, ...) VK_PRINTF(4, 5);

// Paths.
const char *Com_GetExtension(const char *path);
void Com_DefaultCfgExtension(char *path, int size);
// "images/<name>.vki" into a 64-byte buffer; too long is a drop error.
void Com_BuildImagePath(const char *name, char *out);
bool Com_FilterPath(const char *filter, const char *path);

// Wildcards: the console's prefix filter and the whole-text pattern compare.
bool Com_Filter(const char *filter, const char *name);
int Com_WildcardCompare(const char *pattern, const char *text);

int Com_HashString(const char *s, int n);

// Reads up to three floats separated by blanks in the "C" locale, as "%f %f %f" does; the ones
// missing keep their value.
void Com_ParseVec3(const char *text, float *out);

// Local broken-down time as nine ints.
struct qtime_t {
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
int Com_RealTime(qtime_t *out);

void Com_Memset32(void *dest, int value, int count);
void Com_Memset(void *dest, int value, int size);

// Byte-order conversion hooks, filled by Com_InitByteOrder for the host.
extern int16_t (*BigShort)(int16_t);
extern int16_t (*LittleShort)(int16_t);
extern int32_t (*BigLong)(int32_t);
extern int32_t (*LittleLong)(int32_t);
extern int64_t (*LittleLong64)(int64_t);
extern float (*LittleFloat)(const float *);
extern uint32_t (*LittleFloatBits)(const float *);
void Com_InitByteOrder();

// Info strings: "\key\value" pairs; normal ones hold at most 1023 characters, big ones 8191.
// The value comes from one of the calling thread's two buffers, so two results may be held at once.
const char *Info_ValueForKey(const char *s, const char *key);
// Reads the next pair into bounded buffers and advances the cursor; both empty at the end.
void Info_NextPair(const char **head, char *key, int keySize, char *value, int valueSize);
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
bool Info_Validate(const char *s);
// s must be a buffer of MAX_INFO_STRING (big: BIG_INFO_STRING) bytes.
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);

enum info_field_type_t : int {
  IFT_STRING_HOOK = 0,
  IFT_STRING_1024 = 1,
  IFT_STRING_64 = 2,
  IFT_STRING_256 = 3,
  IFT_INT = 4,
  IFT_BOOL = 5,
  IFT_FLOAT = 6,
  IFT_MILLISECONDS = 7,
  IFT_FX = 8,
  IFT_MODEL = 9,
  IFT_MATERIAL = 10,
  IFT_SOUND_ALIAS_LIST = 11,
  IFT_LOADER_FIRST = 12,
};

struct info_field_t {
  const char *name;
  int offset;
  int type;
};

// Registration of the asset kinds a definition file names; the owning subsystems install these
// hooks when they start, a missing hook leaves the field untouched.
struct info_asset_hooks_t {
  void *(*registerFx)(const char *name);
  void *(*registerModel)(const char *name);
  void *(*registerMaterial)(const char *name, int imageTrack);
  void *(*findSoundAliasList)(const char *name);
};
extern info_asset_hooks_t info_assetHooks;

bool Info_ParseFields(void *target, const info_field_t *fields, int count, const char *info, int typeLimit,
                      bool (*typeHandler)(void *target, const char *value, int type, int offset),
                      void (*stringHook)(void *field, const char *value));

// The file-name hash of the file system and the hunk's file data: case and slashes folded, up to the
// first dot; hashSize is a power of two.
int FS_HashFileName(const char *name, int hashSize);
