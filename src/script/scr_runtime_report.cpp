// The runtime error report and where a code position is. Without the compiler's source-position
// tables a position in the program prints as its offset.
#include <cstdio>

#include "script/scr_debugreport.h"
#include "script/scr_local.h"
#include "universal/universal_public.h"

// Records a script runtime error in the instance's state and prints it with the chain of calls
// that led to it. Scr_RuntimeErrorReport saves the message first, then decides from the debug
// switches and the terminal flag whether to print, on which channel, and whether to raise an error
// as well. Positions go through Scr_PrintCodePos, which tests for null, the removed-frame marker
// and the program's range before it takes the pointer as text.
void Scr_PrintCodePos(scr_instance_t inst, int channel, int posIndex, const uint8_t *codePos) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  if (!codePos) {
    Com_PrintError(channel, "<frozen thread>\n");
    return;
  }
  if (codePos == Scr_RemovedFramePos()) {
    Com_PrintError(channel, "<removed thread>\n");
    return;
  }
  if (s.programBase && codePos >= s.programBase && codePos <= s.programBase + s.programSize) {
    if (Scr_PrintProgramPos(inst, channel, posIndex, static_cast<uint32_t>(codePos - s.programBase))) return;
    Com_PrintError(channel, "@ %d\n", (int)(codePos - s.programBase));
    return;
  }
  Com_PrintError(channel, "%s\n\n", (const char *)codePos);
}

void Scr_RuntimeErrorReport(scr_instance_t inst, const uint8_t *codePos, int errorPos, const char *message) {
  scr_instance_state_t &s = Scr_Inst(inst);
  const scr_debug_switches_t &sw = scrDebugSwitches[inst];
  const bool terminal = s.terminalError;
  // Saved before the early return below, so the message can be read even when nothing is printed;
  // longer text is cut to the buffer.
  snprintf(s.lastRuntimeError, sizeof(s.lastRuntimeError), "%s", message);
  s.lastRuntimeErrorPos = errorPos;
  s.lastRuntimeErrorLevel = -1;
  if (!sw.debugInfo && !terminal) return;
  const bool loud = sw.developer || terminal;
  const int channel = loud ? CON_CHANNEL_PARSERSCRIPT : CON_CHANNEL_LOGFILEONLY;
  Com_PrintError(channel, "\n******* script runtime error *******\n%s: ", message);
  Scr_PrintCodePos(inst, channel, errorPos, codePos);
  if (s.frameCount) {
    // Innermost first: with frameCount 3, frames 2 and 1 print as callers and frame 0 as the
    // start.
    for (int i = s.frameCount - 1; i >= 1; i--) {
      Com_PrintError(channel, "called from:\n");
      Scr_PrintCodePos(inst, channel, s.frames[i].localId == 0 ? 1 : 0, s.frames[i].pos);
    }
    Com_PrintError(channel, "started from:\n");
    Scr_PrintCodePos(inst, channel, 1, s.frames[0].pos);
  }
  Com_PrintError(channel, "************************************\n");
  if (loud) {
    s.lastRuntimeErrorLevel = terminal ? ERR_SCRIPT_DROP : ERR_SCRIPT;
    if (terminal) Com_Error(ERR_SCRIPT_DROP, "\x15script runtime error\n(see console for details)\n%s", message);
    Com_ErrorPopup(ERR_SCRIPT, "\x15script runtime error\n(see console for details)\n%s", message);
  }
}
