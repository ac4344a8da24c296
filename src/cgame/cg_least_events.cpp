// Least forms of what entity events hand on to later work of the client game and the HUD: centre
// prints are recorded as asked (and handed to the HUD); the tracer beams asked for are kept for the
// tests.
#include "cgame/cg_events.h"
#include "cgame/hud/hud_public.h"

cg_center_print_t cg_lastCenterPrint;
cg_least_event_calls_t cg_leastEventCalls;
std::vector<cg_tracer_beam_t> cg_tracerBeams;

void CG_ShowCenterPrint(int localClientNum, const char *text) {
  ++cg_lastCenterPrint.count;
  I_strncpyz(cg_lastCenterPrint.text, text ? text : "", sizeof(cg_lastCenterPrint.text));
  CG_HudSetCenterPrint(localClientNum, text);
}
