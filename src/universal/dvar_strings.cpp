/*
 * Keeps one heap node per distinct text, found through a map keyed by the characters, and hands
 * out pointers to the characters right behind the node header. Counts and lists change under one
 * lock. A text whose count drops to zero goes to the retired list; DvarString_FreeRetired moves
 * that list into a batch stamped with a grace period and, once the period is over, frees, keeps or
 * requeues each node.
 */
#include "universal/dvar_strings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "universal/com_error.h"
#include "universal/threads.h"

namespace {
struct StringNode {
  int refs;
  int length;
  bool retired;  // on the retired list or in a batch waiting for its grace period
  bool revived;  // interned again while retired: it may have been handed out since
  // The characters and their terminating zero follow the header in the same allocation, which is
  // why NodeOf can step back by one node.
  char *Text() { return reinterpret_cast<char *>(this + 1); }
};

struct StringStore {
  std::mutex lock;
  std::unordered_map<std::string_view, StringNode *> byText;
  std::vector<StringNode *> retired;
  // Retired texts whose grace period has begun, oldest first.
  struct Batch {
    uint64_t period;
    std::vector<StringNode *> nodes;
  };
  std::deque<Batch> waiting;
};

StringStore &Store() {
  static StringStore *store = new StringStore;  // outlives every static destructor that may release
  return *store;
}

StringNode *NodeOf(const char *interned) { return reinterpret_cast<StringNode *>(const_cast<char *>(interned)) - 1; }
}  // namespace

const char *DvarString_Intern(const char *text) {
  StringStore &store = Store();
  const std::string_view view(text);
  std::lock_guard<std::mutex> guard(store.lock);
  auto it = store.byText.find(view);
  if (it != store.byText.end()) {
    StringNode *node = it->second;
    if (node->retired) node->revived = true;
    ++node->refs;
    return node->Text();
  }
  auto *node = static_cast<StringNode *>(malloc(sizeof(StringNode) + view.size() + 1));
  if (!node) Sys_OutOfMemError(__FILE__, __LINE__);
  node->refs = 1;
  node->length = static_cast<int>(view.size());
  node->retired = false;
  node->revived = false;
  memcpy(node->Text(), text, view.size() + 1);
  // The key views the node's own copy, not the caller's text, so the entry must be erased before
  // the node is freed.
  store.byText.emplace(std::string_view(node->Text(), view.size()), node);
  return node->Text();
}

void DvarString_AddRef(const char *interned) {
  std::lock_guard<std::mutex> guard(Store().lock);
  ++NodeOf(interned)->refs;
}

void DvarString_Release(const char *interned) {
  StringStore &store = Store();
  std::lock_guard<std::mutex> guard(store.lock);
  StringNode *node = NodeOf(interned);
  if (node->refs <= 0) return;
  // A node interned and dropped again while retired is not pushed a second time; two entries would
  // free it twice.
  if (--node->refs == 0 && !node->retired) {
    node->retired = true;
    store.retired.push_back(node);
  }
}

int DvarString_RefCount(const char *interned) {
  std::lock_guard<std::mutex> guard(Store().lock);
  return NodeOf(interned)->refs;
}

void DvarString_FreeRetired() {
  StringStore &store = Store();
  std::lock_guard<std::mutex> guard(store.lock);
  if (!store.retired.empty()) {
    store.waiting.push_back({Sys_BeginReaderGracePeriod(), std::move(store.retired)});
    store.retired.clear();
  }
  // Batches wait oldest first, so the first unfinished period ends the scan.
  while (!store.waiting.empty() && Sys_ReaderGracePeriodOver(store.waiting.front().period)) {
    for (StringNode *node : store.waiting.front().nodes) {
      if (node->refs > 0) {  // revived and still held
        node->retired = node->revived = false;
        continue;
      }
      if (node->revived) {
        // Handed out again after its period began: a reader may hold it from then on.
        node->revived = false;
        // Still marked retired, it joins the batch that the next call starts.
        store.retired.push_back(node);
        continue;
      }
      store.byText.erase(std::string_view(node->Text(), node->length));
      free(node);
    }
    store.waiting.pop_front();
  }
}

int DvarString_Count() {
  std::lock_guard<std::mutex> guard(Store().lock);
  return static_cast<int>(Store().byText.size());
}
