/*
 * Registers an integer dvar, finds it in another case, sets it by name and checks the archive
 * modification bit.
 */
#include <gtest/gtest.h>

#include "universal/universal_public.h"

TEST(DvarRegistry, RegisterFindAndSetByName) {
  const dvar_t *dvar = Dvar_RegisterInt("test_least_int", 5, 0, 10, DVAR_ARCHIVE, "test");
  EXPECT_EQ(Dvar_FindVar("TEST_LEAST_INT"), dvar);
  Dvar_SetIntByName("test_least_int", 7);
  EXPECT_EQ(Dvar_GetIntByName("test_least_int"), 7);
  EXPECT_TRUE(dvar_modifiedFlags & DVAR_ARCHIVE);
}
