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
// A material by name and image track through the menu services' registration (the renderer's by
// default).
material_t *UI_RegisterMaterial(const char *name, int imageTrack);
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
// A slider's bar (96 by 16 virtual units) inside its item by the text alignment, whole units, and
// where the dvar's value puts the thumb along it (0 to 1).
void UI_SliderBarOrigin(const item_def_t *item, float *x, float *y);
float UI_SliderFraction(const item_def_t *item);
// The owner-draw text width as the painter asks for it.
float UI_OwnerDraw_TextWidthForItem(int localClientNum, int ownerDraw, font_t *font, float scale);
// The menus' script runner and key handling take over from the least forms.
void UI_InstallMenuHandlers();
// The list boxes' part of the keys and the feeder moves.
bool UI_ListBoxHandleKey(ui_context_t *context, item_def_t *item, int key);
void UI_ListBoxToTop(ui_context_t *context, item_def_t *item);
void UI_ListBoxToBottom(ui_context_t *context, item_def_t *item);

// A bound on runs nested inside each other (menu scripts, expressions). Once a run meets it, every
// run nested in the outermost one is refused at once until that one ends (those it is nested in go
// on with that result): a script opening its menu twice, or a visibility asking after itself twice,
// would otherwise run the nesting again at each level, twice as often a level.
struct ui_nesting_t {
  int depth = 0;
  bool met = false;
};
// One run's level of a nesting, left on every way out of its scope, an error's unwinding too.
// refused(): the bound stops the run; metHere(): this run is the one that met it (its caller says
// so, once).
class ui_nested_run_t {
 public:
  ui_nested_run_t(ui_nesting_t &nesting, int bound) : nesting_(nesting) {
    if (nesting.met) return;
    if (nesting.depth >= bound) {
      nesting.met = metHere_ = true;
      return;
    }
    entered_ = true;
    ++nesting.depth;
  }
  ~ui_nested_run_t() {
    if (entered_ && --nesting_.depth == 0) nesting_.met = false;
  }
  ui_nested_run_t(const ui_nested_run_t &) = delete;
  ui_nested_run_t &operator=(const ui_nested_run_t &) = delete;
  bool refused() const { return !entered_; }
  bool metHere() const { return metHere_; }

 private:
  ui_nesting_t &nesting_;
  bool entered_ = false, metHere_ = false;
};
