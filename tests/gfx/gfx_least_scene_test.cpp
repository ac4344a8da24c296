// The scene's material handles and their call log.
#include <gtest/gtest.h>

#include <string>

#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

namespace {

// A name as long as a configstring or a command line may give (the compass map's material comes
// from the server) is registered and noted whole, however far it passes va()'s buffer.
TEST(SceneMaterialHandle, LongNamesAreRegisteredAndNotedWhole) {
  for (const size_t length : {size_t{1014}, size_t{1015}, size_t{1023}, size_t{4000}}) {
    const std::string name = "long_material_" + std::string(length - 14, 'x');
    ASSERT_EQ(name.size(), length);
    R_ClearSceneCallLog();
    const int handle = R_RegisterMaterialHandle(name.c_str());
    EXPECT_GT(handle, 0) << length;
    EXPECT_EQ(std::string(R_MaterialHandleName(handle)), name) << length;
    ASSERT_FALSE(R_SceneCallLog().empty()) << length;
    EXPECT_EQ(R_SceneCallLog().back(), "material " + name) << length;
    EXPECT_EQ(R_RegisterMaterialHandle(name.c_str()), handle) << "found again, " << length;
  }
}

}  // namespace
