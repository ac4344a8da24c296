// The client's key entry to the menus: every key the menus get is logged for tests, then handled.
#include <string>
#include <vector>

#include "ui/ui_local.h"

namespace {
std::vector<std::string> g_keyLog;
}  // namespace

void UI_KeyEvent(int localClientNum, int key, int down) {
  if (g_keyLog.size() >= 4096) g_keyLog.erase(g_keyLog.begin(), g_keyLog.begin() + 2048);
  g_keyLog.push_back(std::to_string(key) + (down ? " down" : " up"));
  UI_HandleKey(localClientNum, key, down);
}

bool UI_MenuHandlesKey(int key) { return UI_MenuAcceptsKey(key); }

const std::vector<std::string> &UI_KeyLog() { return g_keyLog; }
void UI_ClearKeyLog() { g_keyLog.clear(); }
