// The list of destructible piece names the level's scripts have disabled. No destructible exists
// yet on the server, so disabling reaches only the list (the clients hear of it by event).
#include "script/script_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {
uint16_t g_disabledPieces[DESTRUCTIBLE_MAX_DISABLED_PIECES];
int g_disabledPieceCount;
}  // namespace

void Destructible_DisablePiecesNamed(uint16_t name) {
  for (int i = 0; i < g_disabledPieceCount; ++i)
    if (g_disabledPieces[i] == name) return;
  if (g_disabledPieceCount >= DESTRUCTIBLE_MAX_DISABLED_PIECES) return;
  // The list holds its names: a name built at run time would otherwise be freed and its id reused.
  Scr_AddRefToString(name, SCRIPTINSTANCE_SERVER);
  g_disabledPieces[g_disabledPieceCount++] = name;
}

void Destructible_ClearDisabledPieces() {
  for (int i = 0; i < g_disabledPieceCount; ++i) Scr_RemoveRefToString(g_disabledPieces[i], SCRIPTINSTANCE_SERVER);
  g_disabledPieceCount = 0;
}

void Destructible_ForgetDisabledPieces() { g_disabledPieceCount = 0; }

int Destructible_GetDisabledPieces(const uint16_t **names) {
  *names = g_disabledPieces;
  return g_disabledPieceCount;
}
