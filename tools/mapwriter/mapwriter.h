#pragma once
// The map writer: builds map files of the version the engine loads from a small description
// (axis-aligned boxes as brushes with optional cutting planes, brush submodels, terrain patches,
// entities, primary lights). It compiles the world BSP tree, the brush adjacency and corners, the
// terrain partitions with their borders and AABB trees, and the visibility rows.
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mapwriter {

using Vec3 = std::array<float, 3>;

// Little-endian field writer of lump records.
struct Bytes {
  std::vector<uint8_t> data;
  void U8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v & 0xff), U8((v >> 8) & 0xff); }
  void U32(uint32_t v) { U16(v & 0xffff), U16(v >> 16); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    U32(bits);
  }
  void V3(const Vec3 &v) { F32(v[0]), F32(v[1]), F32(v[2]); }
  void Fixed(const std::string &s, size_t size) {
    if (s.size() >= size) throw std::runtime_error("name \"" + s + "\" does not fit its field");
    for (size_t i = 0; i < size; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
};

struct BspLump {
  uint32_t id;
  std::vector<uint8_t> bytes;
};

// Lays lumps out as a map file: versions 19 to 31 with a directory in the given order and 4-byte
// padding; versions 6 to 18 with the fixed table (lumps outside the table are refused).
std::vector<uint8_t> AssembleBsp(uint32_t version, const std::vector<BspLump> &lumps);

struct Material {
  std::string name;
  int surfaceFlags = 0;
  int contents = 1;
};

// A cutting plane of a brush: the inside is normal . p <= dist.
struct Plane {
  Vec3 normal;
  float dist;
  int material = -1;  // -1: the brush's material
};

struct Brush {
  Vec3 mins;
  Vec3 maxs;
  int material = 0;
  std::vector<Plane> cuts;
  int lodGroup = -1, lodLevel = -1;  // a world brush's distance level (-1: none)
};

// A group of distance levels: each level's surfaces show from its distance on; nothing of the
// group shows nearer than `nearDist` or beyond `farDist`.
struct LodGroup {
  Vec3 origin;
  float nearDist = 0, farDist = 0;
  std::vector<float> levelDists;
};

struct Submodel {
  std::vector<Brush> brushes;
};

// A height field over columns x rows cells of cellSize units from origin; heights row by row,
// (columns + 1) x (rows + 1) of them. Every cell is one partition of two triangles.
struct Terrain {
  Vec3 origin;
  int columns = 1;
  int rows = 1;
  float cellSize = 64.0f;
  std::vector<float> heights;
  int material = 0;
};

struct Entity {
  std::vector<std::pair<std::string, std::string>> keys;
};

// A convex region bounding a light's reach, relative to its origin: nine slabs along x, y, z,
// x + y, x - y, x + z, x - z, y + z and y - z (their centres, then their half-widths), and any further
// slabs {direction x, y, z, centre, half-width}.
struct LightRegion {
  std::array<float, 18> slabs{};
  std::vector<std::array<float, 5>> extraSlabs;
};

struct PrimaryLight {
  uint8_t type = 2;
  Vec3 colour{1, 1, 1};
  Vec3 direction{0, 0, 1};
  Vec3 origin{0, 0, 0};
  float radius = 256.0f;
  float outerCos = 0.5f;
  float innerCos = 0.8f;
  float widenCos = 1.0f;
  std::string name;
  std::vector<LightRegion> regions;  // none: the light reaches wherever its radius does
  // Casts a shadow map at run time; with regions, it is also the primary light of each world
  // surface wholly inside one of them (the first such light), in place of the sun.
  bool castsShadow = false;
};

// Two regions that cannot see each other: no cluster of a leaf that overlaps one sees a cluster of
// a leaf that overlaps the other (a leaf always sees itself).
struct HiddenRegions {
  Vec3 aMins, aMaxs;
  Vec3 bMins, bMaxs;
};

// The map's burnable grid: integer bounds (the upper ones exclusive) and the cells that can burn,
// each with its 32-byte mask (16 rows of 16 bits).
struct BurnCell {
  int x = 0;
  int y = 0;
  std::array<uint8_t, 32> mask{};
};
struct BurnGrid {
  bool present = false;  // without one, an empty grid over the renderer's cell bounds
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<BurnCell> cells;
};

// The map's static water: samples over squares of 400 world units (16 water units of 25), bounds in
// squares (the upper ones exclusive), every sample dry but those given a height.
struct WaterSample {
  int x = 0, y = 0;
  int height = 0;  // world units
  std::array<uint8_t, 4> colour{{255, 255, 255, 255}};
};
struct WaterGrid {
  bool present = false;  // without one, a dry grid over the world's bounds
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<WaterSample> samples;
};

// A cell of the renderer's world: a box; leafs whose centre it holds belong to it.
struct Cell {
  Vec3 mins, maxs;
};
// A portal between two cells: a flat axis-aligned rectangle (one axis of zero thickness); it is
// written once in each cell's list, leading into the other.
struct Portal {
  int from = 0, to = 0;
  Vec3 mins, maxs;
};

// A compass picture the writer paints beside the map (see mapwriter_compass.h).
struct CompassPicture {
  std::string name;  // letters, digits and '_': it names the image file
  int size = 0;
  std::array<float, 2> upperLeft{};
  std::array<float, 2> lowerRight{};
};

struct MapDescription {
  uint32_t version = 31;
  std::vector<Material> materials;
  std::vector<Brush> world;
  std::vector<Submodel> submodels;   // models 1 and up
  std::vector<Terrain> terrain;      // world terrain
  std::vector<Entity> entities;      // a worldspawn is put first when none is given
  std::vector<PrimaryLight> lights;  // after the two lights every map carries
  bool visibility = true;
  std::vector<HiddenRegions> hidden;
  std::vector<BspLump> extraLumps;  // written as given (lumps the writer does not compile)
  BurnGrid burn;                    // versions 24 and up
  WaterGrid water;                  // versions 27 and up
  // The renderer's lumps (surfaces, lightmaps, light grid, cells, portals, trees) are written when
  // set; without cells one cell spans the world.
  bool renderer = false;
  std::vector<Cell> cells;
  std::vector<Portal> portals;
  std::vector<CompassPicture> compassPictures;
  std::vector<LodGroup> lodGroups;  // renderer lumps 59-61
};

// Compiles the description into its lumps, in the order they are written.
std::vector<BspLump> BuildLumps(const MapDescription &desc);
std::vector<uint8_t> BuildMap(const MapDescription &desc);
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error);

// The description's text form, one statement per line ('#' starts a comment):
//   version N
//   material NAME SURFACEFLAGS CONTENTS
//   brush MINX MINY MINZ MAXX MAXY MAXZ [MATERIAL]
//   cut NX NY NZ DIST                 (adds a cutting plane to the last brush)
//   submodel                          (later brushes belong to a new submodel)
//   world                             (later brushes belong to the world again)
//   terrain OX OY OZ COLUMNS ROWS CELLSIZE MATERIAL H0 H1 ...
//   light TYPE OX OY OZ RADIUS NAME
//   lightcone DX DY DZ OUTERCOS INNERCOS
//                                     (the last light's direction and its cone's cosines)
//   lightregion C0 .. C8 H0 .. H8     (a region of the last light: the nine slabs' centres, then
//                                     their half-widths, relative to its origin)
//   lightslab DX DY DZ CENTRE HALFWIDTH
//                                     (a further slab of the last region)
//   lightshadow                       (the last light casts a shadow map; see PrimaryLight)
//   entity                            (later "key" "value" lines belong to a new entity)
//   "key" "value"
//   hidden AMINX AMINY AMINZ AMAXX AMAXY AMAXZ BMINX BMINY BMINZ BMAXX BMAXY BMAXZ
//                                     (two regions whose clusters cannot see each other)
//   novisibility
//   burngrid MINX MINY MAXX MAXY      (the burnable grid's bounds, upper ones exclusive)
//   burncell X Y                      (a burnable cell, every sub-cell marked)
//   watergrid MINX MINY MAXX MAXY     (the static water's bounds in squares of 400 units, upper
//                                     ones exclusive; every sample dry until given a height)
//   water X Y HEIGHT                  (square X Y holds water at HEIGHT world units)
//   cell MINX MINY MINZ MAXX MAXY MAXZ
//                                     (a renderer cell; any cell turns on the renderer's lumps)
//   portal FROM TO MINX MINY MINZ MAXX MAXY MAXZ
//                                     (a flat rectangle joining cells FROM and TO)
//   lodgroup OX OY OZ NEAR FAR        (a group of distance levels around the origin)
//   lodlevel DIST                     (later world brushes are the group's next level, from DIST on)
//   lodend                            (later brushes belong to no level)
//   compass NAME SIZE ULX ULY LRX LRY (a SIZE x SIZE top view from the upper-left corner (ULX, ULY)
//                                     to the lower-right one, as the map script gives setminimap)
bool ParseDescription(const std::string &text, MapDescription *out, std::string *error);

}  // namespace mapwriter
