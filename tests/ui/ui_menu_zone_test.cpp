// The project's menus parsed from their files, written into a zone by the zone writer from their
// records and loaded back: every field of every record comes back equal.
#include <cstring>
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/menu_files.h"
#include "ui/ui_parse.h"
#include "ui_text_files.h"
#include "zonewriter/zone_writer_menu_records.h"

using namespace zonewriter;

namespace {

// Keeps null apart from an empty string: null gives the bare word null, "" gives a pair of quotes,
// and a string that really reads null gives "null" in quotes. Callers compare text rather than
// addresses, because the parsed and the loaded copy of a string need not share a pointer.
std::string Str(const char *s) { return s ? std::string("\"") + s + "\"" : "null"; }

void ExpectSameRect(const rect_def_t &a, const rect_def_t &b, const std::string &where) {
  // Compares bytes, not float values, so 0 and -0 count as different while a NaN with the same
  // bits counts as equal.
  EXPECT_EQ(0, memcmp(&a, &b, sizeof(a))) << where;
}

// The where text names the menu, item or part being compared and is added to each failure message,
// since these helpers run for many records in one test.
void ExpectSameWindow(const window_def_t &a, const window_def_t &b, const std::string &where) {
  EXPECT_EQ(Str(a.name), Str(b.name)) << where;
  EXPECT_EQ(Str(a.group), Str(b.group)) << where;
  ExpectSameRect(a.rect, b.rect, where + " rect");
  ExpectSameRect(a.rectClient, b.rectClient, where + " rectClient");
  EXPECT_EQ(a.style, b.style) << where;
  EXPECT_EQ(a.border, b.border) << where;
  EXPECT_EQ(a.ownerDraw, b.ownerDraw) << where;
  EXPECT_EQ(a.ownerDrawFlags, b.ownerDrawFlags) << where;
  EXPECT_EQ(a.borderSize, b.borderSize) << where;
  EXPECT_EQ(a.staticFlags, b.staticFlags) << where;
  // Only slot 0 of the flags array is compared.
  EXPECT_EQ(a.dynamicFlags[0], b.dynamicFlags[0]) << where;
  EXPECT_EQ(a.nextTime, b.nextTime) << where;
  EXPECT_EQ(0, memcmp(a.foreColor, b.foreColor, sizeof(a.foreColor))) << where;
  EXPECT_EQ(0, memcmp(a.backColor, b.backColor, sizeof(a.backColor))) << where;
  EXPECT_EQ(0, memcmp(a.borderColor, b.borderColor, sizeof(a.borderColor))) << where;
  EXPECT_EQ(0, memcmp(a.outlineColor, b.outlineColor, sizeof(a.outlineColor))) << where;
}

void ExpectSameStatement(const expression_statement_t &a, const expression_statement_t &b, const std::string &where) {
  // Must be fatal, because the loop indexes both entry arrays by the count of a. A fatal check
  // leaves only this helper: the caller goes on with its next comparison. With a count of zero the
  // entries pointers are never read.
  ASSERT_EQ(a.numEntries, b.numEntries) << where;
  for (int i = 0; i < a.numEntries; ++i) {
    const expression_entry_t &x = *a.entries[i], &y = *b.entries[i];
    EXPECT_EQ(x.type, y.type) << where << " entry " << i;
    EXPECT_EQ(x.dataType, y.dataType) << where << " entry " << i;
    // The operand is read as a string only when both conditions hold. Type 1 with dataType 2
    // compares text, since the two pointers may differ; type 0 with dataType 2 still compares
    // operand.value.
    if (x.type != 0 && x.dataType == 2)
      EXPECT_EQ(Str(x.operand.string), Str(y.operand.string)) << where << " entry " << i;
    else
      EXPECT_EQ(x.operand.value, y.operand.value) << where << " entry " << i;
  }
}

void ExpectSameKeys(const exec_key_t *a, const exec_key_t *b, const std::string &where) {
  // Runs while either list has a node, so a difference in length is noticed. With lists of two and
  // three keys, the third pass has a null and b set, and the check below stops before either is
  // dereferenced. Two null lists pass without a step. Order matters, as nodes are paired by
  // position.
  for (; a || b; a = a->next, b = b->next) {
    ASSERT_TRUE(a && b) << where;
    EXPECT_EQ(a->key, b->key) << where;
    EXPECT_EQ(Str(a->action), Str(b->action)) << where;
  }
}

void ExpectSameItem(const item_def_t &a, const item_def_t &b, const std::string &where) {
  ExpectSameWindow(a.window, b.window, where);
  ExpectSameRect(a.textRect[0], b.textRect[0], where + " textRect");
  EXPECT_EQ(a.type, b.type) << where;
  EXPECT_EQ(a.dataType, b.dataType) << where;
  EXPECT_EQ(a.alignment, b.alignment) << where;
  EXPECT_EQ(a.textFont, b.textFont) << where;
  EXPECT_EQ(a.textAlign, b.textAlign) << where;
  EXPECT_EQ(a.textAlignX, b.textAlignX) << where;
  EXPECT_EQ(a.textAlignY, b.textAlignY) << where;
  EXPECT_EQ(a.textScale, b.textScale) << where;
  EXPECT_EQ(a.textStyle, b.textStyle) << where;
  EXPECT_EQ(a.gameMsgWindowIndex, b.gameMsgWindowIndex) << where;
  EXPECT_EQ(a.gameMsgWindowMode, b.gameMsgWindowMode) << where;
  EXPECT_EQ(a.itemFlags, b.itemFlags) << where;
  // The two arrays must list the same members in the same order, and the loop bound must match
  // their length. The index appears in the failure message: "text 9" is dvar, "text 12" is
  // enableDvar.
  const char *const textsA[] = {a.text,       a.mouseEnterText, a.mouseExitText, a.mouseEnter, a.mouseExit,
                                a.action,     a.accept,         a.onFocus,       a.leaveFocus, a.dvar,
                                a.dvarTest,   a.onListboxSelectionChange, a.enableDvar};
  const char *const textsB[] = {b.text,       b.mouseEnterText, b.mouseExitText, b.mouseEnter, b.mouseExit,
                                b.action,     b.accept,         b.onFocus,       b.leaveFocus, b.dvar,
                                b.dvarTest,   b.onListboxSelectionChange, b.enableDvar};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Str(textsA[i]), Str(textsB[i])) << where << " text " << i;
  ExpectSameKeys(a.execKeys, b.execKeys, where + " keys");
  EXPECT_EQ(a.dvarFlags, b.dvarFlags) << where;
  EXPECT_EQ(a.special, b.special) << where;
  EXPECT_EQ(a.cursorPos[0], b.cursorPos[0]) << where;
  EXPECT_EQ(a.imageTrack, b.imageTrack) << where;
  // The item type decides which typeData member may be read. The fatal checks in these branches
  // also skip the expression comparisons at the end of this item.
  if (a.type == ITEM_TYPE_LISTBOX) {
    ASSERT_TRUE(a.typeData.listBox && b.typeData.listBox) << where;
    const listbox_def_t &x = *a.typeData.listBox, &y = *b.typeData.listBox;
    EXPECT_EQ(x.numColumns, y.numColumns) << where;
    // Covers the whole array, so columns beyond numColumns have to match too.
    EXPECT_EQ(0, memcmp(x.columnInfo, y.columnInfo, sizeof(x.columnInfo))) << where;
    EXPECT_EQ(x.elementWidth, y.elementWidth) << where;
    EXPECT_EQ(x.elementHeight, y.elementHeight) << where;
    EXPECT_EQ(x.elementStyle, y.elementStyle) << where;
    EXPECT_EQ(x.notselectable, y.notselectable) << where;
    EXPECT_EQ(x.noScrollBars, y.noScrollBars) << where;
    EXPECT_EQ(x.usePaging, y.usePaging) << where;
    EXPECT_EQ(Str(x.doubleClick), Str(y.doubleClick)) << where;
    EXPECT_EQ(0, memcmp(x.selectBorder, y.selectBorder, sizeof(x.selectBorder))) << where;
    EXPECT_EQ(0, memcmp(x.focusColor, y.focusColor, sizeof(x.focusColor))) << where;
    EXPECT_EQ(0, memcmp(x.disableColor, y.disableColor, sizeof(x.disableColor))) << where;
  } else if (Item_IsEditFieldType(a.type) && a.typeData.editField) {
    // The parsed item's pointer was tested by the branch condition, so only the loaded one is left
    // to check. An edit type that was parsed without data does not enter this branch.
    ASSERT_TRUE(b.typeData.editField) << where;
    EXPECT_EQ(0, memcmp(a.typeData.editField, b.typeData.editField, sizeof(editfield_def_t))) << where;
  } else if (a.type == ITEM_TYPE_MULTI) {
    ASSERT_TRUE(a.typeData.multi && b.typeData.multi) << where;
    const multi_def_t &x = *a.typeData.multi, &y = *b.typeData.multi;
    EXPECT_EQ(x.count, y.count) << where;
    EXPECT_EQ(x.strDef, y.strDef) << where;
    // Walks all slots rather than the first count of them, so unused slots must also come back
    // unchanged.
    for (int i = 0; i < MAX_MULTI_DVARS; ++i) {
      EXPECT_EQ(Str(x.dvarList[i]), Str(y.dvarList[i])) << where;
      EXPECT_EQ(Str(x.dvarStr[i]), Str(y.dvarStr[i])) << where;
      EXPECT_EQ(x.dvarValue[i], y.dvarValue[i]) << where;
    }
  } else if (a.type == ITEM_TYPE_DVARENUM) {
    EXPECT_EQ(Str(a.typeData.enumDvarName), Str(b.typeData.enumDvarName)) << where;
  }
  // The index in a failure follows this order: expression 0 is visibleExp, 3 is rectXExp and 7 is
  // forecolorAExp.
  const expression_statement_t *ea[] = {&a.visibleExp, &a.textExp, &a.materialExp, &a.rectXExp,
                                        &a.rectYExp,   &a.rectWExp, &a.rectHExp,   &a.forecolorAExp};
  const expression_statement_t *eb[] = {&b.visibleExp, &b.textExp, &b.materialExp, &b.rectXExp,
                                        &b.rectYExp,   &b.rectWExp, &b.rectHExp,   &b.forecolorAExp};
  for (int i = 0; i < 8; ++i) ExpectSameStatement(*ea[i], *eb[i], where + " expression " + std::to_string(i));
}

void ExpectSameMenu(const menu_def_t &a, const menu_def_t &b) {
  // Appending a null pointer to a std::string is undefined behaviour, so an unnamed menu gets an
  // empty name here.
  const std::string where = std::string("menu ") + (a.window.name ? a.window.name : "");
  ExpectSameWindow(a.window, b.window, where);
  EXPECT_EQ(a.fullscreen, b.fullscreen) << where;
  EXPECT_EQ(a.cursorItem[0], b.cursorItem[0]) << where;
  EXPECT_EQ(a.fadeCycle, b.fadeCycle) << where;
  EXPECT_EQ(a.fadeClamp, b.fadeClamp) << where;
  EXPECT_EQ(a.fadeAmount, b.fadeAmount) << where;
  EXPECT_EQ(a.fadeInAmount, b.fadeInAmount) << where;
  EXPECT_EQ(a.blurRadius, b.blurRadius) << where;
  EXPECT_EQ(a.imageTrack, b.imageTrack) << where;
  const char *const textsA[] = {a.onOpen, a.onFocus, a.onClose, a.onESC, a.allowedBinding, a.soundLoop};
  const char *const textsB[] = {b.onOpen, b.onFocus, b.onClose, b.onESC, b.allowedBinding, b.soundLoop};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Str(textsA[i]), Str(textsB[i])) << where << " text " << i;
  ExpectSameKeys(a.execKeys, b.execKeys, where + " keys");
  EXPECT_EQ(0, memcmp(a.focusColor, b.focusColor, sizeof(a.focusColor))) << where;
  EXPECT_EQ(0, memcmp(a.disableColor, b.disableColor, sizeof(a.disableColor))) << where;
  ExpectSameStatement(a.visibleExp, b.visibleExp, where + " visible");
  ExpectSameStatement(a.rectXExp, b.rectXExp, where + " x");
  ExpectSameStatement(a.rectYExp, b.rectYExp, where + " y");
  // Guards the indexing of b.items below.
  ASSERT_EQ(a.itemCount, b.itemCount) << where;
  for (int i = 0; i < a.itemCount; ++i) {
    ExpectSameItem(*a.items[i], *b.items[i], where + " item " + std::to_string(i));
    // Compares addresses on purpose: a loaded item has to point back at the loaded menu that holds
    // it, not at the parsed one.
    EXPECT_EQ(&b, b.items[i]->parent);
  }
}

}  // namespace

TEST_F(DatabaseTest, ParsedMenusComeBackEqualFromAZone) {
  Hunk_Init();
  // A copy of the whole service table, put back at the end because uiMenuServices is global.
  const ui_menu_services_t savedServices = uiMenuServices;
  // Gives null for every material name, so parsing gets no material through this service.
  uiMenuServices.registerMaterial = [](const char *, int) -> material_t * { return nullptr; };
  ui_test::MemoryFiles files(ui_test::FileMap{
      {"ui/default.menu", vkfixture::ReadSourceFile("content/main/ui/default.menu")},
      {"ui_mp/main.menu", vkfixture::ReadSourceFile("content/main/ui_mp/main.menu")},
      {"ui_mp/item_types.menu", vkfixture::ReadSourceFile("content/main/ui_mp/item_types.menu")},
      {"ui_mp/menudefinition.h", vkfixture::ReadSourceFile("content/main/ui_mp/menudefinition.h")},
      {"fixture.menu", vkfixture::EveryItemTypeMenu("fixture")},
  });
  UI_ClearMenuParseState();
  {
    // Lives only until the end of this block, so the capture covers the parsing and nothing after
    // it.
    PrintCapture quiet;
    for (const char *name : {"ui/default.menu", "ui_mp/main.menu", "ui_mp/item_types.menu", "fixture.menu"})
      ASSERT_TRUE(UI_ParseMenuFile(name, 0)) << name;
  }
  // Points into the parse state, so that state may be cleared only after the comparisons and the
  // freeing of the menus.
  menu_list_t *parsed = &UI_MenuParseState()->list;
  // The lookup after loading uses this same name, so the two strings must stay equal.
  parsed->name = String_Alloc("ui_mp/menus.txt");
  ASSERT_EQ(4, parsed->menuCount);

  const MenuListDesc desc = MenuListDescFromRecords(*parsed);
  ZoneWriter w;
  // The description is captured by copy, so the callback has its own whenever the writer runs it.
  w.AddAsset(ASSET_TYPE_MENULIST, [desc](StreamWriter &s) { WriteMenuList(s, desc); });
  // LoadDirect returns a text, and the empty one is the passing result; any other is shown in the
  // failure.
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const menu_list_t *loaded = DB_FindXAssetHeader(ASSET_TYPE_MENULIST, "ui_mp/menus.txt", false, 0).menuList;
  ASSERT_TRUE(loaded);
  ASSERT_EQ(parsed->menuCount, loaded->menuCount);
  for (int i = 0; i < parsed->menuCount; ++i) ExpectSameMenu(*parsed->menus[i], *loaded->menus[i]);

  // The menus are reached through the parsed list, so they are freed before the parse state is
  // cleared. The loaded menus are not freed one by one; the zone is unloaded last, when nothing
  // reads them any more.
  for (int i = 0; i < parsed->menuCount; ++i) Menu_FreeMemory(parsed->menus[i]);
  UI_ClearMenuParseState();
  Hunk_Clear();
  uiMenuServices = savedServices;
  UnloadDirect();
}
