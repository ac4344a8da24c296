// The pixel-cost key: printed by the frame start when r_showPixelCost is switched off, and only then.
#include <gtest/gtest.h>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/rb_state.h"

namespace {
TEST(PixelCostKey, PrintedWhenTheDisplayGoesOffAndOnlyThen) {
  SpineTestInitCommandsAndDvars();
  R_RegisterDvars();
  const dvar_t *cost = Dvar_FindVar("r_showPixelCost");
  ASSERT_NE(cost, nullptr);
  auto frameStart = [] {
    PrintCapture capture;
    R_ApplyFrameDvarChanges();
    return capture.Text();
  };
  frameStart();  // whatever an earlier case left changed
  Dvar_SetInt(cost, 2);
  EXPECT_EQ(frameStart(), "") << "a display switched on prints nothing";
  Dvar_SetInt(cost, 0);
  EXPECT_EQ(frameStart(),
            "\n---- PIXEL COST KEY ----\n"
            "    0%: black\n"
            "   62%: green\n"
            "   88%: yellow\n"
            "  112%: orange\n"
            "  200%: red\n"
            "  398%: white\n"
            "----------------------\n\n");
  EXPECT_EQ(frameStart(), "") << "the mark was taken";
}
}  // namespace
