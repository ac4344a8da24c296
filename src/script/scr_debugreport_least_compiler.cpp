// Least compile-error report: the banner on the script channel and the engine error, without the
// source-line quote that the source-position tables will supply.
#include <cstdarg>
#include <cstdio>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/scr_parsetree.h"
#include "universal/universal_public.h"

namespace {
char g_lastText[1024];
int g_lastPos;
}  // namespace

void Scr_CompileError(scr_instance_t inst, int sourcePos, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  snprintf(g_lastText, sizeof(g_lastText), "%s", text);
  g_lastPos = sourcePos;
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.inNotify) {
    if (!s.errorMessage) Scr_RecordErrorMessage(inst, text);
    return;
  }
  Scr_ShutdownAllocNode(inst);
  const char *side = inst == SCRIPTINSTANCE_SERVER ? "Server" : "Client";
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "\n");
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "******* %s script compile error *******\n", side);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%s\n", text);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "************************************\n");
  Com_Error(ERR_SCRIPT_DROP, "\x15 %s script compile error\n%s\n%s\n(see console for details)\n", side, text, "");
}

const char *Scr_LastCompileErrorText() { return g_lastText; }
int Scr_LastCompileErrorPos() { return g_lastPos; }
void Scr_ClearLastCompileError() {
  g_lastText[0] = 0;
  g_lastPos = -1;
}

scr_string_t Scr_LowercaseCompileName(scr_string_t id) {
  return Scr_LowercaseStringId(Scr_ParseInstance(), id, 0);
}

// Least source-position records: the tables are kept by the error reports once they exist.
void Scr_RecordSourcePos(scr_instance_t, int, int) {}
void Scr_UnrecordSourcePos(scr_instance_t) {}
void Scr_PatchPendingSourcePos(scr_instance_t, int) {}
