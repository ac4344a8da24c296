// Script loading and linking: a load pass compiles script files with their includes into the
// one program of the instance and links every function reference across the files.
#include <cstring>
#include <map>
#include <string>

#include "database/database_public.h"
#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_debugreport.h"
#include "script/scr_load.h"
#include "script/scr_local.h"
#include "script/scr_parsetree.h"
#include "universal/universal_public.h"

// ---------------------------------------------------------------- scanner input

namespace {
// The next character to hand out. It points straight into the prefix and then into the file text;
// neither is copied here, so both must outlive the reading.
const char *g_sourcePos = "";
const char *g_pendingSource = nullptr;
}  // namespace

// Restarts the reader: whatever was left of an earlier input is dropped. A null prefix counts as
// an empty one, and with a null text the input ends after the prefix.
void Scr_SetSourceInput(const char *prefix, const char *text) {
  g_sourcePos = prefix ? prefix : "";
  g_pendingSource = text;
}

// Copies at most n characters up to and including a newline and returns how many. No terminator is
// written, and 0 means the end of the input (or n of 0). With prefix "+" and text "a\nb", a large
// buffer gets "+a\n" (3), then "b" (1), then 0.
int Scr_ReadSourceLine(char *buf, int n) {
  int count = 0;
  while (count < n) {
    // The switch from prefix to text happens inside a line, so the prefix and the text's first
    // line come out together. Going round again tests the new text for being empty before a
    // character is taken from it.
    if (!*g_sourcePos) {
      if (!g_pendingSource) break;
      g_sourcePos = g_pendingSource;
      g_pendingSource = nullptr;
      continue;
    }
    char c = *g_sourcePos++;
    buf[count++] = c;
    if (c == '\n') break;
  }
  return count;
}

// ---------------------------------------------------------------- source texts

namespace {
// While set, it answers every script read of Scr_ReadSourceBuffer, and neither loose files nor
// fast files are asked.
scr_source_provider_t g_provider = nullptr;
bool g_impure[2];
constexpr size_t kMaxIncludeRecords = 1024;
// 1,048,576 bytes. Reserved when a pass begins, so the growing code does not move in memory below
// this size; a program above it ends the load with a fatal error.
constexpr size_t kCodeHunkSize = 1 << 20;

}  // namespace

// Copies the file into the string, so the file system's buffer can be freed before returning. An
// empty file with a buffer is a success; on failure the string is left as it was.
bool Scr_ReadLooseText(const char *path, std::string *text) {
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) return false;
  text->assign(static_cast<const char *>(buffer), static_cast<size_t>(length));
  FS_FreeFile(buffer);
  return true;
}

bool Scr_ReadRawText(const char *path, std::string *text) {
  if (!Dvar_GetBoolByName("useFastFile")) return false;
  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, path, true, -1).rawfile;
  if (!raw || !raw->buffer) return false;
  // A length above 0 is taken as it is; otherwise the text runs to its terminating zero.
  text->assign(raw->buffer, raw->len > 0 ? static_cast<size_t>(raw->len) : strlen(raw->buffer));
  return true;
}

void Scr_SetScriptSourceProvider(scr_source_provider_t provider) { g_provider = provider; }

bool Scr_ImpureScriptsLoaded(scr_instance_t inst) { return g_impure[inst]; }
void Scr_SetImpureScriptsLoaded(scr_instance_t inst, bool impure) { g_impure[inst] = impure; }

// A provider answers alone. Without one, a set fs_game tries the loose file first and the raw-file
// asset second; with no fs_game, useFastFile picks one of the two and there is no second try.
bool Scr_ReadSourceBuffer(scr_instance_t inst, int codePos, const char *canonicalName, const char *path,
                          std::string *text) {
  bool found;
  if (g_provider) {
    found = g_provider(inst, canonicalName, text);
  } else {
    const char *game = Dvar_GetStringByName("fs_game");
    if (game && game[0]) {
      // A mod folder's loose file beside the fast files is outside the pure archives.
      found = Scr_ReadLooseText(path, text);
      // Nothing here sets it back, so one such file marks the whole pass; the next
      // Scr_BeginLoadScripts clears it.
      if (found && Dvar_GetBoolByName("useFastFile")) g_impure[inst] = true;
      if (!found) found = Scr_ReadRawText(path, text);
    } else if (Dvar_GetBoolByName("useFastFile")) found = Scr_ReadRawText(path, text);
    else found = Scr_ReadLooseText(path, text);
  }
  // A missing file still gets a source buffer, with null text and length -1. The caller therefore
  // has to put the current buffer back after a failure too.
  if (!found) text->clear();
  Scr_AddSourceBuffer(path, inst, codePos, found ? text->c_str() : nullptr,
                      found ? static_cast<int>(text->size()) : -1);
  return found;
}

// Plain ASCII ranges, independent of the locale. An empty text passes, as no character fails the
// test.
bool Scr_IsIdentifier(const char *text) {
  for (const char *p = text; *p; p++) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

void Scr_CheckScriptName(scr_instance_t inst, const char *written, int sourcePos) {
  // Script names are game paths: nothing may climb out of the game's folders.
  if (!FS_IsSafeRelativePath(written)) Scr_CompileError(inst, sourcePos, "bad script name '%s'", written);
}

// ---------------------------------------------------------------- the load pass

void Scr_BeginLoadScripts(scr_instance_t inst) {
  g_impure[inst] = false;
  scr_compile_state_t &s = Scr_CompileState(inst);
  // The native function and method lookups are carried over by hand, because the assignment below
  // resets the whole compile state to its defaults.
  const scr_function_lookup_t functions = s.functionLookup;
  const scr_method_lookup_t methods = s.methodLookup;
  const bool lookupsSet = s.lookupsSet;
  s = scr_compile_state_t{};
  s.functionLookup = functions;
  s.methodLookup = methods;
  s.lookupsSet = lookupsSet;
  s.developerScript = scrDebugSwitches[inst].developerScript != 0;
  // Must follow the reset above, which replaces the code vector along with its capacity.
  s.code.reserve(kCodeHunkSize);
  if (scrDebugSwitches[inst].debugInfo) Scr_InitSourcePosTables(inst);
  else Scr_ShutdownSourcePosTables(inst);
  Scr_ClearCanonicalNames(inst);
  Scr_ClearLastCompileError();
  Scr_ClearPendingError(inst);
  // Tells Scr_FreeScripts that a pass still has to be closed, should the load be cut short before
  // Scr_EndLoadScripts.
  Scr_Inst(inst).loadPassOpen = true;
  Scr_BeginLoadAnimTrees(Dvar_GetBoolByName("sv_running") ? 1 : 0, inst);
}

namespace {

// A reference that cannot be linked is reported where its call is in the code, so that the report
// names the file that holds the call (references to another file wait in that file's table).
void CheckReferences(scr_instance_t inst, scr_string_t file, scr_string_t name, const scr_function_entry_t &def) {
  scr_file_tables_t &t = Scr_CompileState(inst).files[file];
  auto refs = t.references.find(name);
  if (refs == t.references.end()) return;
  for (const scr_function_ref_t &r : refs->second) {
    // An entry with no kind or a negative code position stands for a function that was named but
    // has no body.
    if (!def.kind || def.codePos < 0) Scr_CompileErrorAtCodePos(inst, r.slotPos, "unknown function");
    if (def.kind == SCR_FUNCTION_KIND_DEVELOPER && !r.developer)
      Scr_CompileErrorAtCodePos(inst, r.slotPos, "normal script cannot reference a function in a /# ... #/ comment");
  }
}

// Passes an empty entry for a name the file's table lacks, which CheckReferences then reports at
// each waiting call. It runs after the imports, since an include may supply the name.
void CheckFileReferences(scr_instance_t inst, scr_string_t file) {
  scr_file_tables_t &t = Scr_CompileState(inst).files[file];
  for (auto &r : t.references) {
    auto it = t.functions.find(r.first);
    CheckReferences(inst, file, r.first, it == t.functions.end() ? scr_function_entry_t{} : it->second);
  }
}

// Imports the functions of an included file into the including one, last first.
void ImportIncludedFunctions(scr_instance_t inst, scr_string_t file, scr_string_t included,
                             std::map<scr_string_t, scr_string_t> &imported, int includePos) {
  scr_compile_state_t &s = Scr_CompileState(inst);
  // Copy: importing may add entries to the tables.
  const auto functions = s.files[included].functions;
  for (auto it = functions.rbegin(); it != functions.rend(); ++it) {
    if (!it->second.kind || it->second.codePos < 0) continue;
    // The map spans all includes of one file: if two of them define the same function, the second
    // is reported at its #include, with the file that the first came from.
    auto earlier = imported.find(it->first);
    if (earlier != imported.end()) {
      Scr_CompileError(inst, includePos, "function '%s' already defined in '%s'", Scr_StringIdToText(it->first, inst),
                       Scr_StringIdToText(earlier->second, inst));
    }
    if (!Scr_CheckDefineThread(inst, file, it->first, it->second)) continue;
    imported.emplace(it->first, it->second.file);
    // Checked before linking, so that a normal call of a developer function is reported before its
    // references are resolved.
    CheckReferences(inst, file, it->first, it->second);
    Scr_LinkFunctionReferences(inst, file, it->first, it->second);
  }
}

// Loads one file and, recursively, those it refers to; returns the file's string id, or 0 when it
// is missing or gives no tree. The file is parsed and compiled to the end before the first nested
// load, so the single scanner input and the node allocator are free for reuse by then.
unsigned int LoadScriptInternal(const char *filename, scr_instance_t inst) {
  scr_compile_state_t &s = Scr_CompileState(inst);
  char canonical[1028];
  Scr_CanonicalFileName(filename, canonical);
  const scr_string_t file = Scr_InternString(canonical, inst, 0);
  // Interning took one more reference to the name. The first load's reference already keeps it, so
  // this one is given back.
  if (s.files.count(file) && s.files[file].loaded) {
    Scr_RemoveRefToString(file, inst);
    return file;
  }
  Scr_TransferStringRefToUser(file, SCR_STRING_USER_COMPILER, inst);
  // Marked before the includes are followed, which ends cycles: if a includes b and b includes a,
  // the inner load of a returns its id at once.
  s.files[file].loaded = true;

  char path[1100];
  // Both conditions are needed for .csc; a client-instance script whose name starts otherwise is
  // read as .gsc.
  const bool clientScript = inst == SCRIPTINSTANCE_CLIENT && !strncmp(filename, "clientscripts", 13);
  snprintf(path, sizeof(path), clientScript ? "%s.csc" : "%s.gsc", canonical);
  std::string text;
  const int outerBuffer = Scr_GetCurrentSourceBuffer(inst);
  if (!Scr_ReadSourceBuffer(inst, static_cast<int>(s.code.size()), canonical, path, &text)) {
    // Takes the loaded mark away again, so that a later request reads anew instead of reporting
    // success.
    s.files.erase(file);
    Scr_SetCurrentSourceBuffer(inst, outerBuffer);
    return 0;
  }
  // Positions of this file's records are quoted against its own text.
  const int ownBuffer = Scr_GetCurrentSourceBuffer(inst);

  // The per-file state of the including file is restored once this one is done.
  const scr_string_t savedFile = s.currentFile;
  const scr_string_t savedTree = s.animTree;
  const bool savedNormal = s.firstNormal, savedDeveloper = s.firstDeveloper;
  s.currentFile = file;
  g_scrFarFunctionCount[inst] = 0;
  Scr_InitAllocNode(inst);
  Scr_SetSourceInput("+", text.c_str());
  scr_node_t root = 0;
  ScriptParse(inst, &root);
  if (!root) {
    Scr_ShutdownAllocNode(inst);
    s.currentFile = savedFile;
    Scr_SetCurrentSourceBuffer(inst, outerBuffer);
    return 0;
  }

  // Linking: the include list, the compile, then each include in order.
  const size_t first = s.includes.size();
  // The list holds the records of all files of the pass. With 1,000 present, a file counting 24
  // far functions still fits and one counting 25 does not. The tree is freed first because the
  // error leaves this function.
  if (first + static_cast<size_t>(g_scrFarFunctionCount[inst]) > kMaxIncludeRecords) {
    Scr_ShutdownAllocNode(inst);
    Com_Error(ERR_DROP, "MAX_PRECACHE_ENTRIES exceeded");
  }
  scr_node_t includes = Scr_NodeWord(inst, root, 0);
  for (scr_node_t it = Scr_AppendListFirst(inst, includes); it; it = Scr_ListItemNext(inst, it)) {
    scr_node_t include = Scr_ListItemValue(inst, it);
    Scr_CheckScriptName(inst, Scr_StringIdToText(static_cast<scr_string_t>(Scr_NodeWord(inst, include, 1)), inst),
                        Scr_NodePos(inst, include, 2));
    Scr_AddInclude(inst, include);
  }
  ScriptCompile(inst, root);
  Scr_ShutdownAllocNode(inst);
  Scr_SettleCompileRefs(inst);
  if (s.code.size() > kCodeHunkSize) Com_Error(ERR_FATAL, "Hunk_UserAlloc: out of memory");

  // This file's records are those from first up to end. The end is fixed after the compile and
  // before any nested load, as nested files append their own records behind it.
  const size_t end = s.includes.size();
  std::map<scr_string_t, scr_string_t> imported;
  for (size_t i = first; i < end; i++) {
    // A copy, since a nested load may grow the vector and move its elements.
    const scr_include_record_t record = s.includes[i];
    const char *name = Scr_StringIdToText(record.name, inst);
    const unsigned int loaded = LoadScriptInternal(name, inst);
    // Positions of this file's records are quoted against this file's own text.
    Scr_SetCurrentSourceBuffer(inst, ownBuffer);
    if (!loaded) Scr_CompileError(inst, record.sourcePos, "Could not find script '%s'", name);
    // Such a record only needs its file loaded; the functions are not imported into this one.
    if (!record.include) continue;
    for (size_t j = i + 1; j < end; j++) {
      if (s.includes[j].include && s.includes[j].name == record.name)
        Scr_CompileError(inst, s.includes[j].sourcePos, "Duplicate #include");
    }
    // Cleared by index, as record is a copy. Later records keep their flag until their turn, which
    // the duplicate search above depends on.
    s.includes[i].include = 0;
    ImportIncludedFunctions(inst, file, record.name, imported, record.sourcePos);
  }
  CheckFileReferences(inst, file);
  Scr_LinkFile(inst, file);
  // The program grows file by file; what is linked is what the interpreter may run.
  Scr_SetProgram(inst, s.code.data(), static_cast<uint32_t>(s.code.size()));

  s.currentFile = savedFile;
  s.animTree = savedTree;
  s.firstNormal = savedNormal;
  s.firstDeveloper = savedDeveloper;
  Scr_SetCurrentSourceBuffer(inst, outerBuffer);
  return file;
}

}  // namespace

// The entry for a name from outside a script: an unacceptable path returns 0 here, whereas one
// written in an #include raises a compile error through Scr_CheckScriptName.
unsigned int Scr_LoadScript(const char *filename, scr_instance_t inst) {
  // The canonical name is the game path read: one that could leave the game's folders is not found.
  char canonical[1028];
  Scr_CanonicalFileName(filename ? filename : "", canonical);
  if (!FS_IsSafeRelativePath(canonical)) return 0;
  return LoadScriptInternal(filename, inst);
}

// The handle is the function's offset in the code, and 0 means not found. Names are looked up
// without interning, so a failed query adds no string. It works until Scr_EndLoadScripts clears
// the file tables.
int Scr_GetFunctionHandle(const char *filename, scr_instance_t inst, const char *name) {
  scr_compile_state_t &s = Scr_CompileState(inst);
  char canonical[1028];
  Scr_CanonicalFileName(filename, canonical);
  const scr_string_t file = Scr_FindString(canonical, inst);
  const scr_string_t fn = Scr_FindLowercaseString(name, inst);
  if (!file || !fn) return 0;
  auto f = s.files.find(file);
  if (f == s.files.end()) return 0;
  auto e = f->second.functions.find(fn);
  if (e == f->second.functions.end() || e->second.codePos <= 0) return 0;
  if (e->second.codePos >= static_cast<int>(s.code.size())) return 0;
  return e->second.codePos;
}

void Scr_EndLoadScripts(scr_instance_t inst) {
  // What a failed compile held of its tree (nothing after a load that went through).
  Scr_ReleaseCompileRefs(inst);
  Scr_ReleaseUserStrings(inst, SCR_STRING_USER_COMPILER);
  Scr_Inst(inst).loadPassOpen = false;
  scr_compile_state_t &s = Scr_CompileState(inst);
  // The tables served linking and handle lookups. The code itself stays until Scr_FreeScripts.
  s.files.clear();
  s.functionCache.clear();
  s.methodCache.clear();
}

void Scr_FreeScripts(scr_instance_t inst) {
  // A pass left open is closed first, so that the compiler's string references are released before
  // those of the map.
  if (Scr_Inst(inst).loadPassOpen) Scr_EndLoadScripts(inst);
  if (Scr_AnimTreesOpen(inst)) Scr_EndLoadAnimTrees(inst);
  Scr_ReleaseUserStrings(inst, SCR_STRING_USER_MAP);
  Scr_ShutdownSourcePosTables(inst);
  Scr_CompileState(inst).code.clear();
  Scr_SetProgram(inst, nullptr, 0);
}
