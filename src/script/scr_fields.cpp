// Field lists: the typed map-entity keys that become script fields, declared in the key files of
// the editor folder. Records: key (lower case, zero-terminated), canonical number (16 bits LE),
// type (8 bits); a zero byte where the next key would start ends the list.
#include <cstring>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "script/scr_load.h"
#include "script/scr_local.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

std::vector<uint8_t> g_fieldList[SCRIPT_INSTANCE_MAX] = {{0}, {0}};

bool UseFastFile() { return Dvar_GetBoolByName("useFastFile"); }

std::string ReadFieldFile(const char *fileName) {
  std::string text;
  const bool found = UseFastFile() ? Scr_ReadRawText(fileName, &text) : Scr_ReadLooseText(fileName, &text);
  if (!found)
    Com_Error(ERR_DROP,
              "\x15"
              "cannot find '%s'",
              fileName);
  return text;
}

// Ends the parse session on every way out, the drop errors included.
struct ParseSession {
  explicit ParseSession(const char *name) { Com_BeginParseSession(name); }
  ~ParseSession() { Com_EndParseSession(); }
};

// The list without its final zero byte, ready for appending.
void StartAppend(scr_instance_t inst) {
  std::vector<uint8_t> &list = g_fieldList[inst];
  if (!list.empty() && list.back() == 0) list.pop_back();
}

void FinishList(scr_instance_t inst) { g_fieldList[inst].push_back(0); }

}  // namespace

unsigned int Scr_FindField(scr_instance_t inst, const char *key, int *type) {
  const std::vector<uint8_t> &list = g_fieldList[inst];
  size_t at = 0;
  while (at < list.size() && list[at]) {
    const char *name = reinterpret_cast<const char *>(&list[at]);
    const size_t length = strnlen(name, list.size() - at);
    const size_t record = at + length + 1;
    if (record + 3 > list.size()) break;
    if (!I_stricmp(name, key)) {
      *type = list[record + 2];
      return list[record] | (list[record + 1] << 8);
    }
    at = record + 3;
  }
  return 0;
}

void Scr_AddFields(scr_instance_t inst, const char *fileName) {
  const std::string text = ReadFieldFile(fileName);
  ParseSession session("Scr_AddFields");
  const char *cursor = text.c_str();
  StartAppend(inst);
  // A drop error keeps the records appended before it: the list stays terminated.
  struct Terminator {
    scr_instance_t inst;
    ~Terminator() { FinishList(inst); }
  } terminator{inst};
  for (;;) {
    const char *token = Com_Parse(&cursor);
    if (!cursor || !token[0]) break;
    int type = 0;
    if (!strcmp(token, "float")) type = SCR_TYPE_FLOAT;
    else if (!strcmp(token, "int")) type = SCR_TYPE_INT;
    else if (!strcmp(token, "string")) type = SCR_TYPE_STRING;
    else if (!strcmp(token, "vector")) type = SCR_TYPE_VECTOR;
    else
      Com_Error(ERR_DROP,
                "\x15"
                "unknown type '%s' in '%s'",
                token, fileName);
    token = Com_Parse(&cursor);
    if (!cursor || !token[0])
      Com_Error(ERR_DROP,
                "\x15"
                "missing field name in '%s'",
                fileName);
    char key[1024];
    I_strncpyz(key, token, sizeof(key));
    I_strlwr(key);
    const size_t n = strlen(key);
    const unsigned int canonical = Scr_CanonicalNameOfText(key, inst);
    int existing;
    if (Scr_FindField(inst, key, &existing))
      Com_Error(ERR_DROP,
                "\x15"
                "duplicate key '%s' in '%s'",
                key, fileName);
    std::vector<uint8_t> &list = g_fieldList[inst];
    list.insert(list.end(), key, key + n + 1);
    list.push_back(static_cast<uint8_t>(canonical & 0xff));
    list.push_back(static_cast<uint8_t>(canonical >> 8));
    list.push_back(static_cast<uint8_t>(type));
  }
}

void Scr_LoadFieldFile(scr_instance_t inst, const char *folder, const char *extension) {
  g_fieldList[inst].assign(1, 0);
  char name[256];
  snprintf(name, sizeof(name), "%s/%s.%s", folder, inst == SCRIPTINSTANCE_SERVER ? "keys" : "clientkeys", extension);
  Scr_AddFields(inst, name);
}

void Scr_LoadFieldFolder(scr_instance_t inst, const char *folder, const char *extension) {
  g_fieldList[inst].assign(1, 0);
  int count = 0;
  const char **files = FS_ListFiles(folder, extension, false, &count);
  // The list is released however the reading ends.
  struct ListGuard {
    const char **files;
    ~ListGuard() {
      if (files) FS_FreeFileList(files);
    }
  } guard{files};
  for (int i = 0; i < count; i++) {
    const char *file = files[i];
    const bool client = !strncmp(file, "client", 6);
    if (inst == SCRIPTINSTANCE_SERVER ? client : !(client && strlen(file) > 6)) continue;
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", folder, file);
    Scr_AddFields(inst, path);
  }
}
