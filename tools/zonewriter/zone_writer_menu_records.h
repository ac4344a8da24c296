#pragma once
// Zone writer: the descriptions of menu lists made from the menu records the menu parser built, so a
// zone carries the parsed menus with every field.
#include "database/database_public.h"
#include "zonewriter/zone_writer_menu.h"

namespace zonewriter {

// Materials and sounds the records reference are left out (null references); everything else, the
// numbers, texts, key scripts, type data and compiled expressions, is carried.
MenuListDesc MenuListDescFromRecords(const menu_list_t &list);

}  // namespace zonewriter
