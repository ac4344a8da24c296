#pragma once
// What the menu runtime, the painting, the translation and the drawing wrappers share.
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

// The key a menu takes as moving to its next item.
constexpr int UI_KEY_DOWNARROW = 155;

// Whether a window has all the given dynamic flags (visible and focus together mean focused).
inline bool UI_HasDynamicFlags(const window_def_t &window, uint32_t flags) {
  return (window.dynamicFlags[0] & flags) == flags;
}
// Whether ui_netSource lets a window with these owner-draw flags show.
bool UI_NetSourceAllows(int ownerDrawFlags);
bool UI_HasExpression(const expression_statement_t &statement);
// Scripts of an item, and of a menu itself (run with a stand-in item whose parent is the menu).
void UI_RunItemScript(ui_context_t *context, item_def_t *item, const char *script);
void UI_RunMenuScript(ui_context_t *context, menu_def_t *menu, const char *script);
void UI_RecordScript(const char *menuName, const char *script);
void UI_MenuHandleKey(ui_context_t *context, menu_def_t *menu, int key, bool down);
// The next script token of a value list (a quoted text or a run of non-blank characters; ";"
// alone); false at the end.
bool UI_NextScriptToken(const char **text, char *token, size_t size);
// The menu sound routine: the menu volume fade, then (unless dedicated) the alias played once for
// the local client; -1 when nothing is played.
int UI_PlayMenuSound(int localClientNum, const char *aliasName);
bool UI_IsDemoPlaying();
const screen_placement_t *UI_LocalPlacement(const ui_context_t *context);
const screen_placement_t *UI_FullPlacement();
// The overlays of the frame paint: the names painted, the debug read-out.
void UI_BeginShownMenus();
void UI_NoteShownMenu(const menu_def_t *menu);
void UI_DrawDebugMenuName(ui_context_t *context, const menu_def_t *menu);
void UI_DrawOverlays(ui_context_t *context);
