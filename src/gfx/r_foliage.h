#pragma once
// Foliage and static-model constants: which static models sway, how far each is bent, the
// disturbances the client game makes, the constants the back end sets before drawing a static
// model, and the dynamic vertex stream 2 that world set-up asks for.
#include <cstdint>

#include "gfx/rb_state.h"

struct gfx_world_t;
struct gfx_backend_frame_t;

constexpr int GFX_FOLIAGE_MAX = 16384;
constexpr int GFX_FOLIAGE_SLOTS = 8;
constexpr int GFX_FOLIAGE_VIEW_RECORDS = 16;
constexpr int GFX_FOLIAGE_VIEWS = 4;

// What a disturbance asks for (weapon fire and entity events).
struct gfx_foliage_disturb_parms_t {
  float radius;
  float strength;
  float speed;
  float offset;  // along `direction` from the origin
  float direction[3];
  float rate;  // the weapon's fifth value, kept with the slot
};
struct gfx_foliage_slot_t {
  bool inUse;
  int owner;
  int kind;
  float values[15];  // 0-2 position, 3 radius, 4 strength, 5 speed, 6-7 the two strength fields, 8 rate
};
// An explosion or impact near a view (24 bytes of floats).
struct gfx_foliage_record_t {
  float origin[3];
  float radius;
  float strength;
  float value;
};
static_assert(sizeof(gfx_foliage_record_t) == 24);

// What the render thread reads of a frame: copied at the hand-off, because the main thread goes
// on writing the live state while the previous frame draws.
struct gfx_foliage_frame_t {
  int foliageCount;
  uint8_t bend[GFX_FOLIAGE_MAX];
  gfx_foliage_slot_t slots[GFX_FOLIAGE_SLOTS];
  gfx_foliage_record_t records[GFX_FOLIAGE_VIEWS][GFX_FOLIAGE_VIEW_RECORDS];
  int recordCount[GFX_FOLIAGE_VIEWS];
};

void R_InitFoliage(const gfx_world_t *world);
int R_FoliageCount();
bool R_IsFoliage(int instance);
// The live bend byte of an instance (0 at rest; instances past the foliage count never bend).
uint8_t R_FoliageBend(int instance);
const gfx_foliage_slot_t *R_FoliageSlots();
int R_FoliageRecordCount(int view);
// The current disturbance value a bend takes.
void R_SetFoliageDisturbValue(uint8_t value);

void R_FoliageDisturb(const float origin[3], int owner, const gfx_foliage_disturb_parms_t &parms);
void R_FoliageBendAtPoint(const float origin[3]);
void R_FoliageExplosion(const float origin[3]);
// Copies the live state into the frame's own record at the hand-off.
void R_FoliageHandOff(gfx_backend_frame_t *frame);
const gfx_foliage_frame_t *R_FoliageFrameOf(const gfx_backend_frame_t *frame);
// Clears the per-frame disturbance records (the frame start).
void R_FoliageBeginFrame();

// The back end's constants of a static model before it draws: bend (constants 94 and 98) for
// instances within the foliage count, written and versioned only when the bend changed.
void R_SetStaticModelLighting(gfx_cmd_buf_source_state_t *source, const gfx_foliage_frame_t *frame, int instance,
                              bool foliageTechnique);
// Forgets the last bend the constants were set for (a new source).
void R_ResetStaticModelBend();

void R_AllocVertexStream2(uint32_t size);
void R_FreeVertexStream2();
uint32_t R_VertexStream2Size();
