// Least source reader of the script loader: the prefix, then the file text, one line at a time.
#include "script/scr_compile_services.h"

namespace {
// Points into the caller's prefix or text without copying, so both have to stay alive while lines
// are read.
const char *g_sourcePos = "";
// The text waiting behind the prefix; null once reading has moved on to it.
const char *g_pendingSource = nullptr;
}  // namespace

void Scr_SetSourceInput(const char *prefix, const char *text) {
  g_sourcePos = prefix ? prefix : "";
  g_pendingSource = text;
}

// Returns the number of characters copied, newline included and no terminator added; 0 is the end
// of the input. Prefix "+" and text "x\ny" give "+x\n" (3), "y" (1), then 0.
int Scr_ReadSourceLine(char *buf, int n) {
  int count = 0;
  while (count < n) {
    if (!*g_sourcePos) {
      if (!g_pendingSource) break;
      g_sourcePos = g_pendingSource;
      g_pendingSource = nullptr;
      // Back to the loop's test, so that an empty text ends the input instead of yielding its
      // terminator.
      continue;
    }
    char c = *g_sourcePos++;
    buf[count++] = c;
    if (c == '\n') break;
  }
  return count;
}

// ---------------------------------------------------------------- least load pass
// Files come from a provider instead of the file system; includes and qualified references load
// recursively into the one code buffer of the pass, and every reference is linked as the file ends.
#include <set>

#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/scr_parsetree.h"
#include "universal/universal_public.h"

namespace {
// The one source of script texts here; while it is null, a file not yet loaded in the pass is
// reported as missing.
scr_source_provider_t g_provider = nullptr;
constexpr size_t kMaxIncludeRecords = 1024;
}  // namespace

void Scr_SetScriptSourceProvider(scr_source_provider_t provider) { g_provider = provider; }

void Scr_BeginLoadScripts(scr_instance_t inst) {
  scr_compile_state_t &s = Scr_CompileState(inst);
  // Saved around the reset below, which would otherwise drop the lookups set before the pass.
  const scr_function_lookup_t functions = s.functionLookup;
  const scr_method_lookup_t methods = s.methodLookup;
  const bool lookupsSet = s.lookupsSet;
  s = scr_compile_state_t{};
  s.functionLookup = functions;
  s.methodLookup = methods;
  s.lookupsSet = lookupsSet;
  s.developerScript = scrDebugSwitches[inst].developerScript != 0;
  // Room for 1,048,576 bytes of code before the vector has to move; requested after the reset,
  // which replaces the vector.
  s.code.reserve(1 << 20);
  Scr_ClearCanonicalNames(inst);
  Scr_ClearLastCompileError();
  Scr_ClearPendingError(inst);
  Scr_Inst(inst).loadPassOpen = true;
}

// Returns the file's string id, or 0 when there is no text or no tree. Parse and compile finish
// before the includes are loaded by recursion, so the scanner input and node allocator serve one
// file at a time.
unsigned int Scr_LoadScript(const char *filename, scr_instance_t inst) {
  scr_compile_state_t &s = Scr_CompileState(inst);
  char canonical[1028];
  Scr_CanonicalFileName(filename, canonical);
  const scr_string_t file = Scr_InternString(canonical, inst, 0);
  if (s.files.count(file) && s.files[file].loaded) {
    Scr_RemoveRefToString(file, inst);
    return file;
  }
  std::string text;
  // The name's reference is dropped and no table entry has been made, so a later request asks the
  // provider again.
  if (!g_provider || !g_provider(inst, canonical, &text)) {
    Scr_RemoveRefToString(file, inst);
    return 0;
  }
  Scr_TransferStringRefToUser(file, SCR_STRING_USER_COMPILER, inst);
  // Set before the includes load: a file that includes itself, directly or through others, finds
  // the mark and returns at once.
  s.files[file].loaded = true;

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
    return 0;
  }
  const size_t first = s.includes.size();
  // Counts the records of the whole pass, not of this file alone: 1,020 present and 4 far
  // functions pass, 5 raise the error.
  if (first + static_cast<size_t>(g_scrFarFunctionCount[inst]) > kMaxIncludeRecords)
    Com_Error(ERR_DROP, "MAX_PRECACHE_ENTRIES exceeded");
  scr_node_t includes = Scr_NodeWord(inst, root, 0);
  for (scr_node_t it = Scr_AppendListFirst(inst, includes); it; it = Scr_ListItemNext(inst, it))
    Scr_AddInclude(inst, Scr_ListItemValue(inst, it));
  ScriptCompile(inst, root);
  Scr_ShutdownAllocNode(inst);

  // Taken after the compile and before the recursion, so the range from first to end leaves out
  // what nested files append.
  const size_t end = s.includes.size();
  std::set<scr_string_t> imported;
  for (size_t i = first; i < end; i++) {
    // Copied because the recursive load can reallocate the list.
    const scr_include_record_t record = s.includes[i];
    const char *name = Scr_StringIdToText(record.name, inst);
    if (!Scr_LoadScript(name, inst)) Scr_CompileError(inst, record.sourcePos, "Could not find script '%s'", name);
    // A record without the flag asks only for its file to be loaded, not for an import of its
    // functions.
    if (!record.include) continue;
    for (size_t j = i + 1; j < end; j++) {
      if (s.includes[j].include && s.includes[j].name == record.name)
        Scr_CompileError(inst, s.includes[j].sourcePos, "Duplicate #include");
    }
    // Marks the import as done in the list itself; the local record is a copy.
    s.includes[i].include = 0;
    // Copy: importing may add entries to the tables.
    const auto functions = s.files[record.name].functions;
    for (auto it = functions.rbegin(); it != functions.rend(); ++it) {
      if (!it->second.kind || it->second.codePos < 0) continue;
      // The set covers all includes of this file, so a name brought in by two of them is an error
      // at the second one's #include.
      if (imported.count(it->first)) {
        const scr_function_entry_t &own = it->second;
        Scr_CompileError(inst, record.sourcePos, "function '%s' already defined in '%s'",
                         Scr_StringIdToText(it->first, inst), Scr_StringIdToText(own.file, inst));
      }
      if (!Scr_CheckDefineThread(inst, file, it->first, it->second)) continue;
      imported.insert(it->first);
      Scr_LinkFunctionReferences(inst, file, it->first, it->second);
    }
  }
  // Comes after the imports, so that functions from the includes are available before the file as
  // a whole is linked.
  Scr_LinkFile(inst, file);
  s.currentFile = savedFile;
  s.animTree = savedTree;
  s.firstNormal = savedNormal;
  s.firstDeveloper = savedDeveloper;
  return file;
}

// Gives the function's code offset. Unknown strings, a missing file or function, and an offset
// outside the code all give 0, so a function at offset 0 cannot be reported.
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

// Gives back the name references handed to the compiler user during the pass. The code and the
// file tables stay until the next pass begins.
void Scr_EndLoadScripts(scr_instance_t inst) {
  Scr_ReleaseUserStrings(inst, SCR_STRING_USER_COMPILER);
  Scr_Inst(inst).loadPassOpen = false;
}
