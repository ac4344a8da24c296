// The model services' settings read through the dvar registry as it stands at each call.
#include <gtest/gtest.h>

#include "fixtures/core_setup.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

namespace {

// After the registry is emptied and filled again, the vertex colour setting is its own dvar again
// (registered anew on the next call) and follows what is set on it, whatever now holds the record
// the earlier registration had.
TEST(ModelVertColor, FollowsItsDvarAcrossARegistryReset) {
  SpineTestFreshCommandsAndDvars();
  EXPECT_TRUE(R_ModelVertColorEnabled()) << "on by default";
  Dvar_SetBoolByName("r_modelVertColor", false);
  EXPECT_FALSE(R_ModelVertColorEnabled());
  SpineTestFreshCommandsAndDvars();
  // A dvar of another meaning in the emptied registry, switched off.
  Dvar_RegisterBool("test_other_setting", false, 0, "test");
  for (const bool wanted : {true, false, true}) {
    if (Dvar_FindVar("r_modelVertColor")) Dvar_SetBoolByName("r_modelVertColor", wanted);
    EXPECT_EQ(R_ModelVertColorEnabled(), wanted);
    ASSERT_NE(Dvar_FindVar("r_modelVertColor"), nullptr) << "registered again";
  }
  SpineTestFreshCommandsAndDvars();
}

}  // namespace
