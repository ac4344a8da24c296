/*
 * Hides timed parts of certain videos by turning a fixed table into at most two active rectangles.
 * A slot holds a table index, and the entry's active flag mirrors that hold, so the two must
 * change together. Initialise the state before any update, because updates read the copied table;
 * the constants are then computed from whatever the slots hold at that moment.
 */
#include "gfx/r_cinematic_masks.h"

#include <cstring>

#include "universal/universal_public.h"

namespace {

const cinematic_mask_t kMaskTable[CINEMATIC_MASK_ENTRIES] = {
    {"sp_level08_load", 210, 0, 500, 720, 17200, 19000, false},
    {"sp_level13_load", 500, 150, 400, 300, 4000, 5000, false},
    {"sp_level13_load", 400, 200, 400, 320, 12500, 13000, false},
    {"sp_level13_load", 150, 100, 500, 400, 16000, 16800, false},
    {"intro_pac_load", 500, 200, 520, 500, 17400, 19800, false},
    {"intro_pac_load", 200, 120, 700, 560, 18000, 20000, false},
    {"sniper_load", 0, 100, 700, 620, 13500, 14500, false},
    {"sniper_load", 390, 0, 700, 480, 15200, 18800, false},
    {"outro_load", 440, 150, 500, 350, 46000, 55000, false},
    {"outro_load", 100, 100, 1000, 550, 53000, 56000, false},
};

}  // namespace

void R_Cinematic_InitMasks(cinematic_masks_t *masks) {
  std::memcpy(masks->table, kMaskTable, sizeof(kMaskTable));
  for (int &slot : masks->slots) slot = -1;
}

void R_Cinematic_ClearMasks(cinematic_masks_t *masks) {
  for (cinematic_mask_t &entry : masks->table) entry.active = false;
  for (int &slot : masks->slots) slot = -1;
}

void R_Cinematic_UpdateMasks(cinematic_masks_t *masks, const char *video, uint64_t timeMs) {
  char name[CINEMATIC_MASK_NAME];
  // Cut to the table's name size, so the comparison below is between names of equal capacity.
  I_strncpyz(name, video, sizeof(name));
  for (int i = 0; i < CINEMATIC_MASK_ENTRIES && masks->table[i].name[0]; ++i) {
    cinematic_mask_t &entry = masks->table[i];
    // The active test keeps an entry from taking a second slot on later updates. If both slots are
    // taken, the entry stays inactive and is tried again next time. From cleared slots,
    // intro_pac_load at 18000 ms puts entries 4 and 5 in slots 0 and 1.
    if (entry.active || timeMs < entry.startMs || timeMs >= entry.endMs || std::strcmp(entry.name, name) != 0) continue;
    for (int &slot : masks->slots) {
      if (slot >= 0) continue;
      slot = i;
      entry.active = true;
      break;
    }
  }
  // Expiry runs after claiming, so a slot freed here can be reused from the next update on. An
  // entry ending at 19800 keeps its slot at 19800 and loses it at 19801.
  for (int &slot : masks->slots) {
    if (slot < 0 || masks->table[slot].endMs >= timeMs) continue;
    masks->table[slot].active = false;
    slot = -1;
  }
}

void R_Cinematic_MaskConstants(const cinematic_masks_t *masks, bool matureKnown, bool mature, float out[2][4]) {
  for (int s = 0; s < CINEMATIC_MASK_SLOTS; ++s) {
    for (int c = 0; c < 4; ++c) out[s][c] = 0.0f;
    if (!matureKnown || mature || masks->slots[s] < 0) continue;
    const cinematic_mask_t &m = masks->table[masks->slots[s]];
    // Corners, not sizes: x 210 with w 500 gives 0.164 and 0.555.
    out[s][0] = m.x / 1280.0f;
    out[s][1] = m.y / 720.0f;
    out[s][2] = (m.x + m.w) / 1280.0f;
    out[s][3] = (m.y + m.h) / 720.0f;
  }
}

void R_Cinematic_SetMaskConstants(const cinematic_masks_t *masks, float out[2][4]) {
  const dvar_t *mature = Dvar_FindVar("cg_mature");
  // A missing dvar counts as unknown, which yields zeros, and the short circuit skips the lookup
  // by name.
  R_Cinematic_MaskConstants(masks, mature != nullptr, mature && Dvar_GetBoolByName("cg_mature"), out);
}
