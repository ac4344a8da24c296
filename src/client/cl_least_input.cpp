// Least forms of the client's input handlers, until the client exists: the events go nowhere and
// the cursor is never recentred.
#include "client/client_public.h"

client_ui_state_t clientUIActives[1];

void CL_GamepadButtonEvent(int, int, int, int) {}
bool CL_MouseEvent(int, int) { return false; }
