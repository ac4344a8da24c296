#pragma once
// Runs a step under a recovery point and gives the drop error it raised, for tests of loaders
// whose bad input must end as a drop error.
#include <gtest/gtest.h>

#include <string>

#include "universal/universal_public.h"

// Runs f and returns the drop error's text, or "<none>".
template <typename F>
std::string DropError(F f) {
  try {
    RecoveryPoint recovery;
    f();
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    Com_ResetErrorState();
    return Com_GetErrorMessage();
  }
  return "<none>";
}
