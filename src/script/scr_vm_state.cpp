// Per-instance state shared by the variable store and the interpreter: the error state and how
// an error leaves the code that raised it, canonical name numbers, and the value stack that the
// result pushers use.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {
scr_instance_state_t g_instanceStorage[SCRIPT_INSTANCE_MAX];
// Only the first message of an error is kept, in one buffer for both instances.
char g_errorBuffer[1024];
}  // namespace

scr_instance_state_t *g_scrInstance[SCRIPT_INSTANCE_MAX] = {&g_instanceStorage[0], &g_instanceStorage[1]};
scr_debug_switches_t scrDebugSwitches[SCRIPT_INSTANCE_MAX];

scr_exec_scope_t::scr_exec_scope_t(scr_instance_t inst) : inst_(inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.frameCount == 0) s.execThread = pthread_self();
  s.frameCount++;
}

scr_exec_scope_t::~scr_exec_scope_t() { Scr_Inst(inst_).frameCount--; }

void Scr_InitInstanceState(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  s.errorMessage = nullptr;
  s.errorPos = 0;
  s.terminalError = false;
  s.inNotify = false;
  s.top = 0;
  s.stack[0].type = SCR_TYPE_CODEPOS;  // the frame marker
  s.stack[0].u.uintValue = 0;
  s.paramCount = 0;
  s.resultCount = 0;
  s.levelId = s.animId = s.timeArrayId = s.gameId = 0;
  Scr_SetOwnerArray(s, 0);
  s.removedEntityList = 0;
  s.pendingFieldObject = s.pendingFieldName = 0;
}

void Scr_InitInstance(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // A reset finds the holder of the previous map still allocated: it is reused, since the two
  // standalone variables (holder and game) would otherwise run out after one restart.
  const bool holderLive =
      s.varsActive && s.fieldHolderId && s.fieldHolderId != s.gameId &&
      Scr_StatusState(s.variables[Scr_VariableIndex(inst, s.fieldHolderId)].status) != SCR_SLOT_FREE;
  const uint32_t game = s.gameId;
  Scr_InitInstanceState(inst);
  Scr_InitVmState(inst);
  if (holderLive) {
    Scr_ClearFieldObjectHolder(inst);
  } else {
    s.fieldHolderId = Scr_AllocChildVariable(inst);
  }
  // The game variable is the game's: it outlives the reset (pruned or freed by Scr_FreeAllThreads).
  if (s.varsActive) s.gameId = game;
  if (inst == SCRIPTINSTANCE_SERVER) {
    Dvar_RegisterBool("sv_clientside", false, DVAR_NOFLAG,
                      "Used to toggle systems in script on and off on the server.");
  }
}

void Scr_ShutdownMemory(scr_instance_t inst) {
  // The tables are static; only the constant vector table holds heap memory.
  Scr_FreeConstVectors(inst);
}

void Scr_RecordErrorMessage(scr_instance_t inst, const char *message) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.errorMessage) return;
  snprintf(g_errorBuffer, sizeof(g_errorBuffer), "%s", message);
  s.errorMessage = g_errorBuffer;
}

void Scr_Error(const char *message, scr_instance_t inst, bool terminal) {
  Scr_RecordErrorMessage(inst, message);
  Scr_Inst(inst).terminalError = terminal;
  Scr_ThrowError(inst);
}

void Scr_ErrorV(scr_instance_t inst, bool terminal, const char *fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof(text), fmt, ap);
  Scr_Error(text, inst, terminal);
}

void Scr_ErrorF(scr_instance_t inst, bool terminal, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Scr_ErrorV(inst, terminal, fmt, ap);
  va_end(ap);
}

void Scr_ThrowError(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  const char *message = s.errorMessage ? s.errorMessage : "";
  if (s.inNotify || s.loadPassOpen) {
    if (s.terminalError) Sys_Error("%s", message);
    return;
  }
  if (scrDebugSwitches[inst].debugInfo && s.mapStart) s.terminalError = true;
  // Only the thread running the instance's scripts unwinds; any other caller (a worker interning
  // a string) has no recovery point to reach.
  if (s.frameCount != 0 && pthread_equal(s.execThread, pthread_self())) throw scr_error_exception_t{inst};
  Sys_Error("%s", message);
}

const char *Scr_GetPendingError(scr_instance_t inst) { return Scr_Inst(inst).errorMessage; }

void Scr_ClearPendingError(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  s.errorMessage = nullptr;
  s.errorPos = 0;
  s.terminalError = false;
}

void Scr_SetErrorPos(scr_instance_t inst, int pos) { Scr_Inst(inst).errorPos = pos; }
int Scr_GetErrorPos(scr_instance_t inst) { return Scr_Inst(inst).errorPos; }
bool Scr_IsTerminalError(scr_instance_t inst) { return Scr_Inst(inst).terminalError; }

// Scr_DumpScriptThreads: the usage report lives with the waiting threads (scr_usage.cpp).

// ---------------------------------------------------------------- canonical name numbers

unsigned int Scr_CanonicalNameOfString(scr_instance_t inst, scr_string_t id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.canonicalNames[id]) {
    if (s.canonicalCount == 0xffff) {
      Scr_Error("exceeded maximum number of canonical names", inst, true);
      return 0;
    }
    s.canonicalNames[id] = ++s.canonicalCount;
  }
  // The caller's reference passes to the compiler's user bit.
  Scr_TransferStringRefToUser(id, SCR_STRING_USER_COMPILER, inst);
  return s.canonicalNames[id];
}

unsigned int Scr_CanonicalNameOfText(const char *text, scr_instance_t inst) {
  scr_string_t id = Scr_InternString(text, inst, 0);
  return Scr_CanonicalNameOfString(inst, id);
}

void Scr_ClearCanonicalNames(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  memset(s.canonicalNames, 0, sizeof(s.canonicalNames));
  s.canonicalCount = 0;
}

// ---------------------------------------------------------------- value stack

void Scr_AppendTopToArray(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_value_t value = s.stack[s.top];
  s.top--;
  s.resultCount--;
  unsigned int arrayId = s.stack[s.top].u.pointerValue;
  unsigned int id = Scr_GetArrayIndexId(inst, (int)Scr_GetArraySize(inst, arrayId), arrayId);
  Scr_SetVariableValue(inst, value, Scr_VariableIndex(inst, id));
}

void Scr_PopValue(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_ReleaseValue(inst, &s.stack[s.top]);
  s.top--;
}

scr_value_t *Scr_StackTop(scr_instance_t inst) { return &Scr_Inst(inst).stack[Scr_Inst(inst).top]; }
int Scr_StackDepth(scr_instance_t inst) { return Scr_Inst(inst).top; }
