/*
 * Turns parsed menu records into description objects, depth first: a list builds its menus, a menu
 * its items, and both build their window, key scripts and expressions. Plain numbers are copied
 * into a zero-filled byte image at fixed record offsets. Strings and nested structures go into
 * separate members of the description, because a pointer from memory has no meaning in written
 * bytes. Image bytes that no setter reaches stay zero.
 */
#include "zonewriter/zone_writer_menu_records.h"

namespace zonewriter {
namespace {

// The size is fixed at construction and the setters do not check bounds, so an offset plus the
// width written must stay inside it: Rect covers 24 bytes and Color 16. Going through memcpy lets
// any offset be used, whatever its alignment.
struct Image {
  explicit Image(size_t size) : bytes(size, 0) {}
  std::vector<uint8_t> bytes;
  void I32(size_t at, int32_t v) { memcpy(bytes.data() + at, &v, 4); }
  void F32(size_t at, float v) { memcpy(bytes.data() + at, &v, 4); }
  void Rect(size_t at, const rect_def_t &r) {
    F32(at, r.x);
    F32(at + 4, r.y);
    F32(at + 8, r.w);
    F32(at + 12, r.h);
    I32(at + 16, r.horzAlign);
    I32(at + 20, r.vertAlign);
  }
  void Color(size_t at, const float *c) {
    for (int i = 0; i < 4; ++i) F32(at + 4 * static_cast<size_t>(i), c[i]);
  }
};

// Keeps null apart from empty: null gives nullopt, while "" gives a present text of length zero.
std::optional<std::string> Text(const char *s) { return s ? std::optional<std::string>(s) : std::nullopt; }

// The key is the byte offset the string's pointer has in the record. A null string adds no entry,
// so a missing key stands for a null pointer.
void PutText(std::map<int, std::string> &texts, int at, const char *s) {
  if (s) texts[at] = s;
}

// Fills the first 152 bytes of the image, so it suits only records that begin with their window,
// as items and menus do here. A null name becomes an empty one, while a null group stays distinct
// from an empty group.
void Window(Image &image, WindowDesc &desc, const window_def_t &w) {
  desc.name = w.name ? w.name : "";
  desc.group = Text(w.group);
  // Only the first element of dynamicFlags is carried. It has its own member, and bytes 80 to 83
  // of the image stay zero.
  desc.stateFlags = static_cast<int>(w.dynamicFlags[0]);
  image.Rect(4, w.rect);
  image.Rect(28, w.rectClient);
  image.I32(56, w.style);
  image.I32(60, w.border);
  image.I32(64, w.ownerDraw);
  image.I32(68, w.ownerDrawFlags);
  image.F32(72, w.borderSize);
  image.I32(76, static_cast<int32_t>(w.staticFlags));
  image.I32(84, w.nextTime);
  image.Color(88, w.foreColor);
  image.Color(104, w.backColor);
  image.Color(120, w.borderColor);
  image.Color(136, w.outlineColor);
}

// Copies the chain in order with one level of recursion per handler, so the chain must end in
// null.
std::shared_ptr<KeyHandlerDesc> Keys(const exec_key_t *key) {
  if (!key) return nullptr;
  auto desc = std::make_shared<KeyHandlerDesc>();
  desc->key = key->key;
  desc->action = Text(key->action);
  desc->next = Keys(key->next);
  return desc;
}

StatementDesc Statement(const expression_statement_t &s) {
  StatementDesc desc;
  // A statement without an entry array is marked absent; one with an array but a count of 0 is
  // present and empty.
  desc.present = s.entries != nullptr;
  if (!s.entries) return desc;
  for (int i = 0; i < s.numEntries; ++i) {
    const expression_entry_t *e = s.entries[i];
    // A null slot is kept as an empty entry so that the entries after it keep their positions.
    if (!e) {
      desc.entries.emplace_back(std::nullopt);
      continue;
    }
    ExprEntryDesc entry;
    entry.type = e->type;
    entry.dataType = e->dataType;
    // The operand is read as a string only when the entry type is nonzero and the data type is 2.
    // An entry of type 0 goes through value even if its data type is 2.
    if (e->type != 0 && e->dataType == 2)
      entry.text = Text(e->operand.string);
    else
      entry.value = e->operand.value;
    desc.entries.emplace_back(entry);
  }
  return desc;
}

std::shared_ptr<ItemDesc> Item(const item_def_t &item) {
  auto desc = std::make_shared<ItemDesc>();
  Image image(376);
  Window(image, desc->window, item.window);
  image.Rect(156, item.textRect[0]);
  // The type travels in its own member, which leaves bytes 180 to 183 of the image zero.
  desc->type = item.type;
  image.I32(184, item.dataType);
  image.I32(188, item.alignment);
  image.I32(192, item.textFont);
  image.I32(196, item.textAlign);
  image.F32(200, item.textAlignX);
  image.F32(204, item.textAlignY);
  image.F32(208, item.textScale);
  image.I32(212, item.textStyle);
  image.I32(216, item.gameMsgWindowIndex);
  image.I32(220, item.gameMsgWindowMode);
  image.I32(228, item.itemFlags);
  image.I32(288, item.dvarFlags);
  image.F32(296, item.special);
  image.I32(300, item.cursorPos[0]);
  image.I32(308, item.imageTrack);
  const char *texts[] = {item.text,       item.mouseEnterText, item.mouseExitText, item.mouseEnter,
                         item.mouseExit,  item.action,         item.accept,        item.onFocus,
                         item.leaveFocus, item.dvar,           item.dvarTest,      item.onListboxSelectionChange};
  // Runs parallel to texts: index 3 pairs mouseEnter with offset 244. A new string needs an entry
  // in both arrays and a higher loop bound.
  const int offsets[] = {224, 236, 240, 244, 248, 252, 256, 260, 264, 268, 272, 276};
  for (int i = 0; i < 12; ++i) PutText(desc->texts, offsets[i], texts[i]);
  PutText(desc->texts, 284, item.enableDvar);
  desc->onKey = Keys(item.execKeys);
  // The walk reads the type data by the item's type.
  if (item.type == ITEM_TYPE_LISTBOX && item.dataType == ITEM_TYPE_LISTBOX && item.typeData.listBox) {
    const listbox_def_t &b = *item.typeData.listBox;
    desc->listBox = std::make_shared<ListBoxDesc>();
    Image box(364);
    box.I32(0, b.mousePos);
    box.I32(4, b.startPos[0]);
    box.I32(8, b.endPos[0]);
    box.F32(12, b.elementWidth);
    box.F32(16, b.elementHeight);
    box.I32(20, b.elementStyle);
    box.I32(24, b.numColumns);
    for (int i = 0; i < MAX_LB_COLUMNS; ++i) {
      // Columns are 16 bytes apart from offset 28, so column 2 starts at 60. Every slot is copied,
      // whatever numColumns says.
      const size_t at = 28 + static_cast<size_t>(i) * 16;
      box.I32(at, b.columnInfo[i].pos);
      box.I32(at + 4, b.columnInfo[i].width);
      box.I32(at + 8, b.columnInfo[i].maxChars);
      box.I32(at + 12, b.columnInfo[i].alignment);
    }
    box.I32(292, b.notselectable);
    box.I32(296, b.noScrollBars);
    box.I32(300, b.usePaging);
    box.Color(304, b.selectBorder);
    box.Color(320, b.disableColor);
    box.Color(336, b.focusColor);
    desc->listBox->image = box.bytes;
    desc->listBox->doubleclick = Text(b.doubleClick);
  } else if (Item_IsEditFieldType(item.type) && Item_IsEditFieldType(item.dataType) && item.typeData.editField) {
    const editfield_def_t &f = *item.typeData.editField;
    Image field(32);
    field.F32(0, f.minVal);
    field.F32(4, f.maxVal);
    field.F32(8, f.defVal);
    field.I32(12, f.maxChars);
    field.I32(16, f.maxCharsGotoNext);
    field.I32(20, f.maxPaintChars);
    field.I32(24, f.paintOffset);
    desc->editField = field.bytes;
  } else if (item.type == ITEM_TYPE_MULTI && item.dataType == ITEM_TYPE_MULTI && item.typeData.multi) {
    const multi_def_t &m = *item.typeData.multi;
    desc->multi = std::make_shared<MultiDesc>();
    Image multi(392);
    for (int i = 0; i < MAX_MULTI_DVARS; ++i) {
      desc->multi->dvarList[static_cast<size_t>(i)] = Text(m.dvarList[i]);
      desc->multi->dvarStr[static_cast<size_t>(i)] = Text(m.dvarStr[i]);
      // The values lie between 256 and the count at 384, which is room for 32 floats.
      multi.F32(256 + static_cast<size_t>(i) * 4, m.dvarValue[i]);
    }
    multi.I32(384, m.count);
    multi.I32(388, m.strDef);
    desc->multi->image = multi.bytes;
  } else if (item.type == ITEM_TYPE_DVARENUM && item.dataType == ITEM_TYPE_DVARENUM) {
    // The type data is itself the string here, and Text accepts null, so the branch needs no
    // pointer test.
    desc->enumDvarName = Text(item.typeData.enumDvarName);
  }
  // Position is all that identifies an expression in the description: 0 is visibleExp and 7 is
  // forecolorAExp.
  const expression_statement_t *expressions[] = {&item.visibleExp, &item.textExp,  &item.materialExp,
                                                 &item.rectXExp,   &item.rectYExp, &item.rectWExp,
                                                 &item.rectHExp,   &item.forecolorAExp};
  for (size_t i = 0; i < 8; ++i) desc->expressions[i] = Statement(*expressions[i]);
  desc->image = image.bytes;
  return desc;
}

std::shared_ptr<MenuDesc> Menu(const menu_def_t &menu) {
  auto desc = std::make_shared<MenuDesc>();
  Image image(288);
  Window(image, desc->window, menu.window);
  image.I32(160, menu.fullscreen);
  image.I32(168, menu.cursorItem[0]);
  image.I32(172, menu.fadeCycle);
  image.F32(176, menu.fadeClamp);
  image.F32(180, menu.fadeAmount);
  image.F32(184, menu.fadeInAmount);
  image.F32(188, menu.blurRadius);
  image.I32(232, menu.imageTrack);
  image.Color(236, menu.focusColor);
  image.Color(252, menu.disableColor);
  PutText(desc->texts, 156, menu.unkeyedText);
  PutText(desc->texts, 196, menu.onOpen);
  PutText(desc->texts, 200, menu.onFocus);
  PutText(desc->texts, 204, menu.onClose);
  PutText(desc->texts, 208, menu.onESC);
  PutText(desc->texts, 224, menu.allowedBinding);
  PutText(desc->texts, 228, menu.soundLoop);
  desc->execKey = Keys(menu.execKeys);
  desc->visibleExp = Statement(menu.visibleExp);
  desc->rectXExp = Statement(menu.rectXExp);
  desc->rectYExp = Statement(menu.rectYExp);
  // A null item keeps its slot, so item indices still match the record.
  for (int i = 0; i < menu.itemCount; ++i) desc->items.push_back(menu.items[i] ? Item(*menu.items[i]) : nullptr);
  desc->image = image.bytes;
  return desc;
}

}  // namespace

// Unlike items, menus are dereferenced directly, so the first menuCount pointers must not be null.
MenuListDesc MenuListDescFromRecords(const menu_list_t &list) {
  MenuListDesc desc;
  desc.name = list.name ? list.name : "";
  for (int i = 0; i < list.menuCount; ++i) desc.menus.push_back(AssetRef<MenuDesc>{Menu(*list.menus[i]), false});
  return desc;
}

}  // namespace zonewriter
