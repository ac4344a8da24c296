// Menu lists, menus and items.
#include <cstring>
#include <vector>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_menu.h"

using namespace zonewriter;

namespace {
constexpr int kMenuList = 21, kMenu = 22;
// Builds an item whose type decides which member of typeData is filled. In these tests 0 is an
// edit field, 1 has no data, 6 is a list box, 12 a multi and 13 the name of an enum dvar. The
// caller has to set the matching member. stateFlags comes back as window.dynamicFlags[0].
std::shared_ptr<ItemDesc> Item(const std::string &name, int type, int stateFlags = 0) {
  auto item = std::make_shared<ItemDesc>();
  item->window.name = name;
  item->window.stateFlags = stateFlags;
  item->type = type;
  return item;
}
}  // namespace

TEST_F(DatabaseTest, MenuListsMenusAndItemsRoundTripAndItemsGetTheirParent) {
  auto menu = std::make_shared<MenuDesc>();
  menu->window.name = "main";
  menu->window.group = "mp";
  menu->window.background = Ref(Mat("menu_bg"));
  // Each number picks the string member that the text goes to: 156 comes back as unkeyedText, 196
  // as onOpen, 208 as onESC and 228 as soundLoop. Members without a pair, like onFocus, load as
  // null.
  menu->texts = {{156, "unkeyed"}, {196, "onOpen"}, {208, "onEsc"}, {228, "loop"}};
  // A key-handler list of three nodes nests three levels.
  menu->execKey = std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{
      1, std::string("a1"),
      std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{
          2, std::string("a2"), std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{3, std::string("a3"), nullptr})})});
  menu->visibleExp.present = true;
  // The operand is a string only when an entry has type 1 and operand kind 2. The first entry has
  // kind 2 but type 0, so its all-ones operand must stay a number and not be followed as an inline
  // string. The third entry is null and still counts towards the four.
  menu->visibleExp.entries = {ExprEntryDesc{0, 2, std::nullopt, 0xFFFFFFFFu},  // type 0: its operand is never looked at
                              ExprEntryDesc{1, 2, std::string("dvarBool(x)"), 0}, std::nullopt,
                              ExprEntryDesc{1, 0, std::nullopt, 42}};
  auto list = Item("list", 6);
  list->listBox = std::make_shared<ListBoxDesc>();
  list->listBox->doubleclick = "open x";
  list->listBox->materials[2] = Ref(Mat("highlight"));
  auto dvarEnum = Item("enum", 13);
  dvarEnum->enumDvarName = "ui_enum";
  auto plain = Item("plain", 1);
  plain->texts = {{224, "TEXT"}, {252, "action"}, {284, "enable"}};
  auto multi = Item("multi", 12);
  multi->multi = std::make_shared<MultiDesc>();
  multi->multi->dvarList[0] = "Low";
  multi->multi->dvarStr[31] = "high";
  auto edit = Item("edit", 0);
  // Thirty-two bytes of 6 make each 4-byte word 0x06060606, which is the value expected of
  // paintOffset.
  edit->editField = std::vector<uint8_t>(32, 6);
  // Expression 7 comes back as forecolorAExp, so this also checks the order of the item's
  // expressions.
  edit->expressions[7].present = true;
  edit->expressions[7].entries = {ExprEntryDesc{1, 2, std::string("rgb"), 0}};
  // The null item in the middle keeps its place: itemCount is 6, and the edit item stays at index
  // 5.
  menu->items = {list, dvarEnum, plain, multi, nullptr, edit};
  MenuListDesc menus{"ui/test.menu", {Ref(menu)}};
  ZoneWriter w;
  w.AddAsset(kMenuList, [menus](StreamWriter &s) { WriteMenuList(s, menus); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  const menu_list_t *ml = DB_FindXAssetHeader(ASSET_TYPE_MENULIST, "ui/test.menu", false, 0).menuList;
  ASSERT_TRUE(ml && ml->menuCount == 1);
  const menu_def_t *m = DB_FindXAssetHeader(ASSET_TYPE_MENU, "main", false, 0).menu;
  // The list has to point at the very record registered under the menu's name, not at a copy of
  // its own.
  ASSERT_EQ(ml->menus[0], m);
  EXPECT_STREQ(m->window.group, "mp");
  EXPECT_STREQ(m->window.background->name, "menu_bg");
  EXPECT_STREQ(m->unkeyedText, "unkeyed");
  EXPECT_STREQ(m->onOpen, "onOpen");
  EXPECT_FALSE(m->onFocus);
  EXPECT_STREQ(m->onESC, "onEsc");
  EXPECT_STREQ(m->soundLoop, "loop");
  ASSERT_TRUE(m->execKeys && m->execKeys->next && m->execKeys->next->next);
  EXPECT_STREQ(m->execKeys->next->next->action, "a3");
  EXPECT_FALSE(m->execKeys->next->next->next);
  ASSERT_EQ(m->visibleExp.numEntries, 4);
  EXPECT_EQ(m->visibleExp.entries[0]->operand.value, 0xFFFFFFFFu);
  EXPECT_STREQ(m->visibleExp.entries[1]->operand.string, "dvarBool(x)");
  EXPECT_FALSE(m->visibleExp.entries[2]);
  EXPECT_EQ(m->visibleExp.entries[3]->operand.value, 42u);
  ASSERT_EQ(m->itemCount, 6);
  for (int i = 0; i < 6; ++i)
    if (m->items[i]) {
      // The description has no parent to write; the pointer is filled in when the menu is loaded.
      EXPECT_EQ(m->items[i]->parent, m) << i;
    }
  EXPECT_FALSE(m->items[4]);
  EXPECT_STREQ(m->items[0]->typeData.listBox->doubleClick, "open x");
  EXPECT_STREQ(m->items[0]->typeData.listBox->highlightTexture->name, "highlight");
  EXPECT_FALSE(m->items[0]->typeData.listBox->selectIcon);
  EXPECT_STREQ(m->items[1]->typeData.enumDvarName, "ui_enum");
  EXPECT_FALSE(m->items[2]->typeData.data);  // type 1 walks nothing there
  EXPECT_STREQ(m->items[2]->text, "TEXT");
  EXPECT_STREQ(m->items[2]->action, "action");
  EXPECT_STREQ(m->items[2]->enableDvar, "enable");
  EXPECT_STREQ(m->items[3]->typeData.multi->dvarList[0], "Low");
  EXPECT_STREQ(m->items[3]->typeData.multi->dvarStr[31], "high");
  EXPECT_EQ(m->items[5]->typeData.editField->paintOffset, 0x06060606);  // the field decodes from its words
  EXPECT_STREQ(m->items[5]->forecolorAExp.entries[0]->operand.string, "rgb");

  Sys_LockWrite(&g_dbHashLock);
  // The marks are cleared first so that only Mark_XAsset can set them again. It starts from the
  // list and has to go through the menu to the window's background, and through an item's list box
  // to the highlight material.
  DB_FindXAssetEntry(ASSET_TYPE_MENU, "main")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "highlight")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "menu_bg")->inUse = 0;
  xasset_t asset{ASSET_TYPE_MENULIST, {}};
  asset.header.menuList = const_cast<menu_list_t *>(ml);
  Mark_XAsset(&asset);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MENU, "main")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "highlight")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "menu_bg")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, MenuRecordAndItemByteLayoutsAreAsStated) {
  auto menu = std::make_shared<MenuDesc>();
  menu->window.name = "m";
  menu->items = {Item("i", 13)};
  menu->items[0]->enumDvarName = "d";
  ZoneWriter w;
  w.AddAsset(kMenu, [menu](StreamWriter &s) { WriteMenu(s, *menu); });
  // The menu image is 288 bytes, with the item count at 164 and the code of the item array at 284.
  // With the name, one item code, the 376-byte item and two strings, the record is 288 + 2 + 4 +
  // 376 + 4 = 674 bytes.
  std::vector<uint8_t> expected(288, 0);
  Put32(expected, 0, 0xFFFFFFFFu);
  Put32(expected, 164, 1);
  Put32(expected, 284, 0xFFFFFFFFu);
  expected.insert(expected.end(), {'m', 0});
  // The item pointer array: at a 4-byte boundary of block 4, which the name left at 2.
  const std::vector<uint8_t> itemCode = {0xFF, 0xFF, 0xFF, 0xFF};
  // The boundary matters only for the loaded block; in the zone the codes follow the name with no
  // padding.
  expected.insert(expected.end(), itemCode.begin(), itemCode.end());
  std::vector<uint8_t> item(376, 0);
  Put32(item, 0, 0xFFFFFFFFu);
  // Type 13 makes the member at 304 a string. It is written after the item's own name, so "i"
  // comes before "d".
  Put32(item, 180, 13);
  Put32(item, 304, 0xFFFFFFFFu);
  expected.insert(expected.end(), item.begin(), item.end());
  expected.insert(expected.end(), {'i', 0, 'd', 0});
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  UnloadDirect();
}

TEST_F(DatabaseTest, IncomingMenuTakesOverTheWindowStateOfTheMenuItReplaces) {
  auto older = std::make_shared<MenuDesc>();
  older->window.name = "default_menu";
  older->window.stateFlags = 0x40;
  // "keep" is in both menus and hands its state on. "gone" has no item of its name in the newer
  // menu, so its 0x100 must not turn up anywhere.
  older->items = {Item("keep", 1, 0x17), Item("gone", 1, 0x100)};
  auto newer = std::make_shared<MenuDesc>();
  newer->window.name = "default_menu";
  newer->items = {Item("keep", 1, 0), Item("fresh", 1, 0x6)};
  ZoneWriter a, b;
  a.AddAsset(kMenu, [older](StreamWriter &s) { WriteMenu(s, *older); });
  b.AddAsset(kMenu, [newer](StreamWriter &s) { WriteMenu(s, *newer); });
  ASSERT_EQ(LoadDirect(a.Build(), 21, "zone_a", 8), "");
  const menu_def_t *record = DB_FindXAssetHeader(ASSET_TYPE_MENU, "default_menu", false, 0).menu;
  ASSERT_EQ(LoadDirect(b.Build(), 22, "zone_b", 16), "");
  const menu_def_t *now = DB_FindXAssetHeader(ASSET_TYPE_MENU, "default_menu", false, 0).menu;
  // The address is the same but the contents are new: the items checked below are those of zone_b.
  ASSERT_EQ(now, record);  // the registered record stays in place
  EXPECT_EQ(now->window.dynamicFlags[0], 0x40u);
  ASSERT_EQ(now->itemCount, 2);
  EXPECT_STREQ(now->items[0]->window.name, "keep");
  // 0x17 is 10111 in binary; without bit 1, whose value is 2, it is 10101, or 0x15. For "fresh"
  // the same step turns its own 0x6 into 0x4.
  EXPECT_EQ(now->items[0]->window.dynamicFlags[0], 0x15u);  // taken over, bit 1 cleared
  EXPECT_EQ(now->items[1]->window.dynamicFlags[0], 0x4u);   // no namesake: only bit 1 cleared
  // The zone loaded last goes first, so the overriding menu is gone before the zone it overrode.
  UnloadDirect(22);
  UnloadDirect(21);
}

TEST_F(DatabaseTest, DeepKeyHandlerListsAndNegativeCountsAreZoneErrors) {
  auto menu = std::make_shared<MenuDesc>();
  menu->window.name = "deep";
  std::shared_ptr<KeyHandlerDesc> head;
  // Each new node is put in front of the list, and the writer nests a node inside the one before
  // it, so 5000 nodes nest 5000 levels. The nodes are sound in themselves; the depth alone has to
  // be refused.
  for (int i = 0; i < 5000; ++i) head = std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{i, std::nullopt, head});
  menu->execKey = head;
  ZoneWriter w;
  w.AddAsset(kMenu, [menu](StreamWriter &s) { WriteMenu(s, *menu); });
  ExpectCorruptZone(w.Build(), "deep key handler list");
  // Break the writer's recursion before the list goes away.
  while (head) head = head->next;

  ZoneWriter bad;
  bad.AddAsset(kMenu, [](StreamWriter &s) {
    // The image is made by hand because an item vector cannot have a negative size. All ones at
    // 164 is a count of -1, and the inline code at 284 says that an array follows.
    Record r(288);
    r.U32(164, 0xFFFFFFFFu);
    r.U32(284, kCodeInline);
    s.Data(r.bytes.data(), 288);
  });
  ExpectCorruptZone(bad.Build(), "negative item count");
}

// An incoming menu's items take the window state of the first outgoing item of their name; a menu
// may hold any count of items (a zone's item list may name one item over and over), and the hook
// finds each namesake at once.
TEST(MenuCopyHook, ItemsTakeTheStateOfTheirFirstNamesakeAmongAnyCount) {
  const auto item = [](const char *name, uint32_t flags) {
    item_def_t def{};
    def.window.name = name;
    def.window.dynamicFlags[0] = flags;
    return def;
  };
  // Two outgoing items are named "a", and the first one's state must win. The unnamed item is
  // there to show that two items without names do not count as namesakes.
  item_def_t unnamedOld = item(nullptr, 0x80), firstA = item("a", 0x13), secondA = item("a", 0x20),
             oldB = item("b", 0x42);
  item_def_t newA = item("a", 0x100), newB = item("b", 0x6), newC = item("c", 0x106), unnamedNew = item(nullptr, 0x7);
  // Both lists hold a null entry, which the hook has to step over.
  std::vector<item_def_t *> outgoingItems = {nullptr, &unnamedOld, &firstA, &secondA, &oldB};
  std::vector<item_def_t *> incomingItems = {&newA, nullptr, &newB, &newC, &unnamedNew};
  // Many more of each: incoming names that no outgoing item has, among outgoing items of other names.
  item_def_t manyOld = item("old", 0x8), manyNew = item("new", 0x2);
  // One pointer is repeated, so the lists grow without more items. Comparing each incoming item
  // with each outgoing one would take about 200000 x 200000, or 40 billion, comparisons.
  outgoingItems.insert(outgoingItems.end(), 200000, &manyOld);
  incomingItems.insert(incomingItems.end(), 200000, &manyNew);
  menu_def_t outgoing{}, incoming{};
  outgoing.window.dynamicFlags[0] = 0x55;
  outgoing.items = outgoingItems.data();
  outgoing.itemCount = static_cast<int>(outgoingItems.size());
  incoming.items = incomingItems.data();
  incoming.itemCount = static_cast<int>(incomingItems.size());
  xasset_header_t dest{}, src{};
  dest.menu = &outgoing;
  src.menu = &incoming;
  // The registered menu is the destination and the incoming one the source. The state is carried
  // into the incoming items, which is why the checks read those.
  DB_RunCopyHook(ASSET_TYPE_MENU, dest, src, false);
  EXPECT_EQ(incoming.window.dynamicFlags[0], 0x55u);
  // 0x13 without bit 1 is 0x11. The 0x100 that the incoming item had is gone, since the state is
  // replaced and not merged.
  EXPECT_EQ(newA.window.dynamicFlags[0], 0x11u);  // the first "a", its focus bit cleared
  EXPECT_EQ(newB.window.dynamicFlags[0], 0x40u);
  EXPECT_EQ(newC.window.dynamicFlags[0], 0x104u);  // no namesake: only the focus bit cleared
  // The item keeps its own 0x7 less bit 1, which is 5; the 0x80 of the unnamed outgoing item must
  // not appear.
  EXPECT_EQ(unnamedNew.window.dynamicFlags[0], 0x5u);
  // This item is met 200000 times. Clearing the bit again changes nothing, so the result is the
  // same as for one visit.
  EXPECT_EQ(manyNew.window.dynamicFlags[0], 0x0u);
  // The outgoing items are left as they were.
  EXPECT_EQ(firstA.window.dynamicFlags[0], 0x13u);
  EXPECT_EQ(secondA.window.dynamicFlags[0], 0x20u);
  EXPECT_EQ(manyOld.window.dynamicFlags[0], 0x8u);
}
