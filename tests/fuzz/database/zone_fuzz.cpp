// Feeds arbitrary bytes to the zone loader: it must end in success or a level-1 error, never a
// crash, a hang or an endless wait. An input whose first byte is even is the whole file; one whose
// first byte is odd is the inflated content, which the target wraps in a valid container so that
// the fuzzer reaches the stream walk behind zlib.
//
// With VK_ZONE_FUZZ_SEEDS set to a folder, the target first writes into it one seed of that inflated
// form per family of asset types (every type the walk decodes), built by the zone writer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "database/db_internal.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_writer.h"
#include "zonewriter/zone_writer_destructible.h"
#include "zonewriter/zone_writer_map.h"
#include "zonewriter/zone_writer_menu.h"
#include "zonewriter/zone_writer_weapon.h"
#include "zonewriter/zone_writer_world.h"

namespace {
using namespace zonewriter;

// Builds a zone file from each input, loads it into slot 1, then unloads it and aborts if the
// asset table still holds an entry of that slot. The first call sets up the engine and, when
// asked, builds the seeds: each block describes its assets, registers write callbacks on its own
// ZoneWriter and has WriteSeed save the content. A run keeps a fixed order: load or refuse, end
// the allocation, mark the worlds unused, unload and sweep under the write lock, free the memory,
// check the table.
template <typename D>
std::shared_ptr<D> Named(const std::string &name) {
  auto d = std::make_shared<D>();
  d->name = name;
  return d;
}

void WriteSeed(const char *dir, const std::string &name, const ZoneWriter &w) {
  // The leading 1 is odd, so the target reads the seed as inflated content; it cuts this byte off
  // again before deflating the rest.
  std::vector<uint8_t> bytes{1};
  const std::vector<uint8_t> content = w.BuildContent();
  bytes.insert(bytes.end(), content.begin(), content.end());
  FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void WriteSeeds(const char *dir) {
  {
    ZoneWriter w;
    w.AddRawFile("raw.cfg", "set a 1\n", true);
    w.AddLocalize("MENU_OK", "OK");
    // The 2 and 1 call for two cells: one holds a string and the other has none, so the seed
    // covers both cases.
    w.AddStringTable({"mp/table.csv", 2, 1, {std::string("a"), std::nullopt}});
    const uint8_t header[20] = {};
    w.AddPackIndex("pack", header, {{1, 2, 3}});
    w.AddAliasReference(0);
    WriteSeed(dir, "basic", w);
  }
  {
    ZoneWriter w;
    auto image = Named<ImageDesc>("img");
    image->textureData = {1, 2, 3, 4};
    auto techset = Named<TechsetDesc>("ts");
    auto technique = Named<TechniqueDesc>("tech");
    PassDesc pass;
    pass.vertexDecl = std::make_shared<VertexDeclDesc>();
    pass.vertexShader = Named<ShaderDesc>("vs");
    pass.vertexShader->program = {1, 2};
    pass.perObjArgCount = 1;
    pass.args = {ShaderArgDesc{1, 0, 0, std::make_shared<std::array<float, 4>>()}};
    technique->passes = {pass};
    techset->techniques[0] = technique;
    auto material = Named<MaterialDesc>("mtl");
    material->techniqueSet = Ref(techset);
    material->textures =
        std::make_shared<std::vector<TextureDesc>>(std::vector<TextureDesc>{{0, Ref(image, true), nullptr}});
    material->constants = std::vector<uint8_t>(32);
    auto light = Named<LightDefDesc>("light");
    // The material's texture and this light use the same image object, so the seed has two
    // references to one description.
    light->image = Ref(image, true);
    auto font = Named<FontDesc>("font");
    font->material = Ref(material);
    font->glyphs = std::vector<uint8_t>(24);
    w.AddAsset(ASSET_TYPE_LIGHT_DEF, [light](StreamWriter &s) { WriteLightDef(s, *light); });
    w.AddAsset(ASSET_TYPE_FONT, [font](StreamWriter &s) { WriteFont(s, *font); });
    WriteSeed(dir, "gfx", w);
  }
  {
    ZoneWriter w;
    auto sound = Named<SoundDesc>("snd");
    AliasDesc alias;
    alias.name = "snd";
    alias.subtitle = "sub";
    sound->aliases = std::make_shared<std::vector<AliasDesc>>(std::vector<AliasDesc>{alias});
    auto loaded = Named<LoadedSoundDesc>("snd.wav");
    loaded->data = {1, 2, 3};
    w.AddAsset(ASSET_TYPE_SOUND, [sound](StreamWriter &s) { WriteSound(s, *sound); });
    w.AddAsset(ASSET_TYPE_LOADED_SOUND, [loaded](StreamWriter &s) { WriteLoadedSound(s, *loaded); });
    w.AddAsset(ASSET_TYPE_SNDDRIVER_GLOBALS, [](StreamWriter &s) { WriteSndDriverGlobals(s, "globals"); });
    WriteSeed(dir, "sound", w);
  }
  {
    ZoneWriter w;
    w.AddScriptString("");
    // The animation below uses this string in both names and notify, so the writer is given it
    // first.
    w.AddScriptString("tag_origin");
    auto anim = Named<XAnimDesc>("anim");
    anim->names = std::vector<std::string>{"tag_origin"};
    anim->notify = std::vector<std::pair<std::string, float>>{{"tag_origin", 0.5f}};
    anim->byteData = std::vector<uint8_t>{1, 2};
    auto model = Named<XModelDesc>("model");
    model->physPreset = Ref(Named<PhysPresetDesc>("preset"));
    auto constraints = Named<PhysConstraintsDesc>("constraints");
    w.AddAsset(ASSET_TYPE_XANIM, [anim](StreamWriter &s) { WriteXAnim(s, *anim); });
    w.AddAsset(ASSET_TYPE_XMODEL, [model](StreamWriter &s) { WriteXModel(s, *model); });
    w.AddAsset(ASSET_TYPE_PHYSCONSTRAINTS, [constraints](StreamWriter &s) { WritePhysConstraints(s, *constraints); });
    WriteSeed(dir, "model", w);
  }
  {
    ZoneWriter w;
    auto fx = Named<FxDesc>("fx");
    FxElemDesc elem;
    // No asset in this zone has this name; the default effect added below covers it.
    elem.effectOnImpact = "fx_other";
    fx->elems = {elem};
    ImpactFxDesc impact{"impact", {Ref(fx, true), Ref(fx, true)}};
    // The default that effects named by a missing name get.
    w.AddAsset(ASSET_TYPE_FX, [](StreamWriter &s) { WriteFx(s, FxDesc{"misc/missing_fx", {}}); });
    w.AddAsset(ASSET_TYPE_IMPACT_FX, [impact](StreamWriter &s) { WriteImpactFx(s, impact); });
    WriteSeed(dir, "fx", w);
  }
  {
    ZoneWriter w;
    auto menu = std::make_shared<MenuDesc>();
    menu->window.name = "menu";
    auto item = std::make_shared<ItemDesc>();
    item->window.name = "item";
    item->texts[224] = "text";
    // A null entry beside a real one, so the seed has both kinds of item pointer.
    menu->items = {item, nullptr};
    MenuListDesc list{"ui/menus.txt", {Ref(menu)}};
    w.AddAsset(ASSET_TYPE_MENULIST, [list](StreamWriter &s) { WriteMenuList(s, list); });
    WriteSeed(dir, "menu", w);
  }
  {
    ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(ASSET_TYPE_SOUND, [](StreamWriter &s) { WriteSound(s, SoundDesc{"null", nullptr}); });
    WeaponDesc weapon;
    weapon.name = "weapon";
    weapon.strings[4] = "display";
    w.AddAsset(ASSET_TYPE_WEAPON, [weapon](StreamWriter &s) { WriteWeapon(s, weapon); });
    DestructibleDesc def;
    def.name = "destructible";
    def.pristineModel = Ref(Named<XModelDesc>("barrel"));
    DestructiblePieceDesc piece;
    // Stages 1 and 2 are filled in different ways and stage 0 keeps its defaults, so one piece
    // covers a stage with a notify, one with a model and one with neither.
    piece.stages[1].breakNotify = "broke";
    piece.stages[2].model = Ref(Named<XModelDesc>("barrel_d1"));
    piece.burnSound = std::make_shared<std::string>("burn");
    def.pieces = {piece};
    w.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, [def](StreamWriter &s) { WriteDestructible(s, def); });
    WriteSeed(dir, "weapon", w);
  }
  {
    ZoneWriter w;
    GfxMapDesc map;
    map.name = "maps/mp/seed.d3dbsp";
    map.plain[20] = std::vector<uint8_t>(6, 1);
    map.plain[56] = std::vector<uint8_t>(44, 2);
    map.runtime = {252, 580, 720};
    map.light = std::make_shared<GfxLightDesc>(GfxLightDesc{Ref(Named<LightDefDesc>("light"))});
    auto inner = std::make_shared<GfxCellDesc>();
    inner->bytes = std::vector<uint8_t>{1};
    auto cell = std::make_shared<GfxCellDesc>();
    cell->trees = std::vector<GfxCellTreeDesc>{{std::make_shared<std::vector<uint16_t>>(std::vector<uint16_t>{1, 2})}};
    // The first portal leads to another cell and carries three floats; the second leads back to
    // the cell that holds it and carries none, so the seed has a cell that refers to itself.
    cell->portals = std::vector<GfxPortalDesc>{{inner, std::vector<float>{1, 2, 3}}, {cell, {}}};
    map.cells = std::vector<std::shared_ptr<GfxCellDesc>>{cell};
    map.fields[296 + 20] = 0;
    map.plain[324] = std::vector<uint8_t>(2, 0);
    map.groups = std::vector<GfxGroupDesc>{{std::vector<uint16_t>{1}, {}}};
    map.lightRegions =
        std::vector<GfxLightRegionDesc>{{std::vector<std::optional<std::vector<uint8_t>>>{std::vector<uint8_t>(20)}}};
    map.surfaces = std::vector<AssetRef<MaterialDesc>>{Ref(Named<MaterialDesc>("surface"))};
    map.plain[784] = std::vector<uint8_t>(16, 3);
    w.AddAsset(ASSET_TYPE_GFX_MAP, [map](StreamWriter &s) { WriteGfxMap(s, map); });
    WriteSeed(dir, "world", w);
    // Must stay after WriteSeed: the map copy held by the callback points at this same cell, so
    // clearing the link sooner could take the loop out of the seed.
    cell->portals->back().cell = nullptr;  // the portal back to its own cell would keep both alive
  }
  {
    // A small collision world with brushes, a brush tree, terrain and dynamic entities.
    static col_plane_t planes[2] = {{{0, 0, 1}, 0, 2, 0, {}}, {{1, 0, 0}, 4, 0, 0, {}}};
    static col_node_t nodes[1] = {{&planes[0], {-1, -1}}};
    static col_leaf_t leafs[1] = {};
    static col_material_t materials[2] = {};
    static vec3_t verts[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    static uint16_t tris[1][3] = {{0, 1, 2}};
    // 7 sets the low three bits, as many as the single triangle has edges. The other three bytes
    // are zero but still counted in numTriEdgeWalkableBytes.
    static uint8_t walkable[4] = {7};
    static col_brush_side_t sides[1] = {{&planes[1], 0, 0, 1}};
    static uint8_t edges[2] = {1, 2};
    static col_brush_t brushes[2] = {};
    static uint8_t visibility[8] = {1};
    static uint16_t leafBrushes[1] = {0};
    static col_leaf_brush_node_t brushNodes[2] = {};
    static col_border_t borders[1] = {};
    static col_partition_t partitions[1] = {};
    static col_aabb_tree_t trees[1] = {};
    // Static like the arrays above: the callback below uses m without capturing it, and m holds
    // plain pointers into those arrays, so they must live until the seed is written.
    static col_map_t m{};
    brushes[0].numSides = 1;
    brushes[0].sides = sides;
    brushes[0].baseAdjacentSide = edges;
    // Not one of the map's counted brushes: numBrushes is 1, and this second record is reached
    // through boxBrush. A value of -1 has every contents bit set.
    brushes[1].contents = -1;
    brushNodes[1].leafBrushCount = 1;
    brushNodes[1].data.leaf.brushes = leafBrushes;
    // Leaf 0 goes to brush node 1, whose one leaf brush entry is 0, so the chain ends at
    // brushes[0]. Node 0 stays zeroed and the leaf does not point at it.
    leafs[0].leafBrushNode = 1;
    partitions[0] = {1, 1, 0, 0, 0, borders};
    m.name = "maps/mp/seed.d3dbsp";
    m.numPlanes = 2, m.planes = planes, m.numNodes = 1, m.nodes = nodes, m.numLeafs = 1, m.leafs = leafs;
    // The array has two records, but the map counts one and starts at the second, so a zeroed
    // record lies just in front of the map's first.
    m.numMaterials = 1, m.materials = &materials[1], m.numVerts = 3, m.verts = verts, m.numTris = 1;
    m.triIndices = tris, m.triEdgeWalkable = walkable, m.numTriEdgeWalkableBytes = 4;
    m.numBrushSides = 1, m.brushSides = sides, m.numBrushEdges = 2, m.brushEdges = edges;
    m.numBrushes = 1, m.brushes = brushes, m.boxBrush = &brushes[1];
    m.numLeafBrushNodes = 2, m.leafBrushNodes = brushNodes, m.numLeafBrushes = 1, m.leafBrushes = leafBrushes;
    m.numBorders = 1, m.borders = borders, m.numPartitions = 1, m.partitions = partitions;
    m.numAabbTrees = 1, m.aabbTrees = trees;
    m.numClusters = 1, m.clusterBytes = 8, m.visibility = visibility, m.hasVisibility = 1;
    // The length counts the closing zero byte: four characters and the terminator make 5. The
    // const_cast only satisfies the field's type; a string literal must not be written through it.
    static col_map_ents_t ents{"maps/mp/seed.d3dbsp", const_cast<char *>("{\n}\n"), 5};
    m.mapEnts = &ents;
    ColMapExtras extras;
    auto pieces =
        std::make_shared<XModelPiecesDesc>(XModelPiecesDesc{"pieces", {{Ref(Named<XModelDesc>("piece")), {1, 2, 3}}}});
    extras.dynEntDefs[0] = std::vector<DynEntDefDesc>{{Ref(Named<XModelDesc>("crate")), {}, pieces, {}, ""}};
    extras.runtime = {280, 304};
    extras.constraints = std::vector<PhysConstraintDesc>(1);
    ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(ASSET_TYPE_COL_MAP_MP, [extras](StreamWriter &s) { WriteColMap(s, m, extras); });
    ComMapDesc com;
    com.name = "maps/mp/seed.d3dbsp";
    com.lights =
        std::vector<std::pair<std::vector<uint8_t>, std::optional<std::string>>>{{std::vector<uint8_t>(68), "sun"}};
    com.burnCells =
        std::vector<std::tuple<int, int, std::optional<std::vector<uint8_t>>>>{{0, 0, std::vector<uint8_t>(32)}};
    w.AddAsset(ASSET_TYPE_COM_MAP, [com](StreamWriter &s) { WriteComMap(s, com); });
    GameMapDesc game;
    game.name = "maps/mp/seed.d3dbsp";
    PathNodeDesc node;
    node.links = std::vector<uint8_t>(12);
    game.nodes = std::vector<PathNodeDesc>{node};
    game.shorts1 = std::vector<uint16_t>{1};
    auto leaf = std::make_shared<PathNodeTreeDesc>();
    leaf->nodes = std::vector<uint16_t>{0};
    auto root = std::make_shared<PathNodeTreeDesc>();
    root->axis = 0;
    // Both children are the same leaf object, whose list names node 0, the only path node in this
    // seed.
    root->child[0] = leaf;
    root->child[1] = leaf;
    game.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{root};
    w.AddAsset(ASSET_TYPE_GAME_MAP_MP, [game](StreamWriter &s) { WriteGameMap(s, game); });
    WriteSeed(dir, "maps", w);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A function-local static runs this set-up once, on the first input, before any zone is loaded.
  static bool initialized = [] {
    Sys_InitMainThread();
    Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    DB_InitXAssets();
    if (const char *dir = getenv("VK_ZONE_FUZZ_SEEDS")) WriteSeeds(dir);
    return true;
  }();
  (void)initialized;
  // The input as a file in the temporary folder (TMPDIR), removed when the fuzzer exits.
  static const std::string path = [] {
    // The process id keeps fuzzers running side by side off each other's file. The name is static
    // so that the exit handler, which captures nothing, can reach it; it is built before atexit is
    // called, so it is destroyed only after the handler has run.
    static std::string name =
        (std::filesystem::temp_directory_path() / ("vk_zone_fuzz_" + std::to_string(getpid()) + ".ff")).string();
    atexit([] { unlink(name.c_str()); });
    return name;
  }();
  std::vector<uint8_t> file;
  // The low bit of the first byte picks the form. A file that starts with 'V', 0x56, is even and
  // passes through unchanged; an empty input goes the same way and gives an empty file.
  if (size && (data[0] & 1)) {
    file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
    // Skips the form byte; an input of just that byte deflates empty content.
    const std::vector<uint8_t> stream = zonewriter::Deflate(std::vector<uint8_t>(data + 1, data + size), 1);
    file.insert(file.end(), stream.begin(), stream.end());
  } else {
    file.assign(data, data + size);
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  // From here size is the length of the file on disk, not of the input: the odd form gains 12
  // header bytes and its content changes length.
  size = file.size();
  const int slot = 1;
  snprintf(g_zones[slot].name, sizeof(g_zones[slot].name), "fuzz");
  g_zoneIndex = slot;
  g_isSyncLoad = true;
  xzone_memory_t mem{};
  // Paired with PMem_EndAlloc after the try, so that a refused load ends the allocation just as a
  // finished one does.
  PMem_BeginAlloc(g_zones[slot].name, 0);
  try {
    DB_SetLoadStream(open(path.c_str(), O_RDONLY), g_zones[slot].name, &mem, 0, static_cast<int>(size));
    DB_LoadXFile();
  } catch (const com_error_exception_t &) {
    // VK_ZONE_FUZZ_VERBOSE shows why an input was refused (to check that the seeds load).
    static const bool verbose = getenv("VK_ZONE_FUZZ_VERBOSE") != nullptr;
    if (verbose) fprintf(stderr, "refused: %s\n", Com_GetErrorMessage());
    // A refused load stops part way, so the file is closed here before the common clean-up goes
    // on.
    DB_CloseXFile();
    Com_ResetErrorState();
  }
  PMem_EndAlloc(g_zones[slot].name, 0);
  // A zone's worlds stay in use until the level is shut down, which the engine always does before
  // their zone goes (unloading one in use is fatal by design): do the same here.
  cm.inUse = 0;
  comWorld.inUse = 0;
  loadedWorld = nullptr;
  Sys_LockWrite(&g_dbHashLock);
  // Unload and sweep both come before PMem_Free, because the asset records lie in the memory that
  // call gives back.
  DB_UnloadXAssetsForZone(slot, false);
  DB_SweepUnreferencedAssets();  // releases the zone's script strings
  Sys_UnlockWrite(&g_dbHashLock);
  PMem_Free(g_zones[slot].name, 0);
  // Nothing of the zone outlives it, shown or hidden: such an entry's record names freed memory.
  for (int bucket = 0; bucket < XASSET_HASH_SIZE; ++bucket)
    for (uint16_t i = db_hashTable[bucket]; i; i = g_assetEntryPool[i].nextHash)
      for (uint16_t j = i; j; j = g_assetEntryPool[j].nextOverride)
        if (g_assetEntryPool[j].zoneIndex == slot) {
          // Found either on a bucket's nextHash chain or on the nextOverride chain of entries
          // hidden behind one; index 0 ends both chains. The abort makes the fuzzer record the
          // input as a crash.
          fprintf(stderr, "an asset of type %d outlived its zone\n", static_cast<int>(g_assetEntryPool[j].asset.type));
          abort();
        }
  return 0;
}
