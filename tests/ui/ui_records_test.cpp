// The menu records' type-data accessors and the release of their expression storage.
#include "ui/menu_fixture.h"

using namespace menutest;
using vkfixture::CaptureOutput;

namespace {
// Adds nothing to MenuTest; it only gives these tests a suite name of their own.
class MenuRecords : public MenuTest {};
}  // namespace

TEST_F(MenuRecords, TypeDataAccessorsRefuseOtherKinds) {
  menu_def_t *m = AddMenu("m");
  // The nine numbers are the edit-field kinds that the error text further down names. The type is
  // streamed so that a failure tells which one was refused.
  for (int type : {0, 4, 9, 10, 11, 14, 16, 17, 18}) {
    item_def_t *item = AddItem(m, "edit", type);
    EXPECT_EQ(Item_GetEditFieldDef(item), item->typeData.editField) << type;
  }
  listbox_def_t box{};
  item_def_t *list = AddItem(m, "list", ITEM_TYPE_LISTBOX);
  list->typeData.listBox = &box;
  EXPECT_EQ(Item_GetListBoxDef(list), &box);
  std::string out = CaptureOutput([&] { EXPECT_EQ(Item_GetEditFieldDef(list), nullptr); });
  EXPECT_EQ(out,
            "Menu Error: Expecting type: ITEM_TYPE_EDITFIELD, ITEM_TYPE_NUMERICFIELD, ITEM_TYPE_DECIMALFIELD, "
            "ITEM_TYPE_VALIDFILEFIELD, ITEM_TYPE_UPREDITFIELD, ITEM_TYPE_YESNO, ITEM_TYPE_BIND, ITEM_TYPE_SLIDER, or "
            "ITEM_TYPE_TEXT\n");
  item_def_t *plain = AddItem(m, "plain", ITEM_TYPE_BUTTON);
  out = CaptureOutput([&] { EXPECT_EQ(Item_GetListBoxDef(plain), nullptr); });
  EXPECT_EQ(out, "Menu Error: Expecting type: ITEM_TYPE_LISTBOX\n");
  // An item with no type data at all is refused the same way.
  out = CaptureOutput([&] { EXPECT_EQ(Item_GetEditFieldDef(plain), nullptr); });
  EXPECT_FALSE(out.empty());
}

TEST_F(MenuRecords, FreeingAMenuReleasesEveryExpressionOnce) {
  menu_def_t *m = AddMenu("m");
  AddItem(m, "a", ITEM_TYPE_BUTTON);
  AddItem(m, "b", ITEM_TYPE_TEXT);
  m->items[m->itemCount++] = nullptr;  // a missing item is passed over
  // A lambda without captures can still use a static local. Being static, the vector outlives one
  // run of the test, so it is cleared first.
  static std::vector<const expression_statement_t *> freed;
  freed.clear();
  uiMenuServices.freeStatement = [](expression_statement_t *s) { freed.push_back(s); };
  Menu_FreeMemory(m);
  // Two items with eight expressions each and three of the menu's own make 19. Items go first:
  // item 1 ends at index 1 * 8 + 7 = 15, and the menu holds 16 to 18. The null third item adds
  // nothing.
  ASSERT_EQ(freed.size(), 2u * 8 + 3);
  EXPECT_EQ(freed[0], &m->items[0]->visibleExp);
  EXPECT_EQ(freed[15], &m->items[1]->forecolorAExp);
  EXPECT_EQ(freed[16], &m->visibleExp);
  EXPECT_EQ(freed[18], &m->rectYExp);
}

TEST_F(MenuRecords, ContextsHoldAtMost512LoadedMenus) {
  menu_def_t menu{};
  uiInfoArray.menuCount = 0;
  // The same menu is added each time, so repeats take a slot too and the limit counts slots, not
  // distinct menus.
  for (int i = 0; i < MAX_LOADED_MENUS; ++i) ASSERT_TRUE(UI_AddLoadedMenu(&uiInfoArray, &menu));
  EXPECT_FALSE(UI_AddLoadedMenu(&uiInfoArray, &menu));
  EXPECT_EQ(uiInfoArray.menuCount, MAX_LOADED_MENUS);
  // The count drops to zero before the local menu goes out of scope, so code that walks the list
  // by count meets none of these entries.
  uiInfoArray.menuCount = 0;
}
