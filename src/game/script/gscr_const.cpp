// The constant script strings: interned once per game start so that game code compares ids.
#include "game/script/game_script_public.h"

void G_InitScriptConstStrings() {
  for (const scr_const_row_t &row : scrConstRows)
    *row.slot = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, row.text, SCR_STRING_USER_MAP,
                                       static_cast<unsigned int>(strlen(row.text)) + 1);
}
