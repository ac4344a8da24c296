#pragma once
// Where the renderer's world sits in a zone's world record: the offsets of its fields in the
// record's 800-byte image and in the images of the structures below it. The database walks the
// record by these offsets without knowing what they hold; the renderer reads it back from them.
#include <cstddef>
#include <cstdint>

#include "gfx/gfx_world.h"

namespace rwz {
// The record (fields are 32-bit unless said otherwise; a member's count sits before it).
constexpr size_t NAME = 0, BASE_NAME = 4, PLANE_COUNT = 8, CELL_TREE_COUNT = 12, INDEX_COUNT = 16;
constexpr size_t INDICES = 20, SURFACE_COUNT = 24, SKY_SURFACE_COUNT = 32, SKY_SURFACES = 36, SKY_IMAGE = 40;
constexpr size_t SKY_SAMPLER_STATE = 44;  // byte
constexpr size_t SKY_BOX_MODEL = 48, VERTEX_COUNT = 52, VERTICES = 56, LAYER_DATA_SIZE = 64, LAYER_DATA = 68;
constexpr size_t STREAM2_SIZE = 76;
constexpr size_t SUN_PARSE = 80;  // gfx_sun_parse_t as laid out natively, 136 bytes
constexpr size_t SUN_LIGHT = 216, SUN_COLOR_COPY = 220, SUN_PRIMARY_LIGHT = 232, PRIMARY_LIGHT_COUNT = 236;
constexpr size_t CULL_GROUP_COUNT = 240, PROBE_COUNT = 244, PROBES = 248, CORONA_COUNT = 256, CORONAS = 260;
constexpr size_t CELL_COUNT = 264, PLANES = 268, CELL_TREE = 272, CELL_BITS_BYTES = 280, CELLS = 284;
constexpr size_t LIGHTMAP_COUNT = 288, LIGHTMAPS = 292;
constexpr size_t LIGHT_GRID = 296;  // the grid's own offsets below
constexpr size_t MODEL_COUNT = 360, MODELS = 364, MINS = 368, MAXS = 380, CHECKSUM = 392;
// The outdoor bounds, from which the reader makes the outdoor transform.
constexpr size_t OUTDOOR_MINS = 492, OUTDOOR_MAXS = 504;
constexpr size_t PRIMARY_LIGHT_LISTS = 596, LIGHT_REGIONS = 600;
constexpr size_t STATIC_MODEL_COUNT = 604, WORLD_SURFACE_COUNT = 608;
constexpr size_t SURFACE_RANGES = 612;  // six: lit, high-sort lit and emissive begin and end
constexpr size_t STATIC_MODEL_VIS_WORDS = 636, SURFACE_VIS_WORDS = 640, SURFACE_REMAP = 672;
constexpr size_t STATIC_MODEL_INSTS = 676, SURFACES = 680, CULL_GROUPS = 684, STATIC_MODEL_DRAW_INSTS = 688;
constexpr size_t DYN_ENT_VIS_WORDS = 704, DYN_ENT_COUNT = 712;  // two each: models, brushes
constexpr size_t LOD_GROUP_COUNT = 752, LOD_GROUPS = 756, LOD_LEVEL_COUNT = 760, LOD_LEVELS = 764;
constexpr size_t LOD_SURFACE_COUNT = 768, LOD_SURFACES = 772;

// The light grid, from LIGHT_GRID.
constexpr size_t GRID_HAS_REGIONS = 0;  // byte
constexpr size_t GRID_SUN_LIGHT = 4, GRID_MINS = 8, GRID_MAXS = 14;  // three 16-bit words each
constexpr size_t GRID_ROW_AXIS = 20, GRID_COL_AXIS = 24, GRID_ROW_START = 28, GRID_ROW_DATA_SIZE = 32;
constexpr size_t GRID_ROW_DATA = 36, GRID_ENTRY_COUNT = 40, GRID_ENTRIES = 44, GRID_COLOR_COUNT = 48;
constexpr size_t GRID_COLORS = 52;

// A cell (56 bytes): mins, maxs; the AABB tree at 28 (count 24), portals at 36 (count 32), its
// cull-group indices at 44 (count 40), its probe list at 52 (count, a byte, 48).
constexpr size_t CELL_SIZE = 56, CELL_MINS = 0, CELL_MAXS = 12;
// An AABB node (40 bytes): mins, maxs, then 16-bit childCount, surfaceCount, startSurface and
// static-model count (its list at 32), and the children's offset at 36.
constexpr size_t TREE_SIZE = 40, TREE_CHILD_COUNT = 24, TREE_SURFACE_COUNT = 26, TREE_START_SURFACE = 28;
constexpr size_t TREE_CHILDREN_OFFSET = 36;
// A portal (68 bytes): plane (normal, negated distance), corner offsets (three bytes), the cell it
// leads into at 32, its vertices at 36 (count, a byte, 40), the hull axes at 44.
constexpr size_t PORTAL_SIZE = 68, PORTAL_PLANE = 0, PORTAL_CORNERS = 16, PORTAL_HULL_AXES = 44;
// A surface (52 bytes): the fields of gfx_world.h, its material at 20.
constexpr size_t SURFACE_SIZE = 52, SURFACE_MATERIAL = 20;
// The sun light (64 bytes), its definition at 60.
constexpr size_t LIGHT_SIZE = 64, LIGHT_TYPE = 0, LIGHT_SHADOW_MAP = 1, LIGHT_CULL_DIST = 2, LIGHT_COLOR = 4;
constexpr size_t LIGHT_DIR = 16, LIGHT_ORIGIN = 28, LIGHT_RADIUS = 40, LIGHT_COS_OUTER = 44, LIGHT_COS_INNER = 48;
constexpr size_t LIGHT_EXPONENT = 52;
// A reflection probe (16 bytes): origin, its cube image at 12.
constexpr size_t PROBE_SIZE = 16;
// A light region (80 bytes): the 72 region bytes, its hull axes at 76 (count 72).
constexpr size_t REGION_SIZE = 80;
// A static model's draw record (92 bytes): origin, axis, scale, cull distance, the model at 56,
// then probe, primary light and flags bytes.
constexpr size_t SMODEL_SIZE = 92, SMODEL_ORIGIN = 0, SMODEL_AXIS = 12, SMODEL_SCALE = 48, SMODEL_CULL_DIST = 52;
constexpr size_t SMODEL_PROBE = 60, SMODEL_PRIMARY_LIGHT = 61, SMODEL_FLAGS = 62;
// A distance-level group is 22 bytes natively and 24 in the record.
constexpr size_t LOD_GROUP_SIZE = 24, LOD_GROUP_NATIVE_SIZE = 22;

static_assert(sizeof(gfx_sun_parse_t) == 136 && offsetof(gfx_sun_parse_t, sunDirection) == 116);
static_assert(sizeof(gfx_cull_group_t) == 32 && sizeof(gfx_brush_model_t) == 56);
static_assert(sizeof(gfx_static_model_inst_t) == 28 && sizeof(cplane_t) == 20);
}  // namespace rwz

// The world of a zone's world record, read into the renderer's own world (owned as R_LoadBspWorld's
// is). A record whose cross references leave their arrays is a drop error.
gfx_world_t *R_LoadWorldFromZone(const gfx_map_t &map);
