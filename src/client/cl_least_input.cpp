// Least forms of the gamepad's virtual axes and of the client game's scoreboard test, until the
// axis configuration and the client game land: every axis rests at 0 and no scoreboard is up.
#include "client/client.h"

void CL_GamepadButtonEvent(int, int, int, int) {}
float CL_GamepadAxisValue(int, int) { return 0.0f; }
bool CL_GamepadInUse(int) { return false; }
bool CL_IsScoreboardUp(int) { return false; }
