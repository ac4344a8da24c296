// The menu runtime: the open stack of a context, visibility, focus, the open, close and focus
// scripts, item placement and the frame paint.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/ui_expr.h"
#include "ui/ui_local.h"

// Runs the menus of a UI context: loaded menus sit in one list, open ones also on a stack whose
// top is the newest. Opening takes focus from the stacked menus, pushes the menu and runs its
// focus and open scripts; closing runs the close script, takes the menu off and passes focus to
// the highest visible menu left. Any of these scripts may change the stack, so indexes are looked
// up again after them. Painting draws loaded menus that are not open first, then the stack
// upwards. Script, expression and cursor work goes through a table of replaceable function
// pointers, and the entry points at the end act on this one global context.
ui_context_t uiInfoArray;

namespace {
// One value for the whole process, not one per context or client. The entry points below write it,
// and UI_OpenInGameMenu reads it to decide whether a focused menu may be replaced.
int g_activeScreen;
bool g_debugMode;

// A visibility expression: a present one that cannot be evaluated or is false hides.
bool ExpressionAllows(ui_context_t *context, const expression_statement_t &statement) {
  if (!UI_HasExpression(statement)) return true;
  bool result = false;
  if (!uiMenuServices.evaluateBool || !uiMenuServices.evaluateBool(context, &statement, &result)) return false;
  return result;
}

// Compares pointers, not names. Callers use -1 to mean "not open", and must ask again after
// running a script because the index may have moved.
int StackIndex(const ui_context_t *context, const menu_def_t *menu) {
  for (int i = 0; i < context->openMenuCount; ++i)
    if (context->menuStack[i] == menu) return i;
  return -1;
}

// Closes the gap while keeping the order, which is also the paint and focus order: removing index
// 1 from A, B, C leaves A, C and a null third slot. The index must come from a fresh StackIndex,
// as nothing is checked here.
void RemoveFromStack(ui_context_t *context, int index) {
  for (int i = index; i + 1 < context->openMenuCount; ++i) context->menuStack[i] = context->menuStack[i + 1];
  context->menuStack[--context->openMenuCount] = nullptr;
}

// Relies on at most one item of a menu holding focus, since the first one in item order wins. An
// item whose visibility expression or dvar test hides it is passed over even if it still has the
// flag.
item_def_t *FirstFocusedItem(ui_context_t *context, menu_def_t *menu) {
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *item = menu->items[i];
    if (item && UI_HasDynamicFlags(item->window, WINDOW_VISIBLE | WINDOW_HASFOCUS) && Item_IsVisible(context, item))
      return item;
  }
  return nullptr;
}

// Only the menu's own flag is dropped. The item keeps its focus flag, so when the menu gains focus
// again MenuGainsFocus finds the same item and runs its focus script.
void MenuLosesFocus(ui_context_t *context, menu_def_t *menu) {
  if (!UI_HasDynamicFlags(menu->window, WINDOW_VISIBLE | WINDOW_HASFOCUS)) return;
  menu->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
  if (item_def_t *item = FirstFocusedItem(context, menu)) UI_RunItemScript(context, item, item->leaveFocus);
}

// Does not set the flag itself; callers set WINDOW_HASFOCUS first so that the scripts already see
// this menu as the focused one.
void MenuGainsFocus(ui_context_t *context, menu_def_t *menu) {
  UI_RunMenuScript(context, menu, menu->onFocus);
  if (item_def_t *item = FirstFocusedItem(context, menu)) UI_RunItemScript(context, item, item->onFocus);
}

// The edges are outside: with x 10 and w 20, 10 and 30 miss and 11 hits. A rectangle of zero width
// or height therefore contains no point, which Item_SetFocus meets with text that has no measured
// size.
bool PointInRect(float x, float y, const rect_def_t &r) { return x > r.x && x < r.x + r.w && y > r.y && y < r.y + r.h; }

client_ui_state_t *UiState(int localClientNum) { return uiClient.uiState ? uiClient.uiState(localClientNum) : nullptr; }

// The mask names the bits to keep, so callers pass the complement of the bit they want cleared.
void MaskKeyCatchers(int localClientNum, int mask) {
  if (uiClient.maskKeyCatchers) uiClient.maskKeyCatchers(localClientNum, mask);
}

// The least form of a menu's key handling: DOWNARROW hands focus to the next item that takes it.
void HandleKeyLeast(ui_context_t *context, menu_def_t *menu, int key, bool down) {
  if (!down || key != UI_KEY_DOWNARROW || menu->itemCount <= 0) return;
  // Item_SetFocus stores the index of the item it focused here, so repeated presses walk through
  // the items from the last one focused.
  const int start = menu->cursorItem[0];
  for (int step = 1; step <= menu->itemCount; ++step) {
    int index = start + step;
    // The second modulo keeps the index in range when start is negative: with 5 items and start
    // -3, step 1 gives -2, then 3. With start 4, step 1 wraps to 0.
    index = ((index % menu->itemCount) + menu->itemCount) % menu->itemCount;
    item_def_t *item = menu->items[index];
    if (!item || index == start) continue;
    // A refused item is skipped and the search goes on. Text items also need the cursor inside
    // their text rectangle, so the key alone does not reach them.
    if (Item_SetFocus(context, item, context->cursorX, context->cursorY)) return;
  }
}
}  // namespace

// Filled by position, so the order must match the fields of ui_menu_services_t. An entry may be
// null: scripts are then recorded, keys go to HandleKeyLeast, and expressions count as failed.
ui_menu_services_t uiMenuServices = {nullptr, UI_ExprEvaluateBool, UI_ExprEvaluateNumber, UI_ExprEvaluateText,
                                     nullptr, nullptr,           nullptr,               Expr_FreeStatement, nullptr};

bool UI_HasExpression(const expression_statement_t &statement) { return statement.numEntries > 0; }

// A window with neither flag always passes. One with both never does, because the value 2 fails
// the second test and any other value fails the first.
bool UI_NetSourceAllows(int ownerDrawFlags) {
  const int netSource = Dvar_GetIntByName("ui_netSource");
  if ((ownerDrawFlags & UI_SHOW_FAVORITESERVERS) && netSource != 2) return false;
  if ((ownerDrawFlags & UI_SHOW_NOTFAVORITESERVERS) && netSource == 2) return false;
  return true;
}

// Tests the type before reading typeData. A null item, a wrong type and an absent definition all
// print the same message and give null, so callers have to check the result.
editfield_def_t *Item_GetEditFieldDef(item_def_t *item) {
  if (item && Item_IsEditFieldType(item->dataType) && item->typeData.editField) return item->typeData.editField;
  Com_Printf(CON_CHANNEL_UI,
             "Menu Error: Expecting type: ITEM_TYPE_EDITFIELD, ITEM_TYPE_NUMERICFIELD, ITEM_TYPE_DECIMALFIELD, "
             "ITEM_TYPE_VALIDFILEFIELD, ITEM_TYPE_UPREDITFIELD, ITEM_TYPE_YESNO, ITEM_TYPE_BIND, ITEM_TYPE_SLIDER, "
             "or ITEM_TYPE_TEXT\n");
  return nullptr;
}

listbox_def_t *Item_GetListBoxDef(item_def_t *item) {
  if (item && item->dataType == ITEM_TYPE_LISTBOX && item->typeData.listBox) return item->typeData.listBox;
  Com_Printf(CON_CHANNEL_UI, "Menu Error: Expecting type: ITEM_TYPE_LISTBOX\n");
  return nullptr;
}

namespace {
void (*StatementRelease())(expression_statement_t *) {
  // Falls back to the default release function, so a table installed with a null entry still frees
  // its statements.
  return uiMenuServices.freeStatement ? uiMenuServices.freeStatement : Expr_FreeStatement;
}
}  // namespace

// Releases what the item's eight expressions hold, not the item itself. An expression field added
// to item_def_t must be added to this list too.
void Item_FreeMemory(item_def_t *item) {
  void (*release)(expression_statement_t *) = StatementRelease();
  for (expression_statement_t *statement : {&item->visibleExp, &item->textExp, &item->materialExp, &item->rectXExp,
                                            &item->rectYExp, &item->rectWExp, &item->rectHExp, &item->forecolorAExp})
    release(statement);
}

// Handles the items before the menu's own three expressions. The menu stays in the context's
// loaded list and stack, so the caller must make sure it is no longer used from there.
void Menu_FreeMemory(menu_def_t *menu) {
  if (!menu) return;
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i]) Item_FreeMemory(menu->items[i]);
  void (*release)(expression_statement_t *) = StatementRelease();
  for (expression_statement_t *statement : {&menu->visibleExp, &menu->rectXExp, &menu->rectYExp})
    release(statement);
}

void UI_RunItemScript(ui_context_t *context, item_def_t *item, const char *script) {
  if (!script || !item) return;
  if (uiMenuServices.runScript) {
    uiMenuServices.runScript(context, item, script);
    return;
  }
  // Without a script runner the text is only recorded, under the name of the parent menu or an
  // empty name if there is none.
  UI_RecordScript(item->parent && item->parent->window.name ? item->parent->window.name : "", script);
}

void UI_RunMenuScript(ui_context_t *context, menu_def_t *menu, const char *script) {
  if (!script) return;
  // Scripts of the menu itself run with a stand-in item whose parent is the menu.
  item_def_t item{};
  item.parent = menu;
  UI_RunItemScript(context, &item, script);
}

void UI_MenuHandleKey(ui_context_t *context, menu_def_t *menu, int key, bool down) {
  if (uiMenuServices.handleKey) uiMenuServices.handleKey(context, menu, key, down);
  else HandleKeyLeast(context, menu, key, down);
}

void UI_SetDebugMode(bool on) { g_debugMode = on; }
bool UI_IsDebugMode() { return g_debugMode; }
int UI_GetActiveScreen() { return g_activeScreen; }
void UI_SetActiveScreen(int screen) { g_activeScreen = screen; }

// Stores the pointer without copying the menu, so the menu must outlive its place in the list.
// When the list is full it returns false and changes nothing; duplicates are not looked for.
bool UI_AddLoadedMenu(ui_context_t *context, menu_def_t *menu) {
  if (context->menuCount >= MAX_LOADED_MENUS) return false;
  context->menus[context->menuCount++] = menu;
  return true;
}

// Ignores case and returns the first match in load order, so a later menu with the same name
// cannot be reached by name.
menu_def_t *Menu_FindByName(ui_context_t *context, const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < context->menuCount; ++i) {
    menu_def_t *menu = context->menus[i];
    if (menu && menu->window.name && !I_stricmp(menu->window.name, name)) return menu;
  }
  return nullptr;
}

bool Menu_HasFocus(const menu_def_t *menu) {
  return menu && UI_HasDynamicFlags(menu->window, WINDOW_VISIBLE | WINDOW_HASFOCUS);
}

// Every condition must pass, and the flag is tested first so that a menu switched off costs no
// dvar or expression work. A missing game or client callback never hides a menu. The menu itself
// must not be null.
bool Menu_IsVisible(ui_context_t *context, menu_def_t *menu) {
  const window_def_t &w = menu->window;
  if (!(w.dynamicFlags[0] & WINDOW_VISIBLE)) return false;
  if (!UI_NetSourceAllows(w.ownerDrawFlags)) return false;
  const int lc = context->localClientNum;
  const bool cgameRunning = uiCGame.isRunning && uiCGame.isRunning(lc);
  if ((w.staticFlags & WINDOW_STATIC_HIDDEN_DURING_SCOPE) && cgameRunning && uiCGame.isScopeOverlayActive &&
      uiCGame.isScopeOverlayActive(lc))
    return false;
  if ((w.staticFlags & WINDOW_STATIC_HIDDEN_DURING_FLASH) && cgameRunning && uiCGame.isFlashbanged &&
      uiCGame.isFlashbanged(lc))
    return false;
  if (w.staticFlags & WINDOW_STATIC_HIDDEN_DURING_UI) {
    const client_ui_state_t *state = UiState(lc);
    if (state && (state->keyCatchers & KEYCATCH_UI)) return false;
  }
  if (!ExpressionAllows(context, menu->visibleExp)) {
    if (Dvar_GetIntByName("uiscript_debug"))
      Com_Printf(CON_CHANNEL_UI, "hiding the %s menu becuase the 'visible when' expression was false\n",
                 w.name ? w.name : "unnamed");
    return false;
  }
  return true;
}

// Looks only at open menus: one made visible by Menu_ShowByName without being opened gives false.
// The lowest match on the stack decides.
bool Menu_IsVisibleByName(const char *name) {
  ui_context_t *context = &uiInfoArray;
  for (int i = 0; i < context->openMenuCount; ++i) {
    menu_def_t *menu = context->menuStack[i];
    if (menu->window.name && !I_stricmp(menu->window.name, name)) return Menu_IsVisible(context, menu);
  }
  return false;
}

// Answers whether the item may have the state named by flag. With the list "1" ; "2" and the dvar
// at 2, an item marked SHOW passes a SHOW test and one marked HIDE fails; at 3 the results swap.
// ENABLE and DISABLE work the same way. Without a dvar or a list the test passes.
bool Item_DvarTest(const item_def_t *item, int flag) {
  if (!item->enableDvar || !item->dvarTest) return true;
  const char *value = Dvar_GetVariantStringByName(item->dvarTest);
  bool match = false;
  const char *p = item->enableDvar;
  char token[1024];
  while (UI_NextScriptToken(&p, token, sizeof(token))) {
    if (!strcmp(token, ";")) continue;
    if (!I_stricmp(token, value)) {
      match = true;
      break;
    }
  }
  return match ? (item->dvarFlags & flag) != 0 : (item->dvarFlags & flag) == 0;
}

bool Item_IsVisible(ui_context_t *context, item_def_t *item) {
  if (!(item->window.dynamicFlags[0] & WINDOW_VISIBLE)) return false;
  // The test is asked for SHOW even when the item carries HIDE, because Item_DvarTest turns the
  // answer round when the asked flag is absent.
  if ((item->dvarFlags & (ITEM_DVAR_SHOW | ITEM_DVAR_HIDE)) && !Item_DvarTest(item, ITEM_DVAR_SHOW)) return false;
  if (!ExpressionAllows(context, item->visibleExp)) {
    if (Dvar_GetIntByName("uiscript_debug"))
      Com_Printf(CON_CHANNEL_UI, "Item %s is hidden because its 'visible when' expression is false\n",
                 item->window.name ? item->window.name : "unnamed");
    return false;
  }
  return true;
}

// Searches from the top, so the newest menu wins if more than one carries the focus flags.
menu_def_t *Menu_GetFocused(ui_context_t *context) {
  for (int i = context->openMenuCount - 1; i >= 0; --i)
    if (Menu_HasFocus(context->menuStack[i])) return context->menuStack[i];
  return nullptr;
}

// Goes by the visible flag alone. A full-screen menu hidden by its expression still counts as open
// here.
bool Menu_AnyFullScreenOpen(ui_context_t *context) {
  for (int i = 0; i < context->openMenuCount; ++i) {
    const menu_def_t *menu = context->menuStack[i];
    if (menu->fullscreen && (menu->window.dynamicFlags[0] & WINDOW_VISIBLE)) return true;
  }
  return false;
}

void Menu_Open(ui_context_t *context, menu_def_t *menu) {
  if (!menu) return;
  const int index = StackIndex(context, menu);
  // A 17th menu is refused before anything changes, so the open menus stay as they were.
  if (index < 0 && context->openMenuCount >= MAX_OPEN_MENUS) Com_Error(ERR_DROP, "\x15Too many menus opened");
  // The leave-focus scripts may open or close menus, this one too: the stack is read again after each.
  for (int i = context->openMenuCount - 1; i >= 0; --i)
    if (i < context->openMenuCount) MenuLosesFocus(context, context->menuStack[i]);
  const int now = StackIndex(context, menu);
  // Asked again because the leave-focus scripts may have filled the last slot: 15 open menus pass
  // the first test, but one opened by a script makes 16. The push below has no bound check and
  // relies on Com_Error not returning.
  if (now < 0 && context->openMenuCount >= MAX_OPEN_MENUS) Com_Error(ERR_DROP, "\x15Too many menus opened");
  // A menu already open is moved to the top instead of being stacked twice: opening A on A, B, C
  // gives B, C, A.
  if (now >= 0) RemoveFromStack(context, now);
  context->menuStack[context->openMenuCount++] = menu;
  // Set before any script of this menu runs, so a script that asks for the focused menu finds this
  // one.
  menu->window.dynamicFlags[0] |= WINDOW_VISIBLE | WINDOW_HASFOCUS;
  MenuGainsFocus(context, menu);
  if (context->isCursorVisible && uiMenuServices.applyCursor) uiMenuServices.applyCursor(context, menu);
  // The open script comes after the focus scripts and the cursor, so it has the last word on what
  // they set up.
  UI_RunMenuScript(context, menu, menu->onOpen);
  if (menu->soundLoop) UI_PlayMenuSound(context->localClientNum, menu->soundLoop);
}

bool Menu_OpenByName(ui_context_t *context, const char *name) {
  menu_def_t *menu = Menu_FindByName(context, name);
  if (!menu) return false;
  Menu_Open(context, menu);
  return true;
}

void Menu_Close(ui_context_t *context, menu_def_t *menu) {
  if (!menu) return;
  const int index = StackIndex(context, menu);
  if (index < 0) {
    // A menu shown without being opened is just switched off; no close script runs and focus is
    // not passed on.
    menu->window.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
    return;
  }
  // Runs while the menu is still on the stack and visible, so the script can still work with it as
  // an open menu.
  if (menu->window.dynamicFlags[0] & WINDOW_VISIBLE) UI_RunMenuScript(context, menu, menu->onClose);
  // Read after the close script on purpose: if the script opened another menu, that one has taken
  // focus and it must not be handed out a second time.
  const bool hadFocus = Menu_HasFocus(menu);
  // The close script may have changed the stack.
  const int now = StackIndex(context, menu);
  if (now >= 0) RemoveFromStack(context, now);
  if (hadFocus) {
    // Hidden menus on the stack are stepped over. The loop ends after one hand-over, so it does
    // not matter to it if the focus scripts change the stack.
    for (int i = context->openMenuCount - 1; i >= 0; --i) {
      menu_def_t *next = context->menuStack[i];
      if (next->window.dynamicFlags[0] & WINDOW_VISIBLE) {
        next->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
        MenuGainsFocus(context, next);
        break;
      }
    }
  }
  menu->window.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
}

void Menu_CloseNamed(ui_context_t *context, const char *name) { Menu_Close(context, Menu_FindByName(context, name)); }

void Menu_CloseAll(ui_context_t *context) {
  // Walks the loaded list, since the stack shrinks under the loop. Each close of a focused menu
  // passes focus on, so focus scripts of menus about to be closed may run on the way.
  for (int i = 0; i < context->menuCount; ++i) Menu_Close(context, context->menus[i]);
}

// Sets the flag only: no stack entry, focus or script. Menu_PaintAll then draws the menu beneath
// the open ones. Returns null if the name is unknown.
menu_def_t *Menu_ShowByName(ui_context_t *context, const char *name) {
  menu_def_t *menu = Menu_FindByName(context, name);
  if (menu) menu->window.dynamicFlags[0] |= WINDOW_VISIBLE;
  return menu;
}

menu_def_t *Menu_HideByName(ui_context_t *context, const char *name) {
  menu_def_t *menu = Menu_FindByName(context, name);
  if (menu) menu->window.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
  return menu;
}

// Drops the flag before the script runs, so the script no longer finds the item focused. It stops
// at the first focused item, and the menu must not be null.
void Menu_ClearFocus(ui_context_t *context, menu_def_t *menu) {
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *item = menu->items[i];
    if (item && (item->window.dynamicFlags[0] & WINDOW_HASFOCUS)) {
      item->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
      UI_RunItemScript(context, item, item->leaveFocus);
      return;
    }
  }
}

bool Item_SetFocus(ui_context_t *context, item_def_t *item, float x, float y) {
  if (!item || (item->window.staticFlags & WINDOW_STATIC_DECORATION) ||
      !(item->window.dynamicFlags[0] & WINDOW_VISIBLE))
    return false;
  // An item that already has focus reports success without running its focus script again.
  if (UI_HasDynamicFlags(item->window, WINDOW_HASFOCUS | WINDOW_VISIBLE) && Item_IsVisible(context, item)) return true;
  menu_def_t *menu = item->parent;
  if (!menu) return false;
  menu_def_t *focused = Menu_GetFocused(context);
  // The focused menu shields what it overlaps. With it at 0,0 and this menu at 100,100, both 200
  // by 200, the point 150,150 is refused while 250,250 goes on.
  if (!Menu_HasFocus(menu) && focused && focused != menu && PointInRect(x, y, focused->window.rect) &&
      PointInRect(x, y, menu->window.rect))
    return false;
  if ((item->dvarFlags & (ITEM_DVAR_ENABLE | ITEM_DVAR_DISABLE)) && !Item_DvarTest(item, ITEM_DVAR_ENABLE))
    return false;
  if (!Item_IsVisible(context, item)) return false;
  // Remembered before the focus is cleared, because the text test further down can still refuse
  // the new item.
  item_def_t *lost = nullptr;
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i] && (menu->items[i]->window.dynamicFlags[0] & WINDOW_HASFOCUS)) lost = menu->items[i];
  Menu_ClearFocus(context, menu);
  if (item->type == ITEM_TYPE_TEXT) {
    if (!PointInRect(x, y, item->textRect[0])) {
      if (lost) {
        // Gives focus back to the previous item. Its leave script has already run, so its focus
        // script runs again to balance it.
        lost->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
        UI_RunItemScript(context, lost, lost->onFocus);
      }
      return false;
    }
  }
  item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  UI_RunItemScript(context, item, item->onFocus);
  // Keeps the menu's cursor index in step with the focus; HandleKeyLeast starts its search from
  // it.
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i] == item) menu->cursorItem[0] = i;
  return true;
}

// Turns item rectangles relative to the menu into screen ones. With the menu at x 100, a border of
// size 2 and an item at 10, the item lands at 112. It starts from rectClient each time, so
// repeated calls do not add up.
void Menu_UpdatePosition(menu_def_t *menu) {
  float x = menu->window.rect.x, y = menu->window.rect.y;
  if (menu->window.border) {
    x += menu->window.borderSize;
    y += menu->window.borderSize;
  }
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *item = menu->items[i];
    if (!item) continue;
    rect_def_t &r = item->window.rect;
    const rect_def_t &c = item->window.rectClient;
    r = c;
    r.x = x + c.x;
    r.y = y + c.y;
    // An item with no alignment of its own takes the menu's, so both are scaled from the same side
    // of the screen.
    if (c.horzAlign == 0 && c.vertAlign == 0) {
      r.horzAlign = menu->window.rect.horzAlign;
      r.vertAlign = menu->window.rect.vertAlign;
    }
    // Forgets the measured text size, which belonged to the old position. Until it is measured
    // again no point lies inside the text.
    item->textRect[0].w = 0;
    item->textRect[0].h = 0;
  }
}

void Window_FadeStep(ui_context_t *context, window_def_t *window, float *alpha, float fadeAmount, float fadeInAmount,
                     float fadeClamp, int fadeCycle) {
  uint32_t &flags = window->dynamicFlags[0];
  if (!(flags & (WINDOW_FADINGOUT | WINDOW_FADINGIN))) return;
  // At most one step per call, however much time has passed, so a slow frame rate lengthens the
  // fade.
  if (context->realTime <= window->nextTime) return;
  // In 64 bits: the cycle comes from a menu file and may be any int.
  window->nextTime = HeldInt(static_cast<int64_t>(context->realTime) + fadeCycle);
  // Fading out wins if both flags are set. At the end alpha is held at 0 and the window also loses
  // its visible flag: from 0.25 by 0.1 it goes to about 0.15, 0.05, then 0 and hidden.
  if (flags & WINDOW_FADINGOUT) {
    *alpha -= fadeAmount;
    if (*alpha <= 0) {
      *alpha = 0;
      flags &= ~(WINDOW_FADINGOUT | WINDOW_VISIBLE);
    }
  } else {
    *alpha += fadeInAmount;
    if (*alpha >= fadeClamp) {
      *alpha = fadeClamp;
      flags &= ~WINDOW_FADINGIN;
    }
  }
}

void Menu_Paint(ui_context_t *context, menu_def_t *menu) {
  if (!menu) return;
  const char *only = Dvar_GetStringByName("ui_showMenuOnly");
  // The filter applies only to menus that have a name; nameless ones are still painted.
  if (only && only[0] && menu->window.name && menu->window.name[0] && I_stricmp(menu->window.name, only)) return;
  if (!Menu_IsVisible(context, menu)) return;
  if (menu->soundLoop) UI_PlayMenuSound(context->localClientNum, menu->soundLoop);
  // Blurs add as the root of the sum of squares: 3 and 4 give 5. It comes after the visibility
  // test, so hidden menus add nothing.
  context->blurRadiusOut =
      std::sqrt(context->blurRadiusOut * context->blurRadiusOut + menu->blurRadius * menu->blurRadius);
  float value = 0;
  // A failed evaluation puts the menu at 0, not at its previous place. This has to come before
  // Menu_UpdatePosition, which derives the item positions from this rectangle.
  if (UI_HasExpression(menu->rectXExp))
    menu->window.rect.x =
        uiMenuServices.evaluateNumber && uiMenuServices.evaluateNumber(context, &menu->rectXExp, &value) ? value : 0;
  if (UI_HasExpression(menu->rectYExp))
    menu->window.rect.y =
        uiMenuServices.evaluateNumber && uiMenuServices.evaluateNumber(context, &menu->rectYExp, &value) ? value : 0;
  Menu_UpdatePosition(menu);
  const screen_placement_t *place = UI_LocalPlacement(context);
  // Covers the whole 640 by 480 area whatever the menu's own rectangle is, and is drawn first so
  // that the window and items lie on top.
  if (menu->fullscreen && menu->window.background)
    UI_DrawPic(place, 0, 0, 640, 480, menu->window.rect.horzAlign, menu->window.rect.vertAlign, nullptr,
               menu->window.background);
  Window_Paint(context, &menu->window, menu->fadeAmount, menu->fadeInAmount, menu->fadeClamp, menu->fadeCycle);
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i]) Item_Paint(context, menu->items[i]);
  if (g_debugMode) {
    static const float white[4] = {1, 1, 1, 1};
    const rect_def_t &r = menu->window.rect;
    UI_DrawRect(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, 1, white);
  }
  UI_NoteShownMenu(menu);
}

void Menu_PaintAll(ui_context_t *context) {
  // Menu_Paint only adds to this radius, so it has to start from zero in each frame.
  context->blurRadiusOut = 0;
  UI_BeginShownMenus();
  // Menus shown without being opened are drawn first and so lie under the whole stack.
  for (int i = 0; i < context->menuCount; ++i)
    if (StackIndex(context, context->menus[i]) < 0) Menu_Paint(context, context->menus[i]);
  int first = 0;
  // Finds the topmost full-screen menu, as those under it would be covered. With A, full-screen B
  // and C, painting starts at B; with no full-screen menu first stays 0 and all are painted.
  for (int i = context->openMenuCount - 1; i >= 0; --i)
    if (context->menuStack[i]->fullscreen) {
      first = i;
      break;
    }
  for (int i = first; i < context->openMenuCount; ++i) {
    Menu_Paint(context, context->menuStack[i]);
    if (g_debugMode) UI_DrawDebugMenuName(context, context->menuStack[i]);
  }
  UI_DrawOverlays(context);
}

// ---- The local client's entry points ----------------------------------------------------------
void UI_OpenMenuByName(const char *name) { Menu_OpenByName(&uiInfoArray, name); }
void Menu_CloseByName(const char *name) { Menu_CloseNamed(&uiInfoArray, name); }
bool Menu_AnyFullScreenOpen() { return Menu_AnyFullScreenOpen(&uiInfoArray); }
void Menu_CloseAll() { Menu_CloseAll(&uiInfoArray); }
void Menu_OpenByName(const char *name) { Menu_OpenByName(&uiInfoArray, name); }

void UI_CloseAllMenus(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  Menu_CloseAll(context);
  // With no menus loaded, the active screen, the key catchers and the pause dvar are left alone.
  if (context->menuCount <= 0) return;
  g_activeScreen = 0;
  if (localClientNum != -1) MaskKeyCatchers(localClientNum, ~KEYCATCH_UI);
  Dvar_SetIntByName("cl_paused", 0);
  // A script run by the first pass may have opened a menu that the pass had already gone by; this
  // second pass closes it.
  Menu_CloseAll(context);
}

void UI_DismissMenusOnMapRestart(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  if (context->menuCount <= 0) return;
  if (Menu_GetFocused(context)) {
    // A visible full-screen menu keeps the whole stack open. The key catchers are touched only
    // when no menu has focus.
    if (!Menu_AnyFullScreenOpen(context)) Menu_CloseAll(context);
    return;
  }
  // Clearing the menu bit ends the menus' capture of the keys with it.
  if (localClientNum != -1) MaskKeyCatchers(localClientNum, ~KEYCATCH_UI);
}

bool UI_OpenQuickMessage(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  client_ui_state_t *state = UiState(localClientNum);
  // The null test must come before connectionState is read. All refusals happen here, before
  // anything is changed.
  if (UI_IsDemoPlaying() || !state || state->connectionState != 10 || Menu_AnyFullScreenOpen(context)) return false;
  if (context->menuCount > 0) {
    context->cursorX = 639;
    context->cursorY = 479;
    g_activeScreen = 7;
    if (uiClient.setMenuKeyCatcher) uiClient.setMenuKeyCatcher(localClientNum);
    state->menuFlags = 1;
    // Closing first leaves the quick message without older menus beneath it. The result is true
    // even if no menu of that name is loaded.
    Menu_CloseAll(context);
    Menu_OpenByName(context, "quickmessage");
  }
  return true;
}

bool UI_OpenInGameMenu(int localClientNum, const char *name, bool keepCursor) {
  ui_context_t *context = &uiInfoArray;
  if (menu_def_t *focused = Menu_GetFocused(context)) {
    // A focused menu may be replaced only while the active screen is 9 or 10; otherwise the
    // request is refused and nothing changes.
    if (g_activeScreen != 9 && g_activeScreen != 10) return false;
    // Asking for the menu that already has focus succeeds without reopening it, so its scripts do
    // not run again and the cursor stays put.
    if (focused->window.name && !I_stricmp(focused->window.name, name)) return true;
  }
  g_activeScreen = 9;
  if (!keepCursor) {
    // The last point of the 640 by 480 area, its bottom right corner. keepCursor leaves the cursor
    // where it was.
    context->cursorX = 639;
    context->cursorY = 479;
  }
  if (localClientNum != -1 && uiClient.setMenuKeyCatcher) uiClient.setMenuKeyCatcher(localClientNum);
  Menu_CloseAll(context);
  Menu_OpenByName(context, name);
  return true;
}

void UI_ClearErrorPopupDvars() {
  for (const char *name : {"error_menu_info", "com_errorMessage", "com_errorTitle", "ui_onCloseArgs"})
    Dvar_SetStringByName(name, "");
  if (Dvar_FindVar("com_isNotice")) Dvar_SetBoolByName("com_isNotice", false);
  else Dvar_SetStringByName("com_isNotice", "0");
}

