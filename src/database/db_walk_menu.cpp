// Walkers of menu lists, menus and items.
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
void Load_Window(window_def_t &window, const uint8_t *image) {
  memcpy(window.raw, image, sizeof(window.raw));
  window.stateFlags = I32(image, WINDOW_STATE_FLAGS_OFFSET);
  window.name = LoadString(U32(image, 0));
  window.group = LoadString(U32(image, 52));
  window.background = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 152)).material;
}

item_key_handler_t *Load_KeyHandler(uint32_t code) {
  if (!code) return nullptr;
  NestingGuard nesting("key handler list");
  return LoadInlineStruct<item_key_handler_t>(code, 4, 1, 12, "key handler",
                                              [](item_key_handler_t &handler, const uint8_t *image) {
                                                handler.key = I32(image, 0);
                                                handler.action = LoadString(U32(image, 4));
                                                handler.next = Load_KeyHandler(U32(image, 8));
                                              });
}

void Load_Statement(statement_t &statement, const uint8_t *image) {
  statement.numEntries = I32(image, 0);
  if (statement.numEntries < 0) DB_CorruptFile("expression entries");
  const uint8_t *codes =
      LoadInline(U32(image, 4), 4, static_cast<uint32_t>(statement.numEntries), 4, "expression entries");
  if (!codes) return;
  statement.entries = NativeArray<expression_entry_t *>(static_cast<uint32_t>(statement.numEntries));
  for (int i = 0; i < statement.numEntries; ++i) {
    statement.entries[i] = LoadInlineStruct<expression_entry_t>(
        U32(codes, i * 4), 4, 1, 12, "expression entry", [](expression_entry_t &entry, const uint8_t *entryImage) {
          entry.type = I32(entryImage, 0);
          entry.dataType = I32(entryImage, 4);
          entry.operand.value = U32(entryImage, 8);
          // An entry of type 0 is not looked at further.
          if (entry.type != 0 && entry.dataType == 2) entry.operand.string = LoadString(U32(entryImage, 8));
        });
  }
}

bool IsEditFieldType(int type) {
  switch (type) {
    case 0:
    case 4:
    case 9:
    case 10:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
      return true;
    default:
      return false;
  }
}

void Load_Item(item_def_t &item, const uint8_t *image) {
  memcpy(item.raw, image, sizeof(item.raw));
  item.type = I32(image, 180);
  Load_Window(item.window, image);
  const char **texts[] = {&item.text,       &item.mouseEnterText, &item.mouseExitText, &item.mouseEnter,
                          &item.mouseExit,  &item.action,         &item.accept,        &item.onFocus,
                          &item.leaveFocus, &item.dvar,           &item.dvarTest,      &item.onListboxSelectionChange};
  const int offsets[] = {224, 236, 240, 244, 248, 252, 256, 260, 264, 268, 272, 276};
  for (int i = 0; i < 12; ++i) *texts[i] = LoadString(U32(image, offsets[i]));
  item.onKey = Load_KeyHandler(U32(image, 280));
  item.enableDvar = LoadString(U32(image, 284));
  item.focusSound = LoadAssetRef(ASSET_TYPE_SOUND, U32(image, 292)).sound;
  const uint32_t typeData = U32(image, 304);
  if (item.type == ITEM_TYPE_LISTBOX) {
    item.typeData.listBox = LoadInlineStruct<listbox_def_t>(
        typeData, 4, 1, 364, "list box", [](listbox_def_t &box, const uint8_t *boxImage) {
          memcpy(box.raw, boxImage, sizeof(box.raw));
          box.doubleclick = LoadString(U32(boxImage, 288));
          box.selectIcon = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(boxImage, 352)).material;
          box.backgroundItemListbox = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(boxImage, 356)).material;
          box.highlightTexture = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(boxImage, 360)).material;
        });
  } else if (IsEditFieldType(item.type)) {
    item.typeData.editField = LoadInline(typeData, 4, 1, 32, "edit field");
  } else if (item.type == ITEM_TYPE_MULTI) {
    item.typeData.multi =
        LoadInlineStruct<multi_def_t>(typeData, 4, 1, 392, "multi", [](multi_def_t &multi, const uint8_t *multiImage) {
          memcpy(multi.raw, multiImage, sizeof(multi.raw));
          for (int i = 0; i < MULTI_DEF_ENTRIES; ++i) multi.dvarList[i] = LoadString(U32(multiImage, i * 4));
          for (int i = 0; i < MULTI_DEF_ENTRIES; ++i) multi.dvarStr[i] = LoadString(U32(multiImage, 128 + i * 4));
        });
  } else if (item.type == ITEM_TYPE_DVARENUM) {
    item.typeData.enumDvarName = LoadString(typeData);
  }
  for (int i = 0; i < ITEM_EXPRESSION_COUNT; ++i) Load_Statement(item.expressions[i], image + 312 + 8 * i);
}
}  // namespace

menu_def_t Load_Menu(const uint8_t *image) {
  menu_def_t menu{};
  memcpy(menu.raw, image, sizeof(menu.raw));
  menu.itemCount = I32(image, 164);
  if (menu.itemCount < 0) DB_CorruptFile("menu item count");
  Load_Window(menu.window, image);
  menu.unkeyedText = LoadString(U32(image, 156));
  menu.onOpen = LoadString(U32(image, 196));
  menu.onFocus = LoadString(U32(image, 200));
  menu.onClose = LoadString(U32(image, 204));
  menu.onESC = LoadString(U32(image, 208));
  menu.execKey = Load_KeyHandler(U32(image, 212));
  Load_Statement(menu.visibleExp, image + 216);
  menu.allowedBinding = LoadString(U32(image, 224));
  menu.soundLoop = LoadString(U32(image, 228));
  Load_Statement(menu.rectXExp, image + 268);
  Load_Statement(menu.rectYExp, image + 276);
  if (const uint8_t *codes = LoadInline(U32(image, 284), 4, static_cast<uint32_t>(menu.itemCount), 4, "menu items")) {
    menu.items = NativeArray<item_def_t *>(static_cast<uint32_t>(menu.itemCount));
    for (int i = 0; i < menu.itemCount; ++i)
      menu.items[i] = LoadInlineStruct<item_def_t>(U32(codes, i * 4), 4, 1, 376, "menu item", Load_Item);
  }
  return menu;
}

menu_list_t Load_MenuList(const uint8_t *image) {
  menu_list_t list{};
  list.name = LoadString(U32(image, 0));
  list.menuCount = I32(image, 4);
  if (list.menuCount < 0) DB_CorruptFile("menu count");
  if (const uint8_t *codes = LoadInline(U32(image, 8), 4, static_cast<uint32_t>(list.menuCount), 4, "menus")) {
    list.menus = NativeArray<menu_def_t *>(static_cast<uint32_t>(list.menuCount));
    for (int i = 0; i < list.menuCount; ++i) list.menus[i] = LoadAssetRef(ASSET_TYPE_MENU, U32(codes, i * 4)).menu;
  }
  return list;
}

void Mark_MenuList(const menu_list_t *list) {
  if (!list->menus) return;
  for (int i = 0; i < list->menuCount; ++i) MarkHeader(ASSET_TYPE_MENU, list->menus[i]);
}

void Mark_Menu(const menu_def_t *menu) {
  MarkHeader(ASSET_TYPE_MATERIAL, menu->window.background);
  if (!menu->items) return;
  for (int i = 0; i < menu->itemCount; ++i) {
    const item_def_t *item = menu->items[i];
    if (!item) continue;
    MarkHeader(ASSET_TYPE_MATERIAL, item->window.background);
    xasset_header_t sound{};
    sound.sound = item->focusSound;
    MarkAsset(ASSET_TYPE_SOUND, sound);
    if (item->type == ITEM_TYPE_LISTBOX && item->typeData.listBox) {
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->selectIcon);
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->backgroundItemListbox);
      MarkHeader(ASSET_TYPE_MATERIAL, item->typeData.listBox->highlightTexture);
    }
  }
}
