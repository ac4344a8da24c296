#pragma once
// The script compiler's shared records: compile-time constants, block records of the local-variable
// analysis, the per-instance compile state and the load-pass tables that the least loader keeps.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "script/scr_local.h"
#include "script/scr_parsetree.h"
#include "script/script_public.h"

struct compile_value_t {
  scr_value_t value;
  int sourcePos;
};

constexpr int SCR_LOCAL_VAR_MAX = 64;
constexpr int SCR_BLOCK_LIST_MAX = 512;
constexpr int SCR_PENDING_VALUES_MAX = 32;
constexpr int SCR_BUILTIN_MAX = 1024;

enum scr_abort_t : int {
  SCR_ABORT_NONE = 0,
  SCR_ABORT_CONTINUE = 1,
  SCR_ABORT_BREAK = 2,
  SCR_ABORT_RETURN = 3,
};

struct scr_block_t {
  int abortLevel;
  int localVarsCreateCount;
  int localVarsPublicCount;
  int localVarsCount;
  scr_string_t localVars[SCR_LOCAL_VAR_MAX];
  bool localVarsInit[SCR_LOCAL_VAR_MAX];
};

// A pending forward jump: where its operand sits and how wide it is.
struct scr_jump_t {
  int operandPos;
  int size;
  int sourcePos;
};

struct scr_case_t {
  uint32_t key;
  int codePos;
  int sourcePos;
};

// A call site waiting for a function's code position.
struct scr_function_ref_t {
  int slotPos;
  bool developer;
  int sourcePos;
};

// Kinds of script functions and built-ins: usable everywhere, or only inside /# ... #/ code.
constexpr int SCR_FUNCTION_KIND_NORMAL = 7;
constexpr int SCR_FUNCTION_KIND_DEVELOPER = 12;

struct scr_function_entry_t {
  int codePos = -1;  // -1 until compiled (or when discarded)
  int kind = 0;      // 0 until defined, then an SCR_FUNCTION_KIND_
  scr_string_t file = 0;
};

struct scr_file_tables_t {
  std::map<scr_string_t, scr_function_entry_t> functions;
  std::map<scr_string_t, std::vector<scr_function_ref_t>> references;
  bool loaded = false;
  bool linked = false;
};

struct scr_include_record_t {
  scr_string_t name;
  uint8_t include;
  int sourcePos;
};

// The game's lookups of built-ins by name: they set *developerOnly and return null when the game
// has none (the name pointer may be replaced by the game's own text).
typedef scr_function_t (*scr_function_lookup_t)(const char **name, int *developerOnly);
typedef scr_method_t (*scr_method_lookup_t)(const char **name, int *developerOnly);

struct scr_builtin_cache_entry_t {
  scr_builtin_t handler;  // both members null when the game has no such built-in
  int kind;
};

struct scr_compile_state_t {
  std::vector<uint8_t> code;
  int lastOpcodePos = -1;
  int prevOpcodePos = -1;
  int depth = 0, maxDepth = 0, maxCallDepth = 0;
  bool keepRefs = false;
  bool developerThread = false;
  int developerThreadPos = 0;
  bool firstNormal = true, firstDeveloper = true;
  compile_value_t pending[SCR_PENDING_VALUES_MAX];
  int pendingCount = 0;
  bool statementStart = false;
  int developerState = 0;
  bool developerScript = false;
  bool incrementFlag = false;

  // loops and switches
  bool breakAllowed = false, continueAllowed = false;
  std::vector<scr_jump_t> *breakChain = nullptr, *continueChain = nullptr;
  scr_block_t *breakTarget = nullptr, *continueTarget = nullptr;
  bool breakIsSwitch = false;
  std::vector<scr_block_t *> *breakBlocks = nullptr, *continueBlocks = nullptr;
  std::vector<scr_case_t> *caseList = nullptr;
  scr_block_t *currentCaseBlock = nullptr;
  bool inSwitch = false;

  // the file being compiled and the pass
  scr_string_t currentFile = 0;
  scr_string_t animTree = 0;
  std::map<scr_string_t, scr_file_tables_t> files;
  std::vector<scr_include_record_t> includes;
  std::deque<scr_block_t> blocks;
  std::map<scr_string_t, scr_builtin_cache_entry_t> functionCache, methodCache;
  bool lookupsSet = false;
  // References of the tree held, by string id (sized on first use; see Scr_CompileRefTaken), and
  // the constant vectors made and not yet emitted or released.
  std::vector<int32_t> treeRefs;
  int treeRefIds = 0;         // ids whose count is not 0
  bool treeRefsLost = false;  // a compile that went through left counts (see Scr_SettleCompileRefs)
  std::vector<uint32_t> constantVectors;
  scr_function_lookup_t functionLookup = nullptr;
  scr_method_lookup_t methodLookup = nullptr;
};

scr_compile_state_t &Scr_CompileState(scr_instance_t inst);

// ---------------------------------------------------------------- compiler entry points
void ScriptCompile(scr_instance_t inst, scr_node_t root);
void Scr_AddInclude(scr_instance_t inst, scr_node_t include);
// Resolves the references of a file once it and its includes are loaded.
void Scr_LinkFile(scr_instance_t inst, scr_string_t file);
void Scr_LinkFunctionReferences(scr_instance_t inst, scr_string_t file, scr_string_t name,
                                const scr_function_entry_t &def);
bool Scr_CheckDefineThread(scr_instance_t inst, scr_string_t file, scr_string_t name, const scr_function_entry_t &def);
// Index of a handler in the instance's built-in table (the one the interpreter calls through),
// appended on first use.
int Scr_GetBuiltinIndex(scr_instance_t inst, scr_builtin_t handler, bool method);
void Scr_ReleaseStackValue(scr_value_t value, scr_instance_t inst);
// The game's built-in lookups for the instance; until set, the server instance uses the server
// game's tables and the client instance has none.
void Scr_SetBuiltinLookups(scr_instance_t inst, scr_function_lookup_t functions, scr_method_lookup_t methods);

// ---------------------------------------------------------------- source positions
// The compiler notes where in the source each opcode comes from (only while debug information is
// kept), so that compile and runtime error reports can name the file and line of a code position.
void Scr_RecordSourcePos(scr_instance_t inst, int sourcePos, int flags);
void Scr_UnrecordSourcePos(scr_instance_t inst);
void Scr_PatchPendingSourcePos(scr_instance_t inst, int sourcePos);

// ---------------------------------------------------------------- least load pass
// Hands the text of a script file by its canonical name ("maps/mp/foo"); false when it does not exist.
typedef bool (*scr_source_provider_t)(scr_instance_t inst, const char *canonicalName, std::string *text);
void Scr_SetScriptSourceProvider(scr_source_provider_t provider);
void Scr_BeginLoadScripts(scr_instance_t inst);
// Returns nonzero (the file's canonical name) when the file was found and compiled.
unsigned int Scr_LoadScript(const char *filename, scr_instance_t inst);
// Code position of a function of a loaded file, or 0.
int Scr_GetFunctionHandle(const char *filename, scr_instance_t inst, const char *name);
void Scr_EndLoadScripts(scr_instance_t inst);
