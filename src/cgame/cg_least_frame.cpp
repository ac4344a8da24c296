// Least forms of the frame's steps that later work owns (view, events, aim
// assist, client scripts, HUD drawing, vehicles, movers): each only notes its name in the frame
// trace while a test has set one.
#include "cgame/cg_frame.h"

std::vector<cg_played_event_t> cg_playedEvents;

namespace {
std::vector<std::string> *g_trace;
}

void CG_SetFrameTrace(std::vector<std::string> *trace) { g_trace = trace; }
void CG_TraceFrameStep(const char *name) {
  if (g_trace) g_trace->emplace_back(name);
}


void CG_UpdateViewTurnLimits(int) { CG_TraceFrameStep("view turn limits"); }
void CG_ClientSoundsFrame(int) { CG_TraceFrameStep("client sounds"); }
// The fire system's and the flamethrower's client steps of the frame: no burning ground or client
// flame exists yet.
void CG_FireClientStep(int) { CG_TraceFrameStep("fire"); }
void CG_FlamethrowerClientStep(int) { CG_TraceFrameStep("flamethrower"); }
