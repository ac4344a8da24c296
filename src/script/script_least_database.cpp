// Least script strings for the asset database, until the script runtime lands.
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <deque>

#include "script/script_public.h"

namespace {
struct LeastString {
  std::string text;
  int refs = 0;
  int user = 0;
};
std::mutex g_lock;
std::deque<LeastString> g_strings(1);  // a deque: texts never move
std::unordered_map<std::string, scr_string_t> g_ids;
}  // namespace

scr_string_t Scr_InternStringOfSize(scriptInstance_t, const char *text, int user, int len) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::string key(text, len > 0 ? len - 1 : 0);
  auto it = g_ids.find(key);
  scr_string_t id;
  if (it == g_ids.end()) {
    id = static_cast<scr_string_t>(g_strings.size());
    g_strings.push_back({key, 0, 0});
    g_ids.emplace(key, id);
  } else {
    id = it->second;
  }
  g_strings[id].refs++;
  g_strings[id].user |= user;
  return id;
}

const char *Scr_StringIdToText(scr_string_t id, scriptInstance_t) {
  std::lock_guard<std::mutex> lock(g_lock);
  return id && id < g_strings.size() ? g_strings[id].text.c_str() : nullptr;
}

void Scr_RemoveRefToString(scr_string_t id, scriptInstance_t) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (id && id < g_strings.size() && g_strings[id].refs > 0) g_strings[id].refs--;
}

void Scr_AddAssetStringRef(scr_string_t id) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (id && id < g_strings.size() && !(g_strings[id].user & 4)) {
    g_strings[id].user |= 4;
    g_strings[id].refs++;
  }
}

void Scr_ShiftAssetStringRefs() {
  std::lock_guard<std::mutex> lock(g_lock);
  for (LeastString &s : g_strings)
    if (s.user & 4) s.user = (s.user & ~4) | 8;
}

void Scr_ReleaseUserStrings(scriptInstance_t, int user) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (LeastString &s : g_strings) s.user &= ~user;
}
