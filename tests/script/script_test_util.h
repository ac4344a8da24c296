#pragma once
// Shared set-up of the script runtime tests: fresh strings and variables for one instance, and a
// helper that runs a step as inside a running script so that script errors unwind to the test.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "scr_shared.h"
#include "script/scr_local.h"
#include "script/script_public.h"

// Runs fn as a running script would; returns the script error raised ("" when none) and clears it.
inline std::string ScrRunCatching(scr_instance_t inst, const std::function<void()> &fn) {
  std::string message;
  {
    scr_exec_scope_t scope(inst);
    try {
      fn();
    } catch (const scr_error_exception_t &) {
      const char *m = Scr_GetPendingError(inst);
      message = m ? m : "";
      if (message.empty()) message = "<no message>";
    }
  }
  Scr_ClearPendingError(inst);
  return message;
}

// Runs fn on a thread of its own whose stack is `stackBytes`: a walk whose native depth follows what
// a script built overflows it, where the process's main stack might hide the fault.
inline void ScrRunOnSmallStack(size_t stackBytes, const std::function<void()> &fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&fn)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

inline scr_value_t ScrInt(int i) {
  scr_value_t v{{0}, SCR_TYPE_INT};
  v.u.intValue = i;
  return v;
}
inline scr_value_t ScrFloat(float f) {
  scr_value_t v{{0}, SCR_TYPE_FLOAT};
  v.u.floatValue = f;
  return v;
}
inline scr_value_t ScrString(scr_instance_t inst, const char *text) {
  scr_value_t v{{0}, SCR_TYPE_STRING};
  v.u.stringValue = Scr_InternString(text, inst, 0);
  return v;
}
inline scr_value_t ScrVector(scr_instance_t inst, float x, float y, float z) {
  float f[3] = {x, y, z};
  scr_value_t v{{0}, SCR_TYPE_VECTOR};
  v.u.vectorValue = Scr_AllocVectorFrom(inst, f);
  return v;
}
inline scr_value_t ScrObject(unsigned int id) {
  scr_value_t v{{0}, SCR_TYPE_OBJECT};
  v.u.pointerValue = id;
  return v;
}

// Number of free blocks per size class, for comparing the tree against its reset state.
inline std::vector<int> ScrFreeBlockCounts(scr_instance_t inst) {
  std::vector<int> counts;
  for (int k = 0; k <= 16; k++) counts.push_back(MT_ListFreeBlocks(inst, k, nullptr, 0));
  return counts;
}
