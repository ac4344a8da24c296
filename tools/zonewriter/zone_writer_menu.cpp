/*
 * Turns menu descriptions into stream records, from a menu list down through menus, items, key
 * handlers and expression statements. The writers share one pattern: fill a fixed-size record,
 * store a code in each pointer slot, emit the record, then write what the slots refer to. That
 * data follows in ascending order of slot offset, so the order of the calls is part of the format.
 * Codes are worked out before the record is emitted and handed again to the matching data call,
 * which keeps slot and data in agreement.
 */
#include "zonewriter/zone_writer_menu.h"

#include <algorithm>

namespace zonewriter {
namespace {
// A record whose plain fields come from a description's image.
Record Seeded(size_t size, const std::vector<uint8_t> &image) {
  // An image longer than the record is cut to size; a shorter one leaves the tail zero. Callers
  // seed first and then store counts and codes over it.
  Record r(size);
  // An empty image gives a zeroed record (memcpy must not see its null data).
  if (!image.empty()) memcpy(r.bytes.data(), image.data(), std::min(size, image.size()));
  return r;
}

// Carries a window's codes from WindowImage to WindowData, because the whole enclosing record is
// emitted between the two calls.
struct WindowCodes {
  uint32_t name, group, background;
};
// Offsets count from the start of the record, so the window must be the first member of its owner,
// as it is for both items and menus. Braced initialisation runs left to right, so codes are
// requested in the order WindowData writes the data.
WindowCodes WindowImage(StreamWriter &w, Record &r, const WindowDesc &win) {
  WindowCodes c{w.StringCode(&win.name), w.StringCode(Opt(win.group)), RefCode(w, win.background)};
  r.U32(0, c.name);
  r.U32(80, static_cast<uint32_t>(win.stateFlags));  // dynamicFlags
  r.U32(52, c.group);
  r.U32(152, c.background);
  return c;
}
void WindowData(StreamWriter &w, const WindowDesc &win, const WindowCodes &c) {
  w.StringData(&win.name, c.name);
  w.StringData(Opt(win.group), c.group);
  WriteMaterialRef(w, win.background, c.background);
}

// Writes a chain by recursion: each handler's action text precedes the next handler, and a null
// next ends it. The chain must not loop back on itself.
void WriteKeyHandler(StreamWriter &w, const KeyHandlerDesc &k) {
  w.Align(4);
  Record r(12);
  r.U32(0, static_cast<uint32_t>(k.key));
  const uint32_t actionCode = w.StringCode(Opt(k.action));
  r.U32(4, actionCode);
  r.U32(8, k.next ? kCodeInline : 0);
  Emit(w, r);
  w.StringData(Opt(k.action), actionCode);
  if (k.next) WriteKeyHandler(w, *k.next);
}

// Fills an eight-byte pair, entry count then pointer code. The count is stored even when the
// statement is not present.
void StatementImage(Record &r, size_t at, const StatementDesc &s) {
  r.U32(at, static_cast<uint32_t>(s.entries.size()));
  r.U32(at + 4, s.present ? kCodeInline : 0);
}
void StatementData(StreamWriter &w, const StatementDesc &s) {
  if (!s.present) return;
  w.Align(4);
  // The full table of entry codes comes before the first entry body. A null entry keeps its slot
  // as 0 and has no body.
  for (const auto &e : s.entries) {
    w.U32(e ? kCodeInline : 0);
    w.Advance(4);
  }
  for (const auto &e : s.entries) {
    if (!e) continue;
    w.Align(4);
    Record r(12);
    r.U32(0, static_cast<uint32_t>(e->type));
    r.U32(4, static_cast<uint32_t>(e->dataType));
    // The last word holds either a string code or a plain value. Type 1 with dataType 2 writes
    // text; type 0 with dataType 2 writes the value and no string.
    const bool text = e->type != 0 && e->dataType == 2;
    const uint32_t code = text ? w.StringCode(Opt(e->text)) : e->value;
    r.U32(8, code);
    Emit(w, r);
    if (text) w.StringData(Opt(e->text), code);
  }
}

// Item types whose type-specific data is the 32-byte edit field. WriteItem uses this both to
// choose the code and to write the data, so the two cannot disagree.
bool IsEditField(int type) {
  for (int t : {0, 4, 9, 10, 11, 14, 16, 17, 18})
    if (t == type) return true;
  return false;
}

void WriteItem(StreamWriter &w, const ItemDesc &item) {
  w.Align(4);
  Record r = Seeded(376, item.image);
  const WindowCodes wc = WindowImage(w, r, item.window);
  r.U32(180, static_cast<uint32_t>(item.type));
  // Offset 284 is also a text but is handled apart, since the key handler at 280 must be written
  // between it and these twelve.
  const int textOffsets[] = {224, 236, 240, 244, 248, 252, 256, 260, 264, 268, 272, 276};
  uint32_t textCodes[12];
  for (int i = 0; i < 12; ++i) {
    textCodes[i] = w.StringCode(FindAt(item.texts, textOffsets[i]));
    r.U32(textOffsets[i], textCodes[i]);
  }
  r.U32(280, item.onKey ? kCodeInline : 0);
  const uint32_t enableCode = w.StringCode(FindAt(item.texts, 284));
  r.U32(284, enableCode);
  const uint32_t soundCode = RefCode(w, item.focusSound);
  r.U32(292, soundCode);
  // The slot at 304 depends on the item type. Data set for another type is ignored: a listBox on a
  // type 12 item is not written. The slot is stored even when 0, replacing whatever the image held
  // there.
  uint32_t typeCode = 0;
  if (item.type == 6) typeCode = item.listBox ? kCodeInline : 0;
  else if (IsEditField(item.type)) typeCode = item.editField ? kCodeInline : 0;
  else if (item.type == 12) typeCode = item.multi ? kCodeInline : 0;
  else if (item.type == 13) typeCode = w.StringCode(Opt(item.enumDvarName));
  r.U32(304, typeCode);
  // Eight pairs fill 312 to 375, the end of the 376-byte record; the last starts at 312 + 8 * 7 =
  // 368.
  for (int i = 0; i < 8; ++i) StatementImage(r, 312 + 8 * i, item.expressions[i]);
  Emit(w, r);
  WindowData(w, item.window, wc);
  for (int i = 0; i < 12; ++i) w.StringData(FindAt(item.texts, textOffsets[i]), textCodes[i]);
  if (item.onKey) WriteKeyHandler(w, *item.onKey);
  w.StringData(FindAt(item.texts, 284), enableCode);
  WriteSoundRef(w, item.focusSound, soundCode);
  // For the list box, edit field and multi types a non-zero code means the pointer or optional was
  // set, so the branches dereference it without another test.
  if (typeCode) {
    if (item.type == 6) {
      w.Align(4);
      Record b = Seeded(364, item.listBox->image);
      const uint32_t dc = w.StringCode(Opt(item.listBox->doubleclick));
      b.U32(288, dc);
      uint32_t mc[3];
      for (int i = 0; i < 3; ++i) {
        mc[i] = RefCode(w, item.listBox->materials[i]);
        b.U32(352 + 4 * i, mc[i]);
      }
      Emit(w, b);
      w.StringData(Opt(item.listBox->doubleclick), dc);
      for (int i = 0; i < 3; ++i) WriteMaterialRef(w, item.listBox->materials[i], mc[i]);
    } else if (IsEditField(item.type)) {
      w.Align(4);
      std::vector<uint8_t> field = *item.editField;
      // Pads a short field with zeros or cuts a long one, so exactly 32 bytes go out.
      field.resize(32);
      w.Data(field.data(), 32);
    } else if (item.type == 12) {
      w.Align(4);
      Record m = Seeded(392, item.multi->image);
      uint32_t codes[64];
      for (int i = 0; i < 32; ++i) {
        codes[i] = w.StringCode(Opt(item.multi->dvarList[i]));
        codes[32 + i] = w.StringCode(Opt(item.multi->dvarStr[i]));
        // Two parallel tables of 32 codes: dvarList at 0 to 127 and dvarStr at 128 to 255. For i =
        // 31 the slots are 124 and 252. Codes are gathered in pairs, but the strings follow table
        // by table.
        m.U32(i * 4, codes[i]);
        m.U32(128 + i * 4, codes[32 + i]);
      }
      Emit(w, m);
      for (int i = 0; i < 32; ++i) w.StringData(Opt(item.multi->dvarList[i]), codes[i]);
      for (int i = 0; i < 32; ++i) w.StringData(Opt(item.multi->dvarStr[i]), codes[32 + i]);
    } else if (item.type == 13) {
      w.StringData(Opt(item.enumDvarName), typeCode);
    }
  }
  for (const StatementDesc &s : item.expressions) StatementData(w, s);
}
}  // namespace

void WriteMenu(StreamWriter &w, const MenuDesc &menu) {
  Record r = Seeded(288, menu.image);
  const WindowCodes wc = WindowImage(w, r, menu.window);
  const int textOffsets[] = {156, 196, 200, 204, 208};
  uint32_t textCodes[5];
  for (int i = 0; i < 5; ++i) {
    textCodes[i] = w.StringCode(FindAt(menu.texts, textOffsets[i]));
    r.U32(textOffsets[i], textCodes[i]);
  }
  // Null items count too, since each keeps a slot in the item table.
  r.U32(164, static_cast<uint32_t>(menu.items.size()));
  r.U32(212, menu.execKey ? kCodeInline : 0);
  StatementImage(r, 216, menu.visibleExp);
  const uint32_t bindingCode = w.StringCode(FindAt(menu.texts, 224));
  const uint32_t loopCode = w.StringCode(FindAt(menu.texts, 228));
  r.U32(224, bindingCode);
  r.U32(228, loopCode);
  StatementImage(r, 268, menu.rectXExp);
  StatementImage(r, 276, menu.rectYExp);
  r.U32(284, menu.items.empty() ? 0 : kCodeInline);
  Emit(w, r);
  // The menu record goes to the block current at the call; everything it refers to goes to the
  // virtual block until the matching Pop.
  w.Push(kVirtualBlock);
  WindowData(w, menu.window, wc);
  for (int i = 0; i < 5; ++i) w.StringData(FindAt(menu.texts, textOffsets[i]), textCodes[i]);
  if (menu.execKey) WriteKeyHandler(w, *menu.execKey);
  StatementData(w, menu.visibleExp);
  // These two strings sit between the visible and rectangle expressions because their slots, 224
  // and 228, lie between 216 and 268.
  w.StringData(FindAt(menu.texts, 224), bindingCode);
  w.StringData(FindAt(menu.texts, 228), loopCode);
  StatementData(w, menu.rectXExp);
  StatementData(w, menu.rectYExp);
  if (!menu.items.empty()) {
    w.Align(4);
    for (const auto &item : menu.items) {
      w.U32(item ? kCodeInline : 0);
      w.Advance(4);
    }
    for (const auto &item : menu.items)
      if (item) WriteItem(w, *item);
  }
  w.Pop();
}

void WriteMenuList(StreamWriter &w, const MenuListDesc &list) {
  Record r(12);
  const uint32_t nameCode = w.StringCode(&list.name);
  r.U32(0, nameCode);
  r.U32(4, static_cast<uint32_t>(list.menus.size()));
  r.U32(8, list.menus.empty() ? 0 : kCodeInline);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&list.name, nameCode);
  if (!list.menus.empty()) {
    w.Align(4);
    // Codes for the whole table are fixed before any menu body is written, and kept so that
    // RefData receives the same code the table holds.
    std::vector<uint32_t> codes;
    for (const auto &m : list.menus) {
      codes.push_back(RefCode(w, m));
      w.U32(codes.back());
      w.Advance(4);
    }
    for (size_t i = 0; i < list.menus.size(); ++i) RefData(w, list.menus[i], codes[i], WriteMenu);
  }
  w.Pop();
}

}  // namespace zonewriter
