// Info strings: "\key\value" pairs in which clients and servers exchange settings, and the field
// loader of definition files built on them.
#include <cstdlib>
#include <cstring>

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/q_math.h"
#include "universal/q_shared.h"

// Reads and edits settings held as text in a caller's buffer, and copies them into structures. A
// lookup scans the pairs from the start, while a change removes the old pair and appends the new
// one at the end, so order is not preserved. The field loader looks up each field by name and
// writes the converted value at its offset; asset fields go through the hooks held here, which may
// be null and then leave the field as it was.
info_asset_hooks_t info_assetHooks;

namespace {
// Reads one backslash-free run at s into out (at most outSize - 1 characters); returns the length
// of the whole run, so the caller can tell a cut.
int ReadRun(const char *&s, char *out, int outSize) {
  int len = 0;
  while (*s && *s != '\\') {
    if (len < outSize - 1) out[len] = *s;
    ++len;
    ++s;
  }
  out[len < outSize - 1 ? len : outSize - 1] = 0;
  return len;
}

// Length of a run without copying it.
const char *SkipRun(const char *s) {
  while (*s && *s != '\\') ++s;
  return s;
}
}  // namespace

// A result stays valid until the second following call on the same thread, so two lookups can be
// used side by side but a third overwrites the first. A missing key and an empty value both give
// an empty string.
const char *Info_ValueForKey(const char *s, const char *key) {
  // Each thread has its own pair, so a result is never overwritten by another thread.
  static thread_local char values[2][BIG_INFO_STRING];
  static thread_local int which;
  if (!s || !key) return "";
  char *value = values[which];
  which ^= 1;
  const size_t keyLen = strlen(key);
  if (keyLen >= BIG_INFO_STRING)
    Com_Error(ERR_DROP,
              "\x15"
              "Info_ValueForKey: oversize key %d",
              static_cast<int>(keyLen));
  while (*s) {
    // The leading backslash is optional, so a string that starts directly with a key is read the
    // same way.
    if (*s == '\\') ++s;
    const char *keyStart = s;
    s = SkipRun(s);
    const size_t thisKeyLen = static_cast<size_t>(s - keyStart);
    // A last key without a backslash after it has no value and ends the search.
    if (!*s) return "";
    ++s;
    const char *valueStart = s;
    s = SkipRun(s);
    const size_t valueLen = static_cast<size_t>(s - valueStart);
    // Checked for each pair passed on the way, not just the wanted one. The strict bound also
    // leaves room for the terminator in the value buffer.
    if (thisKeyLen >= BIG_INFO_STRING || valueLen >= BIG_INFO_STRING)
      Com_Error(ERR_DROP,
                "\x15"
                "Info_ValueForKey: oversize key %d",
                static_cast<int>(thisKeyLen > valueLen ? thisKeyLen : valueLen));
    if (thisKeyLen == keyLen && !I_strnicmp(keyStart, key, static_cast<int>(keyLen))) {
      memcpy(value, valueStart, valueLen);
      value[valueLen] = 0;
      return value;
    }
  }
  return "";
}

// Call repeatedly until key comes back empty. From "\a\1\b\2" the first call yields "a" and "1"
// and leaves *head at "\b\2". Runs too long for their buffers are cut, but still skipped whole.
void Info_NextPair(const char **head, char *key, int keySize, char *value, int valueSize) {
  const char *s = *head;
  key[0] = 0;
  value[0] = 0;
  if (!s || !*s) return;
  if (*s == '\\') ++s;
  ReadRun(s, key, keySize);
  if (*s == '\\') ++s;
  ReadRun(s, value, valueSize);
  *head = s;
}

namespace {
void RemoveKey(char *s, const char *key, size_t limit, const char *oversizeText) {
  if (strlen(s) >= limit) Com_Error(ERR_DROP, "%s", oversizeText);
  // Backslashes separate the runs, so no stored key can contain one.
  if (strchr(key, '\\')) return;
  const size_t keyLen = strlen(key);
  char *p = s;
  while (*p) {
    char *start = p;
    if (*p == '\\') ++p;
    const char *keyStart = p;
    p = const_cast<char *>(SkipRun(p));
    const size_t thisKeyLen = static_cast<size_t>(p - keyStart);
    if (!*p) return;
    ++p;
    p = const_cast<char *>(SkipRun(p));
    // Matches case exactly, unlike Info_ValueForKey, and removes only the first match.
    if (thisKeyLen == keyLen && !memcmp(keyStart, key, keyLen)) {
      // The cut runs from the pair's own backslash to the next one, so removing "a" from
      // "\a\1\b\2" leaves "\b\2". The regions overlap, hence memmove, and the terminator moves
      // along.
      memmove(start, p, strlen(p) + 1);
      return;
    }
  }
}

// Problems found here are printed, not raised as errors. The buffer behind s must hold at least
// limit bytes, and limit may not exceed BIG_INFO_STRING, the size of the local buffers.
void SetValueForKey(char *s, const char *key, const char *value, int limit, bool big) {
  const char *const oversize = big ? "\x15"
                                     "Info_SetValueForKey_Big: oversize infostring"
                                   : "\x15"
                                     "Info_SetValueForKey: oversize infostring";
  if (strlen(s) >= static_cast<size_t>(limit)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "%s", oversize);
    return;
  }
  char cleaned[BIG_INFO_STRING];
  int len = 0;
  for (int i = 0; value[i] && i < limit - 1; ++i) {
    const char c = value[i];
    // Characters that would break the format are dropped from the value, so a;b becomes ab,
    // whereas a key containing one is refused altogether.
    if (c != '\\' && c != ';' && c != '"') cleaned[len++] = c;
  }
  cleaned[len] = 0;
  if (strchr(key, '\\')) {
    Com_Printf(CON_CHANNEL_SYSTEM,
               "\x15"
               "Can't use keys with a \\\nkey: '%s'\nvalue: '%s'",
               key, cleaned);
    return;
  }
  if (strchr(key, ';')) {
    Com_Printf(CON_CHANNEL_SYSTEM,
               "\x15"
               "Can't use keys with a semicolon\nkey: '%s'\nvalue: '%s'",
               key, cleaned);
    return;
  }
  if (strchr(key, '"')) {
    Com_Printf(CON_CHANNEL_SYSTEM,
               "\x15"
               "Can't use keys with a \"\nkey: '%s'\nvalue: '%s'",
               key, cleaned);
    return;
  }
  // The key checks come first, so a refused key leaves the string untouched. From here on the old
  // pair is gone, even if the new one turns out not to fit.
  if (big) Info_RemoveKey_Big(s, key);
  else Info_RemoveKey(s, key);
  // Setting an empty value, or one that is empty after cleaning, therefore just deletes the key.
  if (!cleaned[0]) return;
  char pair[BIG_INFO_STRING];
  if (Com_sprintf(pair, static_cast<size_t>(limit), "\\%s\\%s", key, cleaned) < 0) {
    Com_Printf(CON_CHANNEL_SYSTEM, "\x15"
                                   "Info buffer length exceeded, not including key/value pair in response\n");
    return;
  }
  const size_t have = strlen(s);
  const size_t add = strlen(pair);
  // Equality is refused to keep a byte for the terminator: with a limit of 1024 and 1000
  // characters present, a pair of 23 fits and one of 24 does not.
  if (have + add >= static_cast<size_t>(limit)) {
    Com_Printf(CON_CHANNEL_SYSTEM,
               big ? "\x15"
                     "Big info string length exceeded\nkey: '%s'\nvalue: '%s'\nInfo string:\n%s\n"
                   : "\x15"
                     "Info string length exceeded\nkey: '%s'\nvalue: '%s'\nInfo string:\n%s\n",
               key, cleaned, s);
    return;
  }
  memcpy(s + have, pair, add + 1);
}
}  // namespace

void Info_RemoveKey(char *s, const char *key) {
  RemoveKey(s, key, MAX_INFO_STRING,
            "\x15"
            "Info_RemoveKey: oversize infostring");
}

void Info_RemoveKey_Big(char *s, const char *key) {
  RemoveKey(s, key, BIG_INFO_STRING,
            "\x15"
            "Info_RemoveKey_Big: oversize infostring");
}

// Looks for quotes and semicolons only; the pair structure is not checked.
bool Info_Validate(const char *s) { return !strchr(s, '"') && !strchr(s, ';'); }

void Info_SetValueForKey(char *s, const char *key, const char *value) {
  SetValueForKey(s, key, value, MAX_INFO_STRING, false);
}

void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
  SetValueForKey(s, key, value, BIG_INFO_STRING, true);
}

// Fields whose key is missing or empty keep their contents, so the caller sets defaults
// beforehand. A model that fails to register makes the result false but loading goes on, while a
// failing typeHandler stops at once and leaves the later fields unread.
bool Info_ParseFields(void *target, const info_field_t *fields, int count, const char *info, int typeLimit,
                      bool (*typeHandler)(void *target, const char *value, int type, int offset),
                      void (*stringHook)(void *field, const char *value)) {
  auto *base = static_cast<uint8_t *>(target);
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const info_field_t &field = fields[i];
    const char *value = Info_ValueForKey(info, field.name);
    if (!value[0]) continue;
    void *where = base + field.offset;
    switch (field.type) {
      case IFT_STRING_HOOK:
        if (stringHook) stringHook(where, value);
        break;
      case IFT_STRING_1024:
        I_strncpyz(static_cast<char *>(where), value, 1024);
        break;
      case IFT_STRING_64:
        I_strncpyz(static_cast<char *>(where), value, 64);
        break;
      case IFT_STRING_256:
        I_strncpyz(static_cast<char *>(where), value, 256);
        break;
      case IFT_INT: {
        const int v = atoi(value);
        memcpy(where, &v, sizeof(v));
        break;
      }
      // Stored as a full int of 0 or 1, so the target member must be int-sized, not a C++ bool.
      case IFT_BOOL: {
        const int v = atoi(value) != 0;
        memcpy(where, &v, sizeof(v));
        break;
      }
      case IFT_FLOAT: {
        const float v = static_cast<float>(atof(value));
        memcpy(where, &v, sizeof(v));
        break;
      }
      case IFT_MILLISECONDS: {
        // Held at the int's ends: a file's seconds may pass the range in ms, or be no number.
        const int v = TruncToIntClamped(static_cast<float>(atof(value)) * 1000.0f);
        memcpy(where, &v, sizeof(v));
        break;
      }
      // On a dedicated server effects and materials are skipped and the field is not written;
      // models are registered there too.
      case IFT_FX:
        if (!Dvar_GetIntByName("dedicated") && info_assetHooks.registerFx) {
          void *handle = info_assetHooks.registerFx(value);
          memcpy(where, &handle, sizeof(handle));
        }
        break;
      case IFT_MODEL:
        if (info_assetHooks.registerModel) {
          char name[BIG_INFO_STRING];
          // The value lies in one of the two rotating lookup buffers; the copy stays intact even
          // if the hook does lookups of its own.
          I_strncpyz(name, value, sizeof(name));
          void *handle = info_assetHooks.registerModel(name);
          memcpy(where, &handle, sizeof(handle));
          if (!handle) ok = false;
        }
        break;
      case IFT_MATERIAL:
        if (!Dvar_GetIntByName("dedicated") && info_assetHooks.registerMaterial) {
          void *handle = info_assetHooks.registerMaterial(value, 0);
          memcpy(where, &handle, sizeof(handle));
        }
        break;
      case IFT_SOUND_ALIAS_LIST: {
        const dvar_t *connectPaths = Dvar_FindVar("g_connectpaths");
        // The lookup needs g_connectpaths to exist and be zero; otherwise the field stays as it
        // was.
        if (connectPaths && !Dvar_GetIntByName("g_connectpaths") && info_assetHooks.findSoundAliasList) {
          void *handle = info_assetHooks.findSoundAliasList(value);
          memcpy(where, &handle, sizeof(handle));
        }
        break;
      }
      default:
        // Loader-specific types run from IFT_LOADER_FIRST up to, but not including, typeLimit. A
        // typeLimit of 0 turns them off, and any such type is then an error.
        if (typeLimit > 0 && field.type >= IFT_LOADER_FIRST && field.type < typeLimit && typeHandler) {
          if (!typeHandler(target, value, field.type, field.offset)) return false;
        } else {
          Com_Error(ERR_DROP,
                    "\x15"
                    "Bad field type %i\n",
                    field.type);
        }
        break;
    }
  }
  return ok;
}
