// The cinematic masks: the fixed table over a video's timeline, a table of fixture rows that shows
// the two-slot rule, and the constants that `cg_mature` decides.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixtures/core_setup.h"
#include "gfx/r_cinematic_masks.h"

namespace {

// The table rows in the two slots ("-" for a free slot) after an update at each time.
std::vector<std::string> Timeline(cinematic_masks_t *masks, const char *video, const std::vector<uint64_t> &times) {
  std::vector<std::string> seen;
  for (uint64_t t : times) {
    R_Cinematic_UpdateMasks(masks, video, t);
    std::string row;
    for (int slot : masks->slots) row += slot < 0 ? "-" : std::to_string(slot);
    seen.push_back(row);
  }
  return seen;
}

TEST(CinematicMasks, FixedTableOverTheTimeline) {
  struct Case {
    const char *video;
    std::vector<uint64_t> times;
    std::vector<std::string> slots;
  };
  const Case cases[] = {
      // A mask shows from its start up to its end; it is freed once the time is past the end.
      {"sp_level13_load",
       {3999, 4000, 4999, 5000, 5001, 12500, 13001, 16000, 16801},
       {"--", "1-", "1-", "1-", "--", "2-", "--", "3-", "--"}},
      // Two masks at once take both slots; the first one's end frees its slot.
      {"intro_pac_load", {17400, 18000, 19800, 19801, 20001}, {"4-", "45", "45", "-5", "--"}},
      {"outro_load", {46000, 53000, 55001, 56001}, {"8-", "89", "-9", "--"}},
      // Other videos and times jumped over show nothing.
      {"sp_level08_load", {100, 25000}, {"--", "--"}},
      {"default", {17300, 18000}, {"--", "--"}},
  };
  for (const Case &c : cases) {
    cinematic_masks_t masks;
    R_Cinematic_InitMasks(&masks);
    EXPECT_EQ(c.slots, Timeline(&masks, c.video, c.times)) << c.video;
  }
}

TEST(CinematicMasks, AThirdMaskWaitsForAFreeSlot) {
  cinematic_masks_t masks;
  R_Cinematic_InitMasks(&masks);
  const cinematic_mask_t rows[] = {{"clip", 0, 0, 10, 10, 100, 300, false},
                                   {"clip", 0, 0, 20, 20, 100, 200, false},
                                   {"clip", 0, 0, 30, 30, 150, 400, false},
                                   {"", 0, 0, 0, 0, 0, 1000, false},  // ends the scan
                                   {"clip", 0, 0, 40, 40, 0, 1000, false}};
  std::memset(masks.table, 0, sizeof(masks.table));
  std::memcpy(masks.table, rows, sizeof(rows));
  // Slots are taken before they are freed in one update, so row 2 gets slot 1 one update after row 1
  // ended; the row after the empty name never shows.
  EXPECT_EQ((std::vector<std::string>{"01", "01", "0-", "02", "-2", "--"}),
            Timeline(&masks, "clip", {100, 150, 201, 202, 301, 401}));
  // The 32-character copy of a long name still matches its table row.
  R_Cinematic_ClearMasks(&masks);
  std::strcpy(masks.table[0].name, std::string(31, 'n').c_str());
  EXPECT_EQ((std::vector<std::string>{"0-"}), Timeline(&masks, std::string(40, 'n').c_str(), {100}));
}

TEST(CinematicMasks, ConstantsOnlyWhileMatureContentIsOff) {
  cinematic_masks_t masks;
  R_Cinematic_InitMasks(&masks);
  R_Cinematic_UpdateMasks(&masks, "intro_pac_load", 18000);
  float out[2][4];
  const float rects[2][4] = {{500 / 1280.0f, 200 / 720.0f, 1020 / 1280.0f, 700 / 720.0f},
                             {200 / 1280.0f, 120 / 720.0f, 900 / 1280.0f, 680 / 720.0f}};
  R_Cinematic_MaskConstants(&masks, true, false, out);
  for (int s = 0; s < 2; ++s)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(rects[s][c], out[s][c]) << s << " " << c;
  const bool shown[][2] = {{true, true}, {false, false}};
  for (const auto &mature : shown) {
    R_Cinematic_MaskConstants(&masks, mature[0], mature[1], out);
    for (auto &slot : out)
      for (float v : slot) EXPECT_EQ(0.0f, v);
  }
  // Through the setting: absent, then false, then true.
  SpineTestInitCommandsAndDvars();
  R_Cinematic_SetMaskConstants(&masks, out);
  EXPECT_EQ(0.0f, out[0][2]);
  Dvar_RegisterBool("cg_mature", false, 0, "mature content");
  R_Cinematic_SetMaskConstants(&masks, out);
  EXPECT_FLOAT_EQ(rects[0][2], out[0][2]);
  Dvar_SetBool(Dvar_FindVar("cg_mature"), true);
  R_Cinematic_SetMaskConstants(&masks, out);
  EXPECT_EQ(0.0f, out[0][2]);
}

}  // namespace
