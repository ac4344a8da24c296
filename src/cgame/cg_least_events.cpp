// Least forms of what entity events hand on to later work of the client game and the HUD: centre
// prints are recorded until their owner lands; the tracer beams asked for are kept for the tests.
#include "cgame/cg_events.h"

cg_center_print_t cg_lastCenterPrint;
cg_least_event_calls_t cg_leastEventCalls;
std::vector<cg_tracer_beam_t> cg_tracerBeams;

void CG_ShowCenterPrint(int, const char *text) {
  ++cg_lastCenterPrint.count;
  I_strncpyz(cg_lastCenterPrint.text, text ? text : "", sizeof(cg_lastCenterPrint.text));
}
