// Walkers of menu lists, menus and items.
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Takes 24 bytes of image: four floats, then the two alignment words as integers. Load_Window
// depends on that size, since it puts the second rectangle at 28, right behind the one that starts
// at 4.
void Load_Rect(rect_def_t &rect, const uint8_t *image) {
  rect.x = F32(image, 0);
  rect.y = F32(image, 4);
  rect.w = F32(image, 8);
  rect.h = F32(image, 12);
  rect.horzAlign = I32(image, 16);
  rect.vertAlign = I32(image, 20);
}

// Four consecutive floats, so a color covers 16 bytes. That is the spacing of a window's colors at
// 88, 104, 120 and 136.
void Load_Color(float *color, const uint8_t *image) {
  for (int i = 0; i < 4; ++i) color[i] = F32(image, static_cast<size_t>(i) * 4);
}

// A window covers the first 156 bytes of both an item and a menu, so Load_Item and Load_Menu pass
// their own image pointer unshifted and read their first own field at 156. A change to this layout
// shifts every later offset in those two.
void Load_Window(window_def_t &window, const uint8_t *image) {
  window.name = LoadString(U32(image, 0));
  Load_Rect(window.rect, image + 4);
  Load_Rect(window.rectClient, image + 28);
  window.group = LoadString(U32(image, 52));
  window.style = I32(image, 56);
  window.border = I32(image, 60);
  window.ownerDraw = I32(image, 64);
  window.ownerDrawFlags = I32(image, 68);
  window.borderSize = F32(image, 72);
  window.staticFlags = U32(image, 76);
  // The image has one word here, since nextTime follows at 84, so only slot 0 is filled from it.
  window.dynamicFlags[0] = U32(image, 80);
  window.nextTime = I32(image, 84);
  Load_Color(window.foreColor, image + 88);
  Load_Color(window.backColor, image + 104);
  Load_Color(window.borderColor, image + 120);
  Load_Color(window.outlineColor, image + 136);
  window.background = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 152)).material;
}

// Loads a linked list of 12-byte handlers by calling itself for the link at offset 8. A zero code
// ends the list and gives null, so an item or menu without handlers ends up with a null execKeys.
exec_key_t *Load_KeyHandler(uint32_t code) {
  if (!code) return nullptr;
  // The list's length is also the depth of the recursion. The guard is a local, so it stays alive
  // while the handlers behind this one load, and one guard exists per open level.
  NestingGuard nesting("key handler list");
  return LoadInlineStruct<exec_key_t>(code, 4, 1, 12, "key handler", [](exec_key_t &handler, const uint8_t *image) {
    handler.key = I32(image, 0);
    handler.action = LoadString(U32(image, 4));
    handler.next = Load_KeyHandler(U32(image, 8));
  });
}

// A statement is 8 bytes of image: an entry count, then the code of an array of pointers. Each
// pointer has a code of its own, from which one 12-byte entry is loaded, so entries are reached
// through two levels.
void Load_Statement(expression_statement_t &statement, const uint8_t *image) {
  statement.numEntries = I32(image, 0);
  // Has to come before the cast below, which would turn a count of -1 into 4294967295.
  if (statement.numEntries < 0) DB_CorruptFile("expression entries");
  statement.entries = LoadInlinePointers<expression_entry_t>(
      U32(image, 4), static_cast<uint32_t>(statement.numEntries), "expression entries", [](uint32_t code) {
        return LoadInlineStruct<expression_entry_t>(code, 4, 1, 12, "expression entry",
                                                    [](expression_entry_t &entry, const uint8_t *entryImage) {
                                                      entry.type = I32(entryImage, 0);
                                                      entry.dataType = I32(entryImage, 4);
                                                      // The word is kept as a plain value first; for an
                                                      // entry whose type is not 0 and whose dataType is 2,
                                                      // the same word is then taken as a string code.
                                                      entry.operand.value = U32(entryImage, 8);
                                                      // An entry of type 0 is not looked at further.
                                                      if (entry.type != 0 && entry.dataType == 2)
                                                        entry.operand.string = LoadString(U32(entryImage, 8));
                                                    });
      });
}

// Runs as the callback for a list box item's 364-byte type data. The double click string is loaded
// before the three materials, which sit in the last 12 bytes.
void Load_ListBox(listbox_def_t &box, const uint8_t *image) {
  box.mousePos = I32(image, 0);
  box.startPos[0] = I32(image, 4);
  box.endPos[0] = I32(image, 8);
  box.elementWidth = F32(image, 12);
  box.elementHeight = F32(image, 16);
  box.elementStyle = I32(image, 20);
  box.numColumns = I32(image, 24);
  // All MAX_LB_COLUMNS slots are read whatever numColumns says, because the image has a fixed
  // array. A column is four integers in 16 bytes, so column 2 starts at 28 + 2 * 16 = 60.
  for (int i = 0; i < MAX_LB_COLUMNS; ++i) {
    const uint8_t *column = image + 28 + i * 16;
    box.columnInfo[i] = {I32(column, 0), I32(column, 4), I32(column, 8), I32(column, 12)};
  }
  box.doubleClick = LoadString(U32(image, 288));
  box.notselectable = I32(image, 292);
  box.noScrollBars = I32(image, 296);
  box.usePaging = I32(image, 300);
  Load_Color(box.selectBorder, image + 304);
  Load_Color(box.disableColor, image + 320);
  Load_Color(box.focusColor, image + 336);
  box.selectIcon = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 352)).material;
  box.backgroundItemListbox = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 356)).material;
  box.highlightTexture = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 360)).material;
}

// Holds plain numbers only, so nothing further is loaded for it. The fields read end at 28, while
// Load_Item asks for 32 bytes; the last word is not kept.
void Load_EditField(editfield_def_t &field, const uint8_t *image) {
  field.minVal = F32(image, 0);
  field.maxVal = F32(image, 4);
  field.defVal = F32(image, 8);
  field.maxChars = I32(image, 12);
  field.maxCharsGotoNext = I32(image, 16);
  field.maxPaintChars = I32(image, 20);
  field.paintOffset = I32(image, 24);
}

void Load_Multi(multi_def_t &multi, const uint8_t *image) {
  // Three parallel arrays, in which index i describes one choice. Separate loops load all the
  // names before the first dvarStr, an order that one merged loop would change. Every slot is
  // read, whatever count holds.
  for (int i = 0; i < MAX_MULTI_DVARS; ++i) multi.dvarList[i] = LoadString(U32(image, i * 4));
  for (int i = 0; i < MAX_MULTI_DVARS; ++i) multi.dvarStr[i] = LoadString(U32(image, 128 + i * 4));
  for (int i = 0; i < MAX_MULTI_DVARS; ++i) multi.dvarValue[i] = F32(image, 256 + i * 4);
  multi.count = I32(image, 384);
  multi.strDef = I32(image, 388);
}

// Fills one item from its 376-byte image. The type is read early because it decides further down
// how the type data word is understood.
void Load_Item(item_def_t &item, const uint8_t *image) {
  Load_Window(item.window, image);
  Load_Rect(item.textRect[0], image + 156);
  item.type = I32(image, 180);
  item.dataType = I32(image, 184);
  item.alignment = I32(image, 188);
  item.textFont = I32(image, 192);
  item.textAlign = I32(image, 196);
  item.textAlignX = F32(image, 200);
  item.textAlignY = F32(image, 204);
  item.textScale = F32(image, 208);
  item.textStyle = I32(image, 212);
  item.gameMsgWindowIndex = I32(image, 216);
  item.gameMsgWindowMode = I32(image, 220);
  item.itemFlags = I32(image, 228);
  // Pairs with offsets by index: texts[0] is item.text at 224, texts[1] is mouseEnterText at 236.
  // An entry added to or moved in one array needs the same change in the other, and the loop bound
  // of 12 must match both.
  const char **texts[] = {&item.text,       &item.mouseEnterText, &item.mouseExitText, &item.mouseEnter,
                          &item.mouseExit,  &item.action,         &item.accept,        &item.onFocus,
                          &item.leaveFocus, &item.dvar,           &item.dvarTest,      &item.onListboxSelectionChange};
  const int offsets[] = {224, 236, 240, 244, 248, 252, 256, 260, 264, 268, 272, 276};
  for (int i = 0; i < 12; ++i) *texts[i] = LoadString(U32(image, offsets[i]));
  item.execKeys = Load_KeyHandler(U32(image, 280));
  item.enableDvar = LoadString(U32(image, 284));
  item.dvarFlags = I32(image, 288);
  item.focusSound = LoadAssetRef(ASSET_TYPE_SOUND, U32(image, 292)).sound;
  item.special = F32(image, 296);
  item.cursorPos[0] = I32(image, 300);
  item.imageTrack = I32(image, 308);
  // One word with a meaning that depends on item.type: the code of a list box, an edit field or a
  // multi, or of a plain string for ITEM_TYPE_DVARENUM. For any other type it goes unused and
  // nothing is loaded.
  const uint32_t typeData = U32(image, 304);
  if (item.type == ITEM_TYPE_LISTBOX) {
    item.typeData.listBox = LoadInlineStruct<listbox_def_t>(typeData, 4, 1, 364, "list box", Load_ListBox);
  } else if (Item_IsEditFieldType(item.type)) {
    item.typeData.editField = LoadInlineStruct<editfield_def_t>(typeData, 4, 1, 32, "edit field", Load_EditField);
  } else if (item.type == ITEM_TYPE_MULTI) {
    item.typeData.multi = LoadInlineStruct<multi_def_t>(typeData, 4, 1, 392, "multi", Load_Multi);
  } else if (item.type == ITEM_TYPE_DVARENUM) {
    item.typeData.enumDvarName = LoadString(typeData);
  }
  // The order matches the image, where eight statements of 8 bytes follow each other from 312. The
  // last one, forecolorAExp, starts at 312 + 8 * 7 = 368 and ends at 376, the size of an item.
  expression_statement_t *expressions[] = {&item.visibleExp, &item.textExp,  &item.materialExp, &item.rectXExp,
                                           &item.rectYExp,   &item.rectWExp, &item.rectHExp,    &item.forecolorAExp};
  for (int i = 0; i < 8; ++i) Load_Statement(*expressions[i], image + 312 + 8 * i);
}
}  // namespace

// Builds the menu by value: the shared window part first, then strings, key handlers and
// expressions, and the items last. Offsets run on from the window's 156 bytes.
menu_def_t Load_Menu(const uint8_t *image) {
  menu_def_t menu{};
  menu.itemCount = I32(image, 164);
  // Checked before anything is loaded, and needed because the count is cast to unsigned for the
  // item array.
  if (menu.itemCount < 0) DB_CorruptFile("menu item count");
  Load_Window(menu.window, image);
  menu.unkeyedText = LoadString(U32(image, 156));
  menu.fullscreen = I32(image, 160);
  menu.cursorItem[0] = I32(image, 168);
  menu.fadeCycle = I32(image, 172);
  menu.fadeClamp = F32(image, 176);
  menu.fadeAmount = F32(image, 180);
  menu.fadeInAmount = F32(image, 184);
  menu.blurRadius = F32(image, 188);
  menu.onOpen = LoadString(U32(image, 196));
  menu.onFocus = LoadString(U32(image, 200));
  menu.onClose = LoadString(U32(image, 204));
  menu.onESC = LoadString(U32(image, 208));
  menu.execKeys = Load_KeyHandler(U32(image, 212));
  Load_Statement(menu.visibleExp, image + 216);
  menu.allowedBinding = LoadString(U32(image, 224));
  menu.soundLoop = LoadString(U32(image, 228));
  menu.imageTrack = I32(image, 232);
  Load_Color(menu.focusColor, image + 236);
  Load_Color(menu.disableColor, image + 252);
  Load_Statement(menu.rectXExp, image + 268);
  Load_Statement(menu.rectYExp, image + 276);
  // Items belong to the menu and are loaded in place, each from its own code, unlike the menus of
  // a list, which are asset references.
  menu.items = LoadInlinePointers<item_def_t>(
      U32(image, 284), static_cast<uint32_t>(menu.itemCount), "menu items",
      [](uint32_t code) { return LoadInlineStruct<item_def_t>(code, 4, 1, 376, "menu item", Load_Item); });
  return menu;
}

// The list image is three words: name, count and the code of the pointer array. Each menu is
// resolved as an asset, so its contents are not walked here.
menu_list_t Load_MenuList(const uint8_t *image) {
  menu_list_t list{};
  list.name = LoadString(U32(image, 0));
  list.menuCount = I32(image, 4);
  if (list.menuCount < 0) DB_CorruptFile("menu count");
  list.menus = LoadInlinePointers<menu_def_t>(U32(image, 8), static_cast<uint32_t>(list.menuCount), "menus",
                                              [](uint32_t code) { return LoadAssetRef(ASSET_TYPE_MENU, code).menu; });
  return list;
}

// Marks the menus as assets and does not look inside them; what a single menu uses is marked by
// Mark_Menu.
void Mark_MenuList(const menu_list_t *list) {
  if (!list->menus) return;
  for (int i = 0; i < list->menuCount; ++i) MarkHeader(ASSET_TYPE_MENU, list->menus[i]);
}

// Marks the materials and sounds that Load_Window, Load_Item and Load_ListBox resolved. An asset
// reference added to one of those loaders needs a matching mark here.
void Mark_Menu(const menu_def_t *menu) {
  MarkHeader(ASSET_TYPE_MATERIAL, menu->window.background);
  if (!menu->items) return;
  for (int i = 0; i < menu->itemCount; ++i) {
    const item_def_t *item = menu->items[i];
    // The entries of the item array are pointers and may be null.
    if (!item) continue;
    MarkHeader(ASSET_TYPE_MATERIAL, item->window.background);
    xasset_header_t sound{};
    sound.sound = item->focusSound;
    MarkAsset(ASSET_TYPE_SOUND, sound);
    // The type has to be tested before typeData.listBox is used, since Load_Item fills that member
    // for list boxes only and a different one for other types.
    if (item->type == ITEM_TYPE_LISTBOX && item->typeData.listBox) {
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->selectIcon);
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->backgroundItemListbox);
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->highlightTexture);
    }
  }
}
