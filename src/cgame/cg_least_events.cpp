// Least forms of what entity events hand on to later work of the client game and the HUD: centre
// prints, weapon fire, bullet hits, brass and tracer beams are recorded or counted
// until their owners land.
#include "cgame/cg_events.h"

cg_center_print_t cg_lastCenterPrint;
cg_least_event_calls_t cg_leastEventCalls;
std::vector<cg_tracer_beam_t> cg_tracerBeams;

void CG_ShowCenterPrint(int, const char *text) {
  ++cg_lastCenterPrint.count;
  I_strncpyz(cg_lastCenterPrint.text, text ? text : "", sizeof(cg_lastCenterPrint.text));
}

void CG_FireWeapon(int, const entity_state_t *, int, const char *, int) { ++cg_leastEventCalls.fireWeapon; }

void CG_AddTracerBeam(int, const float *nearPoint, const float *farPoint) {
  if (cg_tracerBeams.size() >= 1024) cg_tracerBeams.erase(cg_tracerBeams.begin(), cg_tracerBeams.begin() + 512);
  cg_tracer_beam_t beam{};
  Vec3Copy(nearPoint, beam.nearPoint);
  Vec3Copy(farPoint, beam.farPoint);
  cg_tracerBeams.push_back(beam);
}
