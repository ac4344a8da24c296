#pragma once
// Zone writer: menu lists, menus and items.
#include <map>

#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_sound.h"

namespace zonewriter {

struct KeyHandlerDesc {
  int key = 0;
  std::optional<std::string> action;
  std::shared_ptr<KeyHandlerDesc> next;
};
struct ExprEntryDesc {
  int type = 0;
  int dataType = 0;
  std::optional<std::string> text;  // dataType 2
  uint32_t value = 0;
};
struct StatementDesc {
  bool present = false;  // entries coded -1
  std::vector<std::optional<ExprEntryDesc>> entries;
};
struct WindowDesc {
  std::string name;
  std::optional<std::string> group;
  AssetRef<MaterialDesc> background;
  int stateFlags = 0;
};
struct ListBoxDesc {
  std::vector<uint8_t> image;  // the plain fields of the 364-byte image (pointer slots are written over)
  std::optional<std::string> doubleclick;
  AssetRef<MaterialDesc> materials[3];
};
struct MultiDesc {
  std::vector<uint8_t> image;  // the plain fields of the 392-byte image (values, count, strDef)
  std::array<std::optional<std::string>, 32> dvarList, dvarStr;
};
struct ItemDesc {
  std::vector<uint8_t> image;  // the plain fields of the 376-byte image (pointer slots are written over)
  WindowDesc window;
  int type = 1;
  std::map<int, std::string> texts;  // by stream offset (224 text ... 276, 284 enableDvar)
  std::shared_ptr<KeyHandlerDesc> onKey;
  AssetRef<SoundDesc> focusSound;
  std::shared_ptr<ListBoxDesc> listBox;           // type 6
  std::optional<std::vector<uint8_t>> editField;  // 32 bytes
  std::shared_ptr<MultiDesc> multi;               // type 12
  std::optional<std::string> enumDvarName;        // type 13
  std::array<StatementDesc, 8> expressions;
};
struct MenuDesc {
  std::vector<uint8_t> image;  // the plain fields of the 288-byte image (pointer slots are written over)
  WindowDesc window;
  std::map<int, std::string> texts;  // by stream offset (156, 196 ... 208, 224, 228)
  std::shared_ptr<KeyHandlerDesc> execKey;
  StatementDesc visibleExp, rectXExp, rectYExp;
  std::vector<std::shared_ptr<ItemDesc>> items;  // a null entry is coded 0
};
struct MenuListDesc {
  std::string name;
  std::vector<AssetRef<MenuDesc>> menus;
};

void WriteMenu(StreamWriter &w, const MenuDesc &menu);
void WriteMenuList(StreamWriter &w, const MenuListDesc &list);

}  // namespace zonewriter
