// Golden byte images of menu lists, menus and items, written field by field from the format,
// loaded through the reader and compared with the writer's bytes.
#include "database/golden_fixture.h"
#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_menu.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kMenuList = 21;
}  // namespace

TEST_F(GoldenTest, MenuListMenuKeyHandlersExpressionsAndItemsByType) {
  Bytes g;
  g.U32(kFollows);  // menu list: 0 name
  g.I32(1);         // 4 menuCount
  g.U32(kFollows);  // 8 menus
  g.Text("ml");
  g.U32(kFollows);             // menus[0]: the menu follows
  size_t r = g.Mark();         // the menu (288)
  g.U32(kFollows);             // window: 0 name (group 52 and background 152: 0)
  g.To(r, 164).I32(2);         // 164 itemCount
  g.To(r, 196).U32(kFollows);  // 196 onOpen
  g.To(r, 212).U32(kFollows);  // 212 execKey
  g.I32(2);                    // 216 visibleExp.numEntries
  g.U32(kFollows);             // 220 visibleExp.entries
  g.To(r, 284).U32(kFollows);  // 284 items
  g.To(r, 288);
  g.Text("menu");                         // window name
  g.Text("open");                         // onOpen
  g.I32(13).U32(kFollows).U32(kFollows);  // key handler: 0 key, 4 action, 8 next
  g.Text("a1");                           //   its action, then its next node
  g.I32(27).U32(kNull).U32(kNull);        // next node: key 27, no action, no next
  g.U32(kFollows).U32(kNull);             // visibleExp entries: one entry, then none
  g.I32(1).I32(2).U32(kFollows);          // entry: 0 type 1, 4 dataType 2 (text), 8 the text
  g.Text("dvar");
  g.U32(kFollows).U32(kFollows);  // items[0], items[1]
  r = g.Mark();                   // items[0] (376): a dvar enumeration
  g.U32(kFollows);                // window: 0 name
  g.To(r, 180).I32(13);           // 180 type 13
  g.To(r, 224).U32(kFollows);     // 224 text
  g.To(r, 304).U32(kFollows);     // 304 typeData: the enumerated dvar's name
  g.To(r, 376);
  g.Text("it0");               // window name
  g.Text("Hello");             // text
  g.Text("enumdvar");          // typeData
  r = g.Mark();                // items[1]: a list box
  g.U32(kFollows);             // window: 0 name
  g.To(r, 180).I32(6);         // 180 type 6
  g.To(r, 304).U32(kFollows);  // 304 typeData: the list box
  g.To(r, 320).I32(1);         // 320 textExp.numEntries
  g.U32(kFollows);             // 324 textExp.entries
  g.To(r, 376);
  g.Text("it1");
  r = g.Mark();                // the list box (364)
  g.To(r, 288).U32(kFollows);  // 288 doubleclick
  g.To(r, 352).U32(kFollows);  // 352 selectIcon
  g.U32(kNull).U32(kNull);     // 356, 360
  g.Text("dc");
  NamedRecord(g, 112, "sel");   // the material
  g.U32(kFollows);              // textExp entries: one
  g.I32(0).I32(2).U32(0xDEAD);  // entry of type 0: its operand is not looked at
  ASSERT_TRUE(Load({{kMenuList, kFollows}}, {}, g));
  const menu_list_t *list = DB_FindXAssetHeader(ASSET_TYPE_MENULIST, "ml", false, 0).menuList;
  const menu_def_t *menu = DB_FindXAssetHeader(ASSET_TYPE_MENU, "menu", false, 0).menu;
  ASSERT_TRUE(list && menu);
  ASSERT_EQ(list->menuCount, 1);
  EXPECT_EQ(list->menus[0], menu);
  EXPECT_STREQ(menu->window.name, "menu");
  EXPECT_FALSE(menu->window.group);
  EXPECT_STREQ(menu->onOpen, "open");
  EXPECT_FALSE(menu->onClose);
  ASSERT_TRUE(menu->execKeys && menu->execKeys->next);
  EXPECT_EQ(menu->execKeys->key, 13);
  EXPECT_STREQ(menu->execKeys->action, "a1");
  EXPECT_EQ(menu->execKeys->next->key, 27);
  EXPECT_FALSE(menu->execKeys->next->next);
  ASSERT_EQ(menu->visibleExp.numEntries, 2);
  ASSERT_TRUE(menu->visibleExp.entries[0]);
  EXPECT_STREQ(menu->visibleExp.entries[0]->operand.string, "dvar");
  EXPECT_FALSE(menu->visibleExp.entries[1]);
  ASSERT_EQ(menu->itemCount, 2);
  const item_def_t *i0 = menu->items[0];
  const item_def_t *i1 = menu->items[1];
  ASSERT_TRUE(i0 && i1);
  EXPECT_EQ(i0->parent, menu);
  EXPECT_EQ(i1->parent, menu);
  EXPECT_STREQ(i0->window.name, "it0");
  EXPECT_STREQ(i0->text, "Hello");
  EXPECT_STREQ(i0->typeData.enumDvarName, "enumdvar");
  ASSERT_TRUE(i1->typeData.listBox);
  EXPECT_STREQ(i1->typeData.listBox->doubleClick, "dc");
  ASSERT_TRUE(i1->typeData.listBox->selectIcon);
  EXPECT_STREQ(i1->typeData.listBox->selectIcon->name, "sel");
  EXPECT_FALSE(i1->typeData.listBox->highlightTexture);
  ASSERT_EQ(i1->textExp.numEntries, 1);
  EXPECT_EQ(i1->textExp.entries[0]->operand.value, 0xDEADu);

  MenuDesc m;
  m.window.name = "menu";
  m.texts[196] = "open";
  m.execKey = std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{13, "a1", nullptr});
  m.execKey->next = std::make_shared<KeyHandlerDesc>(KeyHandlerDesc{27, std::nullopt, nullptr});
  m.visibleExp.present = true;
  m.visibleExp.entries = {ExprEntryDesc{1, 2, "dvar", 0}, std::nullopt};
  auto item0 = std::make_shared<ItemDesc>();
  item0->window.name = "it0";
  item0->type = 13;
  item0->texts[224] = "Hello";
  item0->enumDvarName = "enumdvar";
  auto item1 = std::make_shared<ItemDesc>();
  item1->window.name = "it1";
  item1->type = 6;
  item1->listBox = std::make_shared<ListBoxDesc>();
  item1->listBox->doubleclick = "dc";
  auto sel = std::make_shared<MaterialDesc>();
  sel->name = "sel";
  item1->listBox->materials[0] = Ref(sel);
  item1->expressions[1].present = true;
  item1->expressions[1].entries = {ExprEntryDesc{0, 2, std::nullopt, 0xDEAD}};
  m.items = {item0, item1};
  MenuListDesc d{"ml", {Ref(std::make_shared<MenuDesc>(m))}};
  ZoneWriter w;
  w.AddAsset(kMenuList, [d](StreamWriter &s) { WriteMenuList(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, MenuOnItsOwnWithMultiAndEditFieldItems) {
  Bytes g;
  size_t r = g.Mark();         // the menu (288)
  g.U32(kFollows);             // window: 0 name
  g.To(r, 52).U32(kFollows);   // window: 52 group
  g.To(r, 164).I32(3);         // 164 itemCount
  g.To(r, 284).U32(kFollows);  // 284 items
  g.To(r, 288);
  g.Text("solo");
  g.Text("grp");
  g.U32(kFollows).U32(kNull).U32(kFollows);  // items: [0] follows, [1] none, [2] follows
  r = g.Mark();                              // items[0]: a multiple choice
  g.U32(kFollows);                           // window: 0 name
  g.To(r, 180).I32(12);                      // 180 type 12
  g.To(r, 304).U32(kFollows);                // 304 typeData: the choices
  g.To(r, 376);
  g.Text("multi");
  r = g.Mark();             // the choices (392)
  g.U32(kFollows);          // 0 dvarList[0]
  g.To(r, 128).U32(kNull);  // 128 dvarStr[0]
  g.U32(kFollows);          // 132 dvarStr[1]
  g.To(r, 392);
  g.Text("Low");               // dvarList[0], then the second table
  g.Text("1");                 // dvarStr[1]
  r = g.Mark();                // items[2]: an edit field
  g.U32(kFollows);             // window: 0 name
  g.To(r, 180).I32(0);         // 180 type 0
  g.To(r, 284).U32(kFollows);  // 284 enableDvar
  g.To(r, 304).U32(kFollows);  // 304 typeData: 32 plain bytes
  g.To(r, 376);
  g.Text("edit");
  g.Text("ui_on");   // enableDvar
  g.Fill(32, 0xE0);  // the edit field (aligned to 4)
  ASSERT_TRUE(Load({{22, kFollows}}, {}, g));
  const menu_def_t *menu = DB_FindXAssetHeader(ASSET_TYPE_MENU, "solo", false, 0).menu;
  ASSERT_TRUE(menu && menu->itemCount == 3 && menu->items);
  EXPECT_STREQ(menu->window.group, "grp");
  EXPECT_FALSE(menu->items[1]);
  const item_def_t *multi = menu->items[0];
  ASSERT_TRUE(multi && multi->typeData.multi);
  EXPECT_EQ(multi->parent, menu);
  EXPECT_STREQ(multi->typeData.multi->dvarList[0], "Low");
  EXPECT_FALSE(multi->typeData.multi->dvarStr[0]);
  EXPECT_STREQ(multi->typeData.multi->dvarStr[1], "1");
  const item_def_t *edit = menu->items[2];
  ASSERT_TRUE(edit && edit->typeData.editField);
  EXPECT_EQ(edit->parent, menu);
  EXPECT_STREQ(edit->enableDvar, "ui_on");
  EXPECT_EQ(edit->typeData.editField->paintOffset, static_cast<int>(0xE0E0E0E0u));

  MenuDesc m;
  m.window.name = "solo";
  m.window.group = "grp";
  auto i0 = std::make_shared<ItemDesc>();
  i0->window.name = "multi";
  i0->type = 12;
  i0->multi = std::make_shared<MultiDesc>();
  i0->multi->dvarList[0] = "Low";
  i0->multi->dvarStr[1] = "1";
  auto i2 = std::make_shared<ItemDesc>();
  i2->window.name = "edit";
  i2->type = 0;
  i2->texts[284] = "ui_on";
  i2->editField = std::vector<uint8_t>(32, 0xE0);
  m.items = {i0, nullptr, i2};
  ZoneWriter w;
  w.AddAsset(22, [m](StreamWriter &s) { WriteMenu(s, m); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, MenuWindowAndItemPlainFieldsDecodeFromTheirWords) {
  Bytes g;
  size_t r = g.Mark();                                 // the menu (288)
  g.U32(kFollows);                                     // window: 0 name
  g.F32(100).F32(50).F32(300).F32(200).I32(2).I32(1);  // 4 rect
  g.F32(1).F32(2).F32(3).F32(4).I32(5).I32(6);         // 28 rectClient
  g.U32(kNull);                                        // 52 group
  g.I32(1).I32(5).I32(250).I32(0x1004).F32(2.5f);      // 56 style, border, ownerDraw, ownerDrawFlags, borderSize
  g.U32(1u << 24).U32(0x24).I32(77);                   // 76 staticFlags, 80 dynamicFlags, 84 nextTime
  for (int c = 0; c < 16; ++c) g.F32(static_cast<float>(c) / 16);  // 88 fore, back, border, outline colours
  g.U32(kNull);                                                    // 152 background
  g.U32(kNull).I32(1).I32(1).I32(-1).I32(30);  // 156 text, fullscreen, itemCount, cursorItem, fadeCycle
  g.F32(0.8f).F32(0.25f).F32(0.3f).F32(4);     // 176 fadeClamp, fadeAmount, fadeInAmount, blurRadius
  g.To(r, 232).I32(3);                         // 232 imageTrack
  for (int c = 0; c < 8; ++c) g.F32(0.5f + static_cast<float>(c) / 32);  // 236 focusColor, disableColor
  g.To(r, 284).U32(kFollows);                                            // 284 items
  g.To(r, 288);
  g.Text("plain");
  g.U32(kFollows);                                                                           // items[0]
  r = g.Mark();                                                                              // the slider item (376)
  g.U32(kFollows);                                                                           // window: 0 name
  g.To(r, 156).F32(7).F32(8).F32(9).F32(10).I32(1).I32(2);                                   // 156 textRect
  g.I32(10).I32(10).I32(4).I32(2).I32(9).F32(1.5f).F32(-2).F32(0.55f).I32(1).I32(3).I32(2);  // 180 .. 220
  g.To(r, 228).I32(2);                                                                       // 228 itemFlags
  g.To(r, 288).I32(0x18).U32(kNull).F32(12).I32(6);  // 288 dvarFlags, focusSound, special, cursorPos
  g.U32(kFollows).I32(2);                            // 304 typeData, 308 imageTrack
  g.To(r, 376);
  g.Text("slider");
  g.F32(-1).F32(-1).F32(-1).I32(4).I32(1).I32(256).I32(3).I32(0);  // the edit field (32)
  ASSERT_TRUE(Load({{22, kFollows}}, {}, g));
  const menu_def_t *menu = DB_FindXAssetHeader(ASSET_TYPE_MENU, "plain", false, 0).menu;
  ASSERT_TRUE(menu && menu->itemCount == 1 && menu->items && menu->items[0]);
  const window_def_t &w = menu->window;
  EXPECT_FLOAT_EQ(w.rect.x, 100);
  EXPECT_FLOAT_EQ(w.rect.h, 200);
  EXPECT_EQ(w.rect.horzAlign, 2);
  EXPECT_EQ(w.rect.vertAlign, 1);
  EXPECT_FLOAT_EQ(w.rectClient.w, 3);
  EXPECT_EQ(w.rectClient.vertAlign, 6);
  EXPECT_EQ(w.style, 1);
  EXPECT_EQ(w.border, 5);
  EXPECT_EQ(w.ownerDraw, 250);
  EXPECT_EQ(w.ownerDrawFlags, 0x1004);
  EXPECT_FLOAT_EQ(w.borderSize, 2.5f);
  EXPECT_EQ(w.staticFlags, 1u << 24);
  EXPECT_EQ(w.dynamicFlags[0], 0x24u);
  EXPECT_EQ(w.nextTime, 77);
  EXPECT_FLOAT_EQ(w.foreColor[1], 1.0f / 16);
  EXPECT_FLOAT_EQ(w.backColor[0], 4.0f / 16);
  EXPECT_FLOAT_EQ(w.outlineColor[3], 15.0f / 16);
  EXPECT_EQ(menu->fullscreen, 1);
  EXPECT_EQ(menu->cursorItem[0], -1);
  EXPECT_EQ(menu->fadeCycle, 30);
  EXPECT_FLOAT_EQ(menu->fadeClamp, 0.8f);
  EXPECT_FLOAT_EQ(menu->fadeAmount, 0.25f);
  EXPECT_FLOAT_EQ(menu->fadeInAmount, 0.3f);
  EXPECT_FLOAT_EQ(menu->blurRadius, 4);
  EXPECT_EQ(menu->imageTrack, 3);
  EXPECT_FLOAT_EQ(menu->focusColor[0], 0.5f);
  EXPECT_FLOAT_EQ(menu->disableColor[3], 0.5f + 7.0f / 32);
  const item_def_t *item = menu->items[0];
  EXPECT_FLOAT_EQ(item->textRect[0].w, 9);
  EXPECT_EQ(item->type, ITEM_TYPE_SLIDER);
  EXPECT_EQ(item->dataType, ITEM_TYPE_SLIDER);
  EXPECT_EQ(item->alignment, 4);
  EXPECT_EQ(item->textFont, 2);
  EXPECT_EQ(item->textAlign, 9);
  EXPECT_FLOAT_EQ(item->textAlignX, 1.5f);
  EXPECT_FLOAT_EQ(item->textAlignY, -2);
  EXPECT_FLOAT_EQ(item->textScale, 0.55f);
  EXPECT_EQ(item->textStyle, 1);
  EXPECT_EQ(item->gameMsgWindowIndex, 3);
  EXPECT_EQ(item->gameMsgWindowMode, 2);
  EXPECT_EQ(item->itemFlags, 2);
  EXPECT_EQ(item->dvarFlags, 0x18);
  EXPECT_FLOAT_EQ(item->special, 12);
  EXPECT_EQ(item->cursorPos[0], 6);
  EXPECT_EQ(item->imageTrack, 2);
  ASSERT_TRUE(item->typeData.editField);
  const editfield_def_t &field = *item->typeData.editField;
  EXPECT_FLOAT_EQ(field.minVal, -1);
  EXPECT_FLOAT_EQ(field.maxVal, -1);
  EXPECT_EQ(field.maxChars, 4);
  EXPECT_EQ(field.maxCharsGotoNext, 1);
  EXPECT_EQ(field.maxPaintChars, 256);
  EXPECT_EQ(field.paintOffset, 3);
}
