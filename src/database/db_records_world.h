#pragma once
// Native record of the renderer's world. The world is mostly plain arrays whose meaning belongs
// to the renderer: `raw` keeps the stream image (counts and plain fields at their offsets) and
// `member` the native pointer of every out-of-line member by its image offset divided by 4.
// Members that hold references get native structures and typed pointers as well.
#include <cstdint>

struct image_t;
struct material_t;
struct light_def_t;
struct XModel;

struct gfx_light_t {
  light_def_t *def;
  uint8_t raw[64];
};

struct gfx_reflection_probe_t {
  image_t *image;
  uint8_t raw[16];
};

struct gfx_lightmap_t {
  image_t *primary;
  image_t *secondary;
};

struct gfx_material_entry_t {
  material_t *material;
  uint8_t raw[8];
};

struct gfx_cell_tree_t {
  uint16_t indexCount;
  const uint16_t *indices;
  uint8_t raw[40];
};

struct gfx_cell_t;
struct gfx_portal_t {
  gfx_cell_t *cell;
  const float *vertices;  // vertexCount times three
  uint8_t vertexCount;
  uint8_t raw[68];
};

struct gfx_cell_t {
  uint32_t treeCount;
  gfx_cell_tree_t *trees;
  uint32_t portalCount;
  gfx_portal_t *portals;
  uint32_t wordCount;
  const uint32_t *words;
  uint8_t byteCount;
  const uint8_t *bytes;
  uint8_t raw[56];
};

struct gfx_light_hull_t {
  uint32_t count;
  const uint8_t *data;  // count times 20 bytes
  uint8_t raw[80];
};

struct gfx_light_region_t {
  uint32_t hullCount;
  gfx_light_hull_t *hulls;
};

struct gfx_group_t {
  uint16_t countA, countB;
  const uint16_t *a;
  const uint16_t *b;
};

struct gfx_surface_t {
  material_t *material;
  uint8_t raw[52];
};

struct gfx_static_model_t {
  XModel *model;
  uint8_t raw[92];
};

// The two vertex arrays: `vb` is the device buffer the walk created (null without a device or
// data); the buffer field's stream value stays in the world's `raw`.
struct gfx_vertex_data_t {
  const uint8_t *data;
  void *vb;
  uint32_t size;
};

constexpr int GFX_MAP_IMAGE_SIZE = 800;
struct gfx_map_t {
  const char *name;
  const char *secondName;
  const char *thirdName;
  image_t *skyImage;
  image_t *worldImage;
  material_t *worldMaterialA;
  material_t *worldMaterialB;
  material_t *worldMaterialC;
  gfx_light_t *light;
  gfx_reflection_probe_t *reflectionProbes;
  gfx_cell_t *cells;
  gfx_lightmap_t *lightmaps;
  gfx_material_entry_t *materialEntries;
  gfx_vertex_data_t vertexData;
  gfx_vertex_data_t vertexData2;
  gfx_group_t *groups;
  gfx_light_region_t *lightRegions;
  gfx_surface_t *surfaces;
  gfx_static_model_t *staticModels;
  void *member[GFX_MAP_IMAGE_SIZE / 4];
  uint8_t raw[GFX_MAP_IMAGE_SIZE];
};
