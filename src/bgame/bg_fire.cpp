// The world fire manager of the client game's first local client: a burn map of 384-unit cells
// with 16 x 16 sub-cells each, up to 256 fires through three burn stages, spreading to neighbours
// with a probability that decays from fire to fire.
#include <climits>
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"

// The burn map, the fire records and the burnable index live here. A set bit in burnCells means
// that the sub-cell has been lit; it outlasts the fire's record, so bits and records must not be
// taken for the same thing.
fire_manager_t bg_fire;
const dvar_t *fire_stage1_burn_time;
const dvar_t *fire_stage2_burn_time;
const dvar_t *fire_stage3_burn_time;
const dvar_t *fire_spread_probability;
const dvar_t *DebugFireManager;

namespace {
constexpr int FIRE_FX_COUNT = 8;
constexpr int FIRE_FLAMETHROWER_FX_COUNT = 3;
constexpr int FIRE_FLASH_FX_COUNT = 2;
constexpr int BURN_MAP_MAX_BYTES = 1048576;
// A neighbour inherits this share of the probability, so a chain dies out: 0.5 gives 0.425, then
// about 0.36.
constexpr float FIRE_SPREAD_DECAY = 0.85f;
constexpr int FIRE_TRACE_CONTENTS = 0x831;
constexpr float FIRE_DEBUG_RADIUS = 200.0f;
constexpr float FIRE_DEBUG_HEIGHT = 60.0f;
// The burnable-cell index of a larger grid would not be a map's.
constexpr int64_t BURNABLE_INDEX_MAX_ENTRIES = 1 << 24;

const fx_t *fireFx[FIRE_FX_COUNT];
const fx_t *flamethrowerFireFx[FIRE_FLAMETHROWER_FX_COUNT];
const fx_t *flamethrowerFlashFx[FIRE_FLASH_FX_COUNT];

// The axis the fire effects play with: up, then the two ground directions.
constexpr float fireAxis[3][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};

int ClientTime() { return bg_hooks.clientTime(); }
// The client's time follows the server's, anywhere in the int range: a stage end or an update past
// the clock's end waits there instead of wrapping round behind it.
int TimeAfter(int time, int64_t span) { return HeldInt(time + span); }
// A dvar that is not registered yet counts as 0, which makes its stage end at once.
int DvarInt(const dvar_t *dvar) { return dvar ? dvar->current.integer : 0; }

// The cell counts row by row through burnCells; subX and subY run from 0 to FIRE_SUBCELLS - 1
// inside it.
struct SubCell {
  int cell;
  int subX;
  int subY;
};

// The sub-cell of a position, clamped onto the grid; false when the burn map is empty.
bool FindSubCell(const float *position, SubCell *out) {
  const fire_manager_t &f = bg_fire;
  if (f.burnCellCount <= 0 || !f.burnCells) return false;
  // Positions off the map are pulled onto its border, so they share the border's sub-cells instead
  // of failing.
  const float fx = FloatClamp(position[0] / FIRE_CELL_SIZE, f.burnMinX, f.burnMaxX);
  const float fy = FloatClamp(position[1] / FIRE_CELL_SIZE, f.burnMinY, f.burnMaxY);
  // No number passes the clamp, and its conversion to a cell is undefined: it lies on no cell.
  if (!(fx == fx) || !(fy == fy)) return false;
  // The clamp keeps the difference from going negative, so the cast rounds down. With burnMinX at
  // -2, x = 500 gives 1.302 + 2 = 3.302: column 3, and 0.302 * 16 = 4.8 gives sub-column 4.
  const int cellX = static_cast<int>(fx - f.burnMinX);
  const int cellY = static_cast<int>(fy - f.burnMinY);
  out->cell = cellY * f.burnGridWidth + cellX;
  out->subX = static_cast<int>((fx - f.burnMinX - static_cast<float>(cellX)) * FIRE_SUBCELLS);
  out->subY = static_cast<int>((fy - f.burnMinY - static_cast<float>(cellY)) * FIRE_SUBCELLS);
  // Rounding at the upper border can land one past the last sub-cell.
  if (out->subX >= FIRE_SUBCELLS) out->subX = FIRE_SUBCELLS - 1;
  if (out->subY >= FIRE_SUBCELLS) out->subY = FIRE_SUBCELLS - 1;
  // BurnByte indexes without a check of its own, so a SubCell may be used only after this returned
  // true.
  return out->cell >= 0 && out->cell < f.burnCellCount;
}

uint8_t &BurnByte(const SubCell &s) { return bg_fire.burnCells[s.cell].rows[s.subY][s.subX / 8]; }
// The leftmost sub-cell has the highest bit: subX 0 is 0x80 of the first byte, subX 11 is 0x10 of
// the second. DrawDebugCells spells out the same order and must change with it.
uint8_t BurnBit(const SubCell &s) { return static_cast<uint8_t>(1u << (7 - (s.subX % 8))); }

void RegisterFireEffects() {
  // The effect names count from 1 while the array counts from 0.
  for (int i = 0; i < FIRE_FX_COUNT; ++i) fireFx[i] = FX_RegisterEffect(va("misc/fx_fire_manager%i", i + 1));
  for (int i = 0; i < FIRE_FLAMETHROWER_FX_COUNT; ++i)
    flamethrowerFireFx[i] = FX_RegisterEffect(va("misc/fx_fire_manager%i_2sec", i + 1));
  for (int i = 0; i < FIRE_FLASH_FX_COUNT; ++i)
    flamethrowerFlashFx[i] = FX_RegisterEffect("misc/fx_fire_fthrow_vert_short");
}

// Sizes the grid in whole cells from the world's bounds, trims it to the memory limit and
// allocates it with every bit clear. The fields are emptied first, so that each early return
// leaves a map that FindSubCell refuses.
void BuildBurnMap() {
  fire_manager_t &f = bg_fire;
  f.burnCells = nullptr;
  f.burnCellCount = 0;
  f.burnGridWidth = 0;
  float mins[3], maxs[3];
  CM_ModelBounds(0, mins, maxs);
  float minX = mins[0] / FIRE_CELL_SIZE, minY = mins[1] / FIRE_CELL_SIZE;
  float maxX = maxs[0] / FIRE_CELL_SIZE, maxY = maxs[1] / FIRE_CELL_SIZE;
  // An empty or inverted world (or one of unbounded size) gets no burn map; shrinking it could
  // never end.
  const bool usable = std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY) &&
                      maxX >= minX && maxY >= minY;
  if (!usable) {
    f.burnMinX = f.burnMinY = f.burnMaxX = f.burnMaxY = 0.0f;
    f.worldMinX = f.worldMinY = 0.0f;
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "world bounds give no burn map\n");
    return;
  }
  // Each pass takes one cell off both ends of the longer axis, which keeps the grid centred on the
  // world. Fires in the strips cut off fall on the border cells through the clamp in FindSubCell.
  for (;;) {
    const float width = maxX - minX, height = maxY - minY;
    if (!((width + 1.0f) * (height + 1.0f) * sizeof(fire_burn_cell_t) > BURN_MAP_MAX_BYTES)) break;
    Com_Printf(CON_CHANNEL_SYSTEM, "WARNING!  Map too large for complete burn map coverage.  reducing burn map size\n");
    const float before = width > height ? minX : minY;
    if (width > height) minX += 1.0f, maxX -= 1.0f;
    else minY += 1.0f, maxY -= 1.0f;
    // Past float precision a step changes nothing.
    if ((width > height ? minX : minY) == before) break;
  }
  // Whole-numbered borders make the cell arithmetic in FindSubCell line up with the grid. Bounds
  // of -2.4 and 3.7 become -3 and 3, which is 3 + 3 + 1 = 7 columns, both ends included.
  f.burnMinX = FloatFloor(minX);
  f.burnMinY = FloatFloor(minY);
  // The corner of the first cell as the grid has it, so that the debug display shows the sub-cells
  // where they burn.
  f.worldMinX = f.burnMinX * FIRE_CELL_SIZE;
  f.worldMinY = f.burnMinY * FIRE_CELL_SIZE;
  f.burnMaxX = FloatFloor(maxX);
  f.burnMaxY = FloatFloor(maxY);
  // A world too wide for float steps stopped shrinking early: it gets no burn map either.
  const double columns = static_cast<double>(f.burnMaxX) - f.burnMinX + 1.0;
  const double rows = static_cast<double>(f.burnMaxY) - f.burnMinY + 1.0;
  // Written as a negated test so that a result that is not a number is refused too. It must come
  // before the casts to int and the multiplication below, which rely on the bounded size.
  if (!(columns >= 1.0 && rows >= 1.0 && columns * rows <= 2.0 * FIRE_MAX_CELLS)) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "world bounds give no burn map\n");
    return;
  }
  const int width = static_cast<int>(columns);
  const int height = static_cast<int>(rows);
  f.burnGridWidth = width;
  f.burnCellCount = width * height;
  const int bytes = f.burnCellCount * static_cast<int>(sizeof(fire_burn_cell_t));
  f.burnCells = static_cast<fire_burn_cell_t *>(Hunk_AllocLowAlign(bytes, 32));
  // A clear bit means never lit, so the memory has to start at zero.
  memset(f.burnCells, 0, bytes);
}

// The map's burnable cells by grid position, for the world fire damage.
void BuildBurnableIndex() {
  // Lays the cell list out as a grid, so that BG_FireBurnableCellAt finds a cell by one array
  // access instead of a search. An entry is an index into comWorld.burnCells, or -1 where there is
  // no burnable cell.
  fire_manager_t &f = bg_fire;
  f.burnableIndex = nullptr;
  f.burnableMinX = comWorld.burnFirstColumn;
  f.burnableMinY = comWorld.burnFirstRow;
  // The end column is exclusive: columns -3 up to 5 make a width of 8. The subtraction is done in
  // 64 bits because the two ends may lie further apart than an int can hold.
  const int64_t width = static_cast<int64_t>(comWorld.burnEndColumn) - comWorld.burnFirstColumn;
  const int64_t height = static_cast<int64_t>(comWorld.burnEndRow) - comWorld.burnFirstRow;
  f.burnableWidth = f.burnableHeight = 0;
  if (width <= 0 || height <= 0) return;
  // The limit also keeps the entry count and its size in bytes within an int. On this return the
  // index stays null and both sizes stay 0, so lookups answer -1.
  if (width * height > BURNABLE_INDEX_MAX_ENTRIES) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "burnable grid of %lld x %lld cells is too large; it is ignored\n",
                     static_cast<long long>(width), static_cast<long long>(height));
    return;
  }
  f.burnableWidth = static_cast<int>(width);
  f.burnableHeight = static_cast<int>(height);
  const int entries = f.burnableWidth * f.burnableHeight;
  f.burnableIndex = static_cast<int *>(Hunk_AllocLowAlign(entries * static_cast<int>(sizeof(int)), 32));
  // 0 is a valid cell index, so empty entries need -1.
  for (int i = 0; i < entries; ++i) f.burnableIndex[i] = -1;
  for (uint32_t i = 0; i < comWorld.burnCellCount; ++i) {
    const com_burn_cell_t &cell = comWorld.burnCells[i];
    const int64_t x = static_cast<int64_t>(cell.column) - f.burnableMinX;
    const int64_t y = static_cast<int64_t>(cell.row) - f.burnableMinY;
    // The map file is outside input: a cell off its own grid would write past the index.
    if (x < 0 || y < 0 || x >= width || y >= height) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "burnable cell %u at (%i, %i) lies outside the burnable grid; skipped\n", i,
                       cell.column, cell.row);
      continue;
    }
    // Row by row: column 2 of row 1 in a grid 8 wide is entry 10. Of two cells listed at the same
    // place, the later one stays.
    f.burnableIndex[y * width + x] = static_cast<int>(i);
  }
}

// Runs once in a fire's life, from BG_FireUpdate when stage 1 ends. A single draw decides for the
// whole group of neighbours, then the wind chooses which sub-cells are in it.
void SpreadFire(int recordIndex) {
  const fire_record_t &r = bg_fire.records[recordIndex];
  // With 0.5 the draws 0 to 50 pass, 51 of the 101 possible ones. Any probability above 0 passes
  // at least on a draw of 0.
  const float p = r.spreadProbability;
  // Never with a probability of 0; always with 1 (draws are 0 to 100).
  if (p <= 0.0f || static_cast<float>(Com_Rand() % 101) > p * 100.0f) return;
  float wind[3];
  // The sample depends on the record's slot, so fires in different slots can spread in different
  // directions during the same update.
  BG_GetWindSample(recordIndex % WIND_SAMPLE_COUNT, wind);
  constexpr int S = FIRE_SUBCELL_SIZE;
  // Room for the largest group, the eight sub-cells around the fire; a longer pattern would need a
  // larger array.
  int offsets[8][2];
  int count = 0;
  auto add = [&](int dx, int dy) { offsets[count][0] = dx, offsets[count][1] = dy, ++count; };
  // The compared value is the squared length, so a wind of up to about 1.73 counts as calm and the
  // fire spreads to all sides.
  if (wind[0] * wind[0] + wind[1] * wind[1] + wind[2] * wind[2] <= 3.0f) {
    for (int dy = -S; dy <= S; dy += S)
      for (int dx = -S; dx <= S; dx += S)
        if (dx || dy) add(dx, dy);
  } else {
    // A stronger wind picks three adjacent neighbours: wind[1] selects the pattern and the sign of
    // wind[0] the side in x. A wind of (3, 0, 0) lights (S, -S), (S, 0) and (S, S).
    const float w = wind[1];
    const int sx = wind[0] >= 0.0f ? S : -S;
    if (w > 0.67f) {
      add(-S, -S), add(0, -S), add(S, -S);
    } else if (w > 0.33f) {
      add(0, -S), add(sx, -S), add(sx, 0);
    } else if (w > -0.33f) {
      add(sx, -S), add(sx, 0), add(sx, S);
    } else if (w > -0.66f) {
      add(sx, 0), add(0, S), add(sx, S);
    } else {
      add(-S, S), add(0, S), add(S, S);
    }
  }
  // For p up to 1 the result stays below 1, so BG_FireIgniteAt keeps it instead of replacing it
  // with the dvar's value, and the decay carries on.
  const float next = p * FIRE_SPREAD_DECAY;
  vec3_t origin;
  Vec3Copy(r.origin, origin);
  for (int i = 0; i < count; ++i) {
    const float at[3] = {origin[0] + offsets[i][0], origin[1] + offsets[i][1], origin[2]};
    // Weapon 0 selects the ordinary fire effects. The result can be ignored: a neighbour that is
    // already lit simply refuses. The burning record still holds its slot here, so the new records
    // cannot overwrite it.
    BG_FireIgniteAt(0, at, 0, next);
  }
}

void DrawDebugCells() {
  const fire_manager_t &f = bg_fire;
  if (f.burnCellCount <= 0) return;
  const float *view = bg_hooks.clientViewOrigin();
  static constexpr float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  for (int cell = 0; cell < f.burnCellCount; ++cell) {
    const int cx = cell % f.burnGridWidth, cy = cell / f.burnGridWidth;
    const float cornerX = f.worldMinX + static_cast<float>(cx * FIRE_CELL_SIZE);
    const float cornerY = f.worldMinY + static_cast<float>(cy * FIRE_CELL_SIZE);
    const float dx = cornerX - view[0], dy = cornerY - view[1];
    // The fixed height takes part in the distance, so a cell is drawn when its corner lies within
    // about 191 units on the ground: the root of 200 * 200 - 60 * 60. This limits the traces, of
    // which a drawn cell needs 256.
    if (dx * dx + dy * dy + FIRE_DEBUG_HEIGHT * FIRE_DEBUG_HEIGHT > FIRE_DEBUG_RADIUS * FIRE_DEBUG_RADIUS) continue;
    for (int sy = 0; sy < FIRE_SUBCELLS; ++sy) {
      for (int sx = 0; sx < FIRE_SUBCELLS; ++sx) {
        const float x = cornerX + static_cast<float>(sx * FIRE_SUBCELL_SIZE);
        const float y = cornerY + static_cast<float>(sy * FIRE_SUBCELL_SIZE);
        const float start[3] = {x, y, 1000.0f}, end[3] = {x, y, -1000.0f};
        float hit[3];
        if (!CM_TraceWorldHitPoint(start, end, FIRE_TRACE_CONTENTS, FIRE_TRACE_CONTENTS, hit, nullptr)) continue;
        const bool burning = f.burnCells[cell].rows[sy][sx / 8] & (1u << (7 - sx % 8));
        bg_hooks.debugStar(hit, 3, burning ? white : red);
      }
    }
  }
}
}  // namespace

// Handles are kept only for the dvars that the fire manager reads itself; the others are
// registered here so that they exist under their names.
void BG_FireRegisterDvars() {
  constexpr uint16_t flags = DVAR_GROUP_1000;
  Dvar_RegisterInt("fire_audio_repeat_duration", 1500, 0, 10000, flags,
                   "The duration in msec in between player fire hurt sounds");
  Dvar_RegisterInt("fire_audio_random_max_duration", 1000, 0, 10000, flags,
                   "This is the max duration in msec in between player fire hurt sounds, a random msec from 0 to this "
                   "is added to the repeat time");
  fire_stage1_burn_time = Dvar_RegisterInt("fire_stage1_burn_time", 3000, 0, 60000, flags,
                                           "the duration in ms that the smoldering pre burn phase will last");
  fire_stage2_burn_time = Dvar_RegisterInt("fire_stage2_burn_time", 0, 0, 60000, flags,
                                           "the duration in ms that the active burn phase will last");
  fire_stage3_burn_time = Dvar_RegisterInt("fire_stage3_burn_time", 0, 0, 60000, flags,
                                           "the duration in ms that the smoldering post burn phase will last");
  // At the default of 0 no fire that takes its probability from this dvar spreads.
  fire_spread_probability = Dvar_RegisterFloat("fire_spread_probability", 0.0f, 0.0f, 1.0f, flags,
                                               "the probability that the fire will spread (rerolled each time tick)");
  Dvar_RegisterInt("fire_world_damage", 20, 0, 10000, flags,
                   "the amount of damage to apply from a damage volume caused by world fire");
  Dvar_RegisterFloat("fire_world_damage_rate", 0.25f, 0.0f, 100.0f, flags,
                     "the number of seconds interval over which world fire damage is applied");
  Dvar_RegisterFloat("fire_world_damage_duration", 8.0f, 0.0f, 100.0f, flags,
                     "the number of seconds over which world fire damage is applied");
  DebugFireManager = Dvar_RegisterBool("DebugFireManager", false, DVAR_CHEAT, "Display fire manager cell information.");
}

// Must run before BG_FireUpdate does anything. Repeated calls are harmless to burning fires: until
// BG_FireShutdown they only reset the effect timer.
void BG_FireInit() {
  fire_manager_t &f = bg_fire;
  // Reset even when the rest is kept: a time left over from a clock that ran further ahead would
  // hold back the flash effect until the new clock caught up.
  f.lastFlamethrowerFxTime = 0;
  if (f.initialised) return;
  RegisterFireEffects();
  BuildBurnMap();
  BuildBurnableIndex();
  // A cell of -1 marks a free slot; 0 would be a real cell.
  for (fire_record_t &r : f.records) r.cell = -1;
  f.nextUpdateTime = 0;
  f.initialised = true;
}

// Only the flag drops, which stops the updates; the next BG_FireInit builds both maps anew and
// frees the records.
void BG_FireShutdown() { bg_fire.initialised = false; }

bool BG_IsFlamethrowerWeapon(int weapon) {
  const int flamethrower = BG_FindWeaponIndexForName("m2_flamethrower_mp");
  // Index 0 stands for a name that was not found, so without the first test weapon 0 would count
  // as a flamethrower when that weapon is absent.
  return flamethrower && weapon == flamethrower;
}

// Lights the sub-cell under a position, plays the effect and takes a free record that
// BG_FireUpdate will age. Returns true only when this call lit the sub-cell; a spreadProbability
// of exactly 1 asks for the dvar's value.
bool BG_FireIgniteAt(int localClientNum, const float *position, int weapon, float spreadProbability) {
  if (localClientNum != 0) return false;
  SubCell s;
  if (!FindSubCell(position, &s)) return false;
  uint8_t &byte = BurnByte(s);
  // The bit keeps a sub-cell from stacking effects and records when it is hit repeatedly.
  if (byte & BurnBit(s)) return false;
  byte |= BurnBit(s);
  const fx_t *fx = BG_IsFlamethrowerWeapon(weapon) ? flamethrowerFireFx[Com_Rand() % FIRE_FLAMETHROWER_FX_COUNT]
                                                   : fireFx[Com_Rand() % FIRE_FX_COUNT];
  if (!fx) return false;
  const int now = ClientTime();
  FX_PlayOrientedEffect(0, fx, now, position, fireAxis);
  // With every slot taken, the effect still plays and the bit stays set, but there is no record,
  // so that fire neither ages nor spreads.
  for (fire_record_t &r : bg_fire.records) {
    if (r.cell != -1) continue;
    // Stage 0 is the random wait before the first burn stage; it sets fires lit together apart in
    // time.
    r.stage = 0;
    Vec3Copy(position, r.origin);
    // Stage times summing to less than 2 leave no range to draw from: the wait ends now.
    const int half =
        (DvarInt(fire_stage1_burn_time) + DvarInt(fire_stage2_burn_time) + DvarInt(fire_stage3_burn_time)) / 2;
    // With stage times of 3000, 0 and 0, half is 1500 and the wait lasts 0 to 1499 ms. The test
    // also keeps the modulo from dividing by zero.
    r.stageEndTime = TimeAfter(now, half > 0 ? Com_Rand() % half : 0);
    r.cell = s.cell;
    r.subX = static_cast<uint8_t>(s.subX);
    r.subY = static_cast<uint8_t>(s.subY);
    r.spreadProbability = spreadProbability == 1.0f && fire_spread_probability ? fire_spread_probability->current.value
                                                                               : spreadProbability;
    break;
  }
  return true;
}

void BG_FireUpdate(int localClientNum) {
  fire_manager_t &f = bg_fire;
  if (localClientNum != 0 || !f.initialised) return;
  const int now = ClientTime();
  // The game may call this every frame; the records are visited only once per interval. The next
  // time counts from now, so a long frame is not followed by a burst of updates.
  if (now < f.nextUpdateTime) return;
  f.nextUpdateTime = TimeAfter(now, FIRE_UPDATE_MSEC);
  for (int i = 0; i < FIRE_MAX_RECORDS; ++i) {
    fire_record_t &r = f.records[i];
    // A record moves on by at most one stage per update. Fires that SpreadFire lights during this
    // loop end their wait at now or later, so this test skips them until the next update.
    if (r.cell == -1 || now <= r.stageEndTime) continue;
    switch (r.stage) {
      case 0:
        // Counted from the previous stage's end, not from now, so that late updates do not
        // lengthen a fire. A wait that ends at 10000 with stage times of 3000, 0 and 0 puts all
        // later ends at 13000, and the remaining steps follow in successive updates.
        r.stageEndTime = TimeAfter(r.stageEndTime, DvarInt(fire_stage1_burn_time));
        r.stage = 1;
        break;
      case 1:
        r.stageEndTime = TimeAfter(r.stageEndTime, DvarInt(fire_stage2_burn_time));
        r.stage = 2;
        SpreadFire(i);
        break;
      case 2:
        r.stageEndTime = TimeAfter(r.stageEndTime, DvarInt(fire_stage3_burn_time));
        r.stage = 3;
        break;
      default:
        // Frees the slot but leaves the burn bit set: the sub-cell cannot be lit again until
        // BG_FireClearStaleBurnBit clears it.
        r.cell = -1;
        break;
    }
  }
  if (DebugFireManager && DebugFireManager->current.enabled) DrawDebugCells();
}

// Makes a burnt-out sub-cell lightable again. The bit goes only when no record holds the sub-cell,
// since clearing it under a live fire would let a second one start in the same place.
void BG_FireClearStaleBurnBit(const float *position) {
  SubCell s;
  if (!FindSubCell(position, &s)) return;
  uint8_t &byte = BurnByte(s);
  if (!(byte & BurnBit(s))) return;
  for (const fire_record_t &r : bg_fire.records) {
    if (r.cell == s.cell && r.subX == s.subX && r.subY == s.subY) return;
  }
  byte &= static_cast<uint8_t>(~BurnBit(s));
}

void BG_FirePlayFlamethrowerEffect(const float *position) {
  fire_manager_t &f = bg_fire;
  const int now = ClientTime();
  // One timer serves all callers, so flashes asked for at different positions within the interval
  // are dropped too. The difference is taken in 64 bits because the clock may be far below 0.
  if (int64_t{now} - f.lastFlamethrowerFxTime < FIRE_FLAMETHROWER_FX_MSEC) return;
  f.lastFlamethrowerFxTime = now;
  const fx_t *fx = flamethrowerFlashFx[Com_Rand() % FIRE_FLASH_FX_COUNT];
  if (fx) FX_PlayOrientedEffect(0, fx, now, position, fireAxis);
}

// Takes grid columns and rows, not world units, and returns an index into comWorld.burnCells, or
// -1 off the grid or where nothing burns.
int BG_FireBurnableCellAt(int x, int y) {
  const fire_manager_t &f = bg_fire;
  if (!f.burnableIndex) return -1;
  const int64_t dx = static_cast<int64_t>(x) - f.burnableMinX, dy = static_cast<int64_t>(y) - f.burnableMinY;
  if (dx < 0 || dy < 0 || dx >= f.burnableWidth || dy >= f.burnableHeight) return -1;
  return f.burnableIndex[dy * f.burnableWidth + dx];
}

bool BG_FireIsBurning(const float *position) {
  SubCell s;
  // Reads the bit alone, so it stays true after the fire's record has ended, until the bit is
  // cleared.
  return FindSubCell(position, &s) && (BurnByte(s) & BurnBit(s));
}
