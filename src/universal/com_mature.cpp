// The process-wide mature-content permission.
#include "universal/com_shared_game.h"

namespace {
// Keeps one process-wide flag, false until the setter runs, with no locking around it.
bool g_matureContentAllowed;
}

bool Com_MatureContentAllowed() { return g_matureContentAllowed; }
void Com_SetMatureContentAllowed(bool allowed) { g_matureContentAllowed = allowed; }
