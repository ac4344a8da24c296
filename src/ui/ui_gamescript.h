#pragma once
// The game's menu script commands (the dispatcher itself is UI_RunGameScript of ui_public.h).

// Takes the next word off "sv_mapRotationCurrent" (the rest stays, "" once used up); false at the
// end of the rotation.
bool UI_PopMapRotation(char *word, int size);
// ui_language kept to an available language and ui_languagechanged set when it differs from
// loc_language.
void UI_UpdateLanguageChanged();
