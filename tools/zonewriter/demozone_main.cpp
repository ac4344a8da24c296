// Writes the zone a fast-file game loads for one of the project's own maps: the collision world
// and entities of the built map, the scripts and tables of the content as raw files, the weapons
// the demo names, the default model and animations, the mantle animations and whatever the zone
// descriptions given after the map add (the rank tables and icons, say), and the renderer's world
// with its materials and their pictures.
// Usage (from the source folder): demozone <game folder> <map> <output.ff> [description...]
//   <game folder> holds main/vk_00.vkd, the packed content the map, its models and the technique
//   sets of the descriptions' materials come from; the map "-" writes the descriptions alone.
//   A description ending in ".txt" is one of the content's material files: every material it
//   names is carried as the packed content makes it (the renderer's built-ins, say). The word
//   "defaults" adds the bare default assets a lookup of a missing name falls back to.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "bgame/bgame_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_image.h"
#include "host/host_public.h"
#include "materialwriter/materialwriter.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_description.h"
#include "zonewriter/zone_writer_loose.h"
#include "zonewriter/zone_writer_fx.h"
#include "zonewriter/zone_writer_map.h"
#include "zonewriter/zone_writer_model.h"
#include "zonewriter/zone_writer_sound.h"
#include "zonewriter/zone_writer_weapon.h"
#include "zonewriter/zone_writer_world_describe.h"

namespace {

namespace fs = std::filesystem;

// The folders of content/main a game start reads scripts and tables from, the server's and the
// client game's.
constexpr const char *kRawFolders[] = {"codescripts", "maps",   "info",     "mp",     "radiant", "accuracy",
                                       "animtrees",   "clientscripts", "vision", "sun", "shock",   "vehicles",
                                       "aim_assist"};
constexpr int kXAnimAsset = 4;

bool AddRawFiles(zonewriter::ZoneWriter &w, const fs::path &main) {
  for (const char *folder : kRawFolders) {
    if (!fs::is_directory(main / folder)) continue;
    for (const auto &entry : fs::recursive_directory_iterator(main / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".d3dbsp") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      if (!file) {
        fprintf(stderr, "demozone: cannot read %s\n", entry.path().c_str());
        return false;
      }
      std::stringstream contents;
      contents << file.rdbuf();
      w.AddRawFile(fs::relative(entry.path(), main).generic_string(), contents.str());
    }
  }
  return true;
}

// The mantle animations of content/models/mantle_anims.txt ("anim <name> <frames> fps <rate>" and
// "delta trans" with one position triple per key, the keys spread evenly over the frames, as the
// model writer places them): only their root motion is read.
bool AddMantleAnims(zonewriter::ZoneWriter &w, const std::string &path) {
  std::ifstream file(path);
  if (!file) {
    fprintf(stderr, "demozone: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line, name;
  int frames = 0;
  float rate = 30.0f;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "anim") {
      std::string fps;
      if (!(in >> name >> frames >> fps >> rate) || frames < 2 || frames > 255 || !(rate > 0)) {
        fprintf(stderr, "demozone: %s: bad line '%s'\n", path.c_str(), line.c_str());
        return false;
      }
      continue;
    }
    if (word != "delta" || name.empty()) continue;
    std::string kind;
    in >> kind;
    std::vector<std::array<float, 3>> points;
    std::array<float, 3> point;
    while (in >> point[0] >> point[1] >> point[2]) points.push_back(point);
    if (kind != "trans" || points.size() < 2) {
      fprintf(stderr, "demozone: %s: bad line '%s'\n", path.c_str(), line.c_str());
      return false;
    }
    const uint16_t lastFrame = static_cast<uint16_t>(frames - 1);
    zonewriter::XAnimDesc a;
    a.name = name;
    a.frameCount = lastFrame;
    a.header16[1] = 1;  // has a delta part
    a.framerate = rate;
    a.frequency = rate / lastFrame;
    zonewriter::DeltaTransDesc trans;
    trans.size = static_cast<uint16_t>(points.size() - 1);
    std::array<float, 3> lo = points[0], hi = points[0];
    for (const auto &p : points)
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < points.size(); ++i) {
      trans.indices.push_back(static_cast<uint16_t>(i * lastFrame / (points.size() - 1)));
      for (int k = 0; k < 3; ++k) {
        const float step = (hi[k] - lo[k]) / 65535.0f;
        keys.push_back(step > 0 ? static_cast<uint16_t>(std::lround((points[i][k] - lo[k]) / step)) : 0);
      }
    }
    for (int k = 0; k < 3; ++k) {
      trans.minsAndFrameSize[k] = lo[k];
      trans.minsAndFrameSize[3 + k] = (hi[k] - lo[k]) / 65535.0f;
    }
    trans.frames.resize(keys.size() * 2);
    memcpy(trans.frames.data(), keys.data(), trans.frames.size());
    a.deltaPart = zonewriter::DeltaPartDesc{trans, std::nullopt};
    w.AddAsset(kXAnimAsset, [a](zonewriter::StreamWriter &s) { zonewriter::WriteXAnim(s, a); });
    name.clear();
  }
  return true;
}

// The empty model and its still and looping animations.
void AddVoidModel(zonewriter::ZoneWriter &w) {
  zonewriter::XModelDesc model;
  model.name = "void";
  w.AddAsset(ASSET_TYPE_XMODEL, [model](zonewriter::StreamWriter &s) { zonewriter::WriteXModel(s, model); });
  for (const char *name : {"void", "void_loop"}) {
    zonewriter::XAnimDesc anim;
    anim.name = name;
    anim.header16[0] = name[4] ? 1 : 0;  // looping
    w.AddAsset(kXAnimAsset, [anim](zonewriter::StreamWriter &s) { zonewriter::WriteXAnim(s, anim); });
  }
}

// Weapon files of the content by name, as the loose weapon loader reads them.
bool AddWeapons(zonewriter::ZoneWriter &w, zonewriter::LooseDescriber &describer, const std::vector<std::string> &names) {
  // The weapon files name their player animation type from the content's list.
  try {
    BG_LoadPlayerAnimTypes();
  } catch (...) {
    fprintf(stderr, "demozone: %s\n", Com_GetErrorMessage());
    return false;
  }
  for (const std::string &name : names) {
    const weapon_def_t *def = nullptr;
    std::string why;
    try {
      def = BG_ParseWeaponFile(name.c_str());
    } catch (...) {
      def = nullptr;
      why = std::string(": ") + Com_GetErrorMessage();
    }
    if (!def) {
      fprintf(stderr, "demozone: cannot read the weapon file weapons/mp/%s%s\n", name.c_str(), why.c_str());
      return false;
    }
    const zonewriter::WeaponDesc weapon = describer.Weapon(
        *def, [](uint16_t id) { return std::string(Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER)); });
    w.AddAsset(ASSET_TYPE_WEAPON, [weapon](zonewriter::StreamWriter &s) { zonewriter::WriteWeapon(s, weapon); });
  }
  return true;
}

// Every weapon file of the content: the game registers the ones its scripts and the map name.
bool AddWeaponsAndDefaults(zonewriter::ZoneWriter &w, zonewriter::LooseDescriber &describer, const fs::path &main) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(main / "weapons" / "mp"))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (std::find(names.begin(), names.end(), "defaultweapon_mp") == names.end()) {
    fprintf(stderr, "demozone: the content has no weapons/mp/defaultweapon_mp\n");
    return false;
  }
  if (!AddWeapons(w, describer, names)) return false;
  AddVoidModel(w);
  return true;
}

// The bare assets a missing name of their type falls back to, for the types whose lookups the game
// makes before or without a level: an empty effect and impact table, a silent sound, the empty
// model and animations, an empty string table, the default weapon (a level's weapons fall back to it when it unloads).
bool AddDefaults(zonewriter::ZoneWriter &w, zonewriter::LooseDescriber &describer) {
  w.AddScriptString("");  // the zone's first script string is the empty one, as the weapon's are
  zonewriter::FxDesc fx;
  fx.name = DB_GetDefaultAssetName(ASSET_TYPE_FX);
  w.AddAsset(ASSET_TYPE_FX, [fx](zonewriter::StreamWriter &s) { zonewriter::WriteFx(s, fx); });
  zonewriter::ImpactFxDesc impact;
  impact.name = DB_GetDefaultAssetName(ASSET_TYPE_IMPACT_FX);
  w.AddAsset(ASSET_TYPE_IMPACT_FX, [impact](zonewriter::StreamWriter &s) { zonewriter::WriteImpactFx(s, impact); });
  zonewriter::LoadedSoundDesc loaded;
  loaded.name = DB_GetDefaultAssetName(ASSET_TYPE_LOADED_SOUND);
  loaded.hasData = false;
  w.AddAsset(ASSET_TYPE_LOADED_SOUND, [loaded](zonewriter::StreamWriter &s) { zonewriter::WriteLoadedSound(s, loaded); });
  zonewriter::SoundDesc sound;
  sound.name = DB_GetDefaultAssetName(ASSET_TYPE_SOUND);
  w.AddAsset(ASSET_TYPE_SOUND, [sound](zonewriter::StreamWriter &s) { zonewriter::WriteSound(s, sound); });
  zonewriter::StringTableDesc table;
  table.name = DB_GetDefaultAssetName(ASSET_TYPE_STRINGTABLE);
  w.AddStringTable(table);
  AddVoidModel(w);
  return AddWeapons(w, describer, {DB_GetDefaultAssetName(ASSET_TYPE_WEAPON)});
}

// The map's world record as the map file gave it: its primary lights, the static water grid and
// the burn cells, with their bounds.
zonewriter::ComMapDesc ComMapOf(const com_map_t &world, const std::string &name) {
  zonewriter::ComMapDesc desc;
  desc.name = name;
  const int32_t bounds[8] = {world.gridFirstColumn, world.gridFirstRow, world.gridEndColumn, world.gridEndRow,
                             world.burnFirstColumn, world.burnFirstRow, world.burnEndColumn, world.burnEndRow};
  memcpy(desc.raw.data() + 16, bounds, 16);
  memcpy(desc.raw.data() + 40, bounds + 4, 16);
  if (world.primaryLightCount) {
    desc.lights.emplace();
    for (uint32_t i = 0; i < world.primaryLightCount; ++i) {
      const com_primary_light_t &light = world.primaryLights[i];
      std::vector<uint8_t> plain(68);
      memcpy(plain.data(), &light, plain.size());
      std::optional<std::string> lightName;
      if (light.name) lightName = light.name;
      desc.lights->emplace_back(plain, lightName);
    }
  }
  if (world.gridCellCount) {
    desc.gridCells.emplace(world.gridCellCount * sizeof(com_grid_cell_t));
    memcpy(desc.gridCells->data(), world.gridCells, desc.gridCells->size());
  }
  if (world.burnCellCount) {
    desc.burnCells.emplace();
    for (uint32_t i = 0; i < world.burnCellCount; ++i) {
      const com_burn_cell_t &cell = world.burnCells[i];
      std::optional<std::vector<uint8_t>> data;
      if (cell.data) data.emplace(cell.data, cell.data + 32);
      desc.burnCells->emplace_back(cell.column, cell.row, data);
    }
  }
  return desc;
}

// A material of the content's technique set and the render state, made by the renderer's loose
// loaders (the set's shaders compiled into the scratch folder's cache) and described whole.
bool MakeLooseMaterial(zonewriter::LooseDescriber &describer, const std::string &name, const std::string &techset,
                       uint32_t state0, uint32_t state1, uint8_t samplerState, const std::string &image,
                       zonewriter::MaterialDesc *out, std::string *why) {
  materialwriter::Material m;
  m.name = name;
  m.techset = techset;
  m.state[0] = state0;
  m.state[1] = state1;
  m.textures.push_back({"colorMap", image, samplerState, 2});
  const std::string bytes = materialwriter::Build(m);
  const material_t *loaded = nullptr;
  try {
    loaded = Material_LoadRaw(name.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0);
  } catch (...) {
    loaded = nullptr;
  }
  if (!loaded || !loaded->techniqueSet || !loaded->techniqueSet->name || techset != loaded->techniqueSet->name) {
    *why = "the content has no usable technique set '" + techset + "'";
    return false;
  }
  *out = describer.Material(*loaded);
  return true;
}

// The engine's core, enough to read the packed content and load a map's collision world from it.
bool StartContent(const std::string &gameDir, const std::string &scratch) {
  Sys_InitMainThread();
  Com_InitParse();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  Dvar_AddCommands();
  Com_RegisterCommonDvars();
  Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  Dvar_SetBoolByName("useFastFile", false);
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  Scr_InitVariables(SCRIPTINSTANCE_SERVER);
  Dvar_SetStringByName("fs_basepath", gameDir.c_str());
  Dvar_SetStringByName("fs_localAppData", scratch.c_str());
  Dvar_SetStringByName("fs_game", "");
  try {
    FS_InitFilesystem();
    Hunk_Init();
  } catch (...) {
    fprintf(stderr, "demozone: cannot read the content of %s\n", gameDir.c_str());
    return false;
  }
  Material_SetShaderCacheRoot(scratch);
  Material_PreloadShaderLibrary();
  return true;
}

bool LoadMap(const std::string &gameDir, const std::string &map) {
  const std::string path = "maps/mp/" + map + ".d3dbsp";
  try {
    Com_LoadBsp(path.c_str());
    Com_LoadWorldFromBsp(path.c_str());
    uint32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
  } catch (...) {
    fprintf(stderr, "demozone: cannot load %s from %s\n", path.c_str(), gameDir.c_str());
    return false;
  }
  return true;
}

// The renderer's world of the map, its materials whole (technique sets and the first level of
// their pictures, as the loose loaders made them on a recording texture device).
class WorldDescriber {
 public:
  explicit WorldDescriber(zonewriter::LooseDescriber &describer) : describer_(describer) {}

  bool Describe(const std::string &map, zonewriter::GfxMapDesc *out) {
    const std::string path = "maps/mp/" + map + ".d3dbsp";
    const gfx_world_t *world = nullptr;
    // Only the world's pictures go to the recording device: the descriptions' come from their own
    // files.
    const ImagesOnTheRecorder recording(this);
    try {
      R_RegisterLightTweakDvars();
      world = R_LoadBspWorld(path.c_str());
    } catch (...) {
      fprintf(stderr, "demozone: cannot load the renderer's world of %s: %s\n", path.c_str(), Com_GetErrorMessage());
      return false;
    }
    if (!world) {
      fprintf(stderr, "demozone: cannot load the renderer's world of %s\n", path.c_str());
      return false;
    }
    *out = zonewriter::DescribeWorld(*world, [this](const material_t &m, zonewriter::MaterialDesc *desc) { Fill(m, desc); });
    return true;
  }

  // Every material a material file of the content names ("material <name>" lines), as the loose
  // loaders make it from the packed content.
  bool AddMaterialFile(const std::string &path, zonewriter::ZoneWriter *writer) {
    std::ifstream file(path);
    if (!file) {
      fprintf(stderr, "demozone: cannot read %s\n", path.c_str());
      return false;
    }
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream in(line);
      std::string word, name;
      if (!(in >> word) || word != "material") continue;
      if (!(in >> name)) {
        fprintf(stderr, "demozone: %s: a material line without a name\n", path.c_str());
        return false;
      }
      const material_t *loaded = nullptr;
      {
        const ImagesOnTheRecorder recording(this);
        try {
          loaded = Material_Register(name.c_str(), 0);
        } catch (...) {
          loaded = nullptr;
        }
      }
      if (!loaded || !loaded->name || name != loaded->name) {
        fprintf(stderr, "demozone: %s: the content cannot make the material '%s'\n", path.c_str(), name.c_str());
        return false;
      }
      zonewriter::MaterialDesc desc;
      Fill(*loaded, &desc);
      writer->AddAsset(ASSET_TYPE_MATERIAL, [desc](zonewriter::StreamWriter &s) { zonewriter::WriteMaterial(s, desc); });
    }
    return true;
  }

 private:
  // While materials load, their pictures are read from the packed content (no device started the
  // image system's file source) onto the recording device.
  class ImagesOnTheRecorder {
   public:
    explicit ImagesOnTheRecorder(WorldDescriber *owner)
        : savedDevice_(imageGlobals.device), savedSource_(imageGlobals.source) {
      imageGlobals.device = &owner->textures_;
      imageGlobals.source = owner->source_.get();
    }
    ~ImagesOnTheRecorder() {
      imageGlobals.device = savedDevice_;
      imageGlobals.source = savedSource_;
    }
    ImagesOnTheRecorder(const ImagesOnTheRecorder &) = delete;
    ImagesOnTheRecorder &operator=(const ImagesOnTheRecorder &) = delete;

   private:
    r_texture_device_t *savedDevice_;
    image_file_source_t *savedSource_;
  };

  void Fill(const material_t &m, zonewriter::MaterialDesc *desc) {
    *desc = describer_.Material(m);
    for (int i = 0; desc->textures && i < m.textureCount && i < static_cast<int>(desc->textures->size()); ++i)
      if (m.textureTable[i].semantic != TEXTURE_SEMANTIC_WATER_MAP) (*desc->textures)[i].image = Image(m.textureTable[i].u.image);
  }

  zonewriter::AssetRef<zonewriter::ImageDesc> Image(const image_t *image) {
    if (!image || !image->name) return {};
    auto &ref = images_[image];
    if (ref.asset) return ref;
    auto desc = std::make_shared<zonewriter::ImageDesc>();
    desc->name = image->name;
    const auto *loaded = static_cast<const gfx_image_t *>(image->texture);
    const r_recording_texture_device_t::texture_t *t = loaded ? textures_.Find(loaded->texture) : nullptr;
    if (t && t->data.count({0, 0}) && t->mapType == MAPTYPE_2D) {
      desc->defHeader[0] = 1;
      desc->defHeader[1] = IMAGE_FLAG_NOMIPMAPS;
      const uint16_t size[3] = {static_cast<uint16_t>(t->width), static_cast<uint16_t>(t->height), 1};
      memcpy(desc->defHeader.data() + 2, size, 6);
      memcpy(desc->defHeader.data() + 8, &t->format, 4);
      desc->textureData = t->data.at({0, 0});
    } else {
      desc->hasLoadDef = false;  // named alone: a code image or one the zone cannot carry
    }
    ref = zonewriter::Ref(desc, true);  // written once, then by its slot
    return ref;
  }

  zonewriter::LooseDescriber &describer_;
  r_recording_texture_device_t textures_;
  std::unique_ptr<image_file_source_t> source_ = Image_FileSystemSource(FS_THREAD_MAIN);
  std::map<const image_t *, zonewriter::AssetRef<zonewriter::ImageDesc>> images_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s <game folder> <map> <output.ff> [description...]\n", argv[0]);
    return 2;
  }
  const std::string gameDir = fs::absolute(argv[1]).string(), map = argv[2], output = argv[3];
  // The file system's per-user folder: nothing the tool needs is written there, and it goes after.
  const fs::path scratch = fs::temp_directory_path() / ("vk_demozone_" + std::to_string(getpid()));
  const bool withMap = map != "-";
  const bool loaded = StartContent(gameDir, scratch.string()) && (!withMap || LoadMap(gameDir, map));
  std::error_code ignored;
  if (!loaded) {
    fs::remove_all(scratch, ignored);
    return 1;
  }
  zonewriter::LooseDescriber describer;
  zonewriter::SetLooseMaterialMaker([&describer](const std::string &name, const std::string &techset, uint32_t s0,
                                                 uint32_t s1, uint8_t sampler, const std::string &image,
                                                 zonewriter::MaterialDesc *out, std::string *why) {
    return MakeLooseMaterial(describer, name, techset, s0, s1, sampler, image, out, why);
  });
  zonewriter::ZoneWriter writer;
  bool ok = true;
  WorldDescriber worldDescriber(describer);
  zonewriter::GfxMapDesc gfxMap;
  if (withMap && !worldDescriber.Describe(map, &gfxMap)) ok = false;
  if (ok && withMap) {
    writer.AddScriptString("");
    writer.AddAsset(ASSET_TYPE_COL_MAP_MP, [](zonewriter::StreamWriter &s) { zonewriter::WriteColMap(s, cm); });
    const zonewriter::ComMapDesc world = ComMapOf(comWorld, "maps/mp/" + map + ".d3dbsp");
    writer.AddAsset(ASSET_TYPE_COM_MAP, [world](zonewriter::StreamWriter &s) { zonewriter::WriteComMap(s, world); });
    writer.AddAsset(ASSET_TYPE_GFX_MAP, [gfxMap](zonewriter::StreamWriter &s) { zonewriter::WriteGfxMap(s, gfxMap); });
    ok = AddRawFiles(writer, "content/main") && AddMantleAnims(writer, "content/models/mantle_anims.txt") &&
         AddWeaponsAndDefaults(writer, describer, "content/main");
  }
  for (int i = 4; ok && i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "defaults") {
      ok = AddDefaults(writer, describer);
      continue;
    }
    if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".txt") == 0) {
      ok = worldDescriber.AddMaterialFile(arg, &writer);
      continue;
    }
    std::ifstream desc(argv[i]);
    std::string error;
    if (!desc) {
      fprintf(stderr, "demozone: cannot read %s\n", argv[i]);
      ok = false;
    } else if (!zonewriter::ReadZoneDescription(desc, argv[i], &writer, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      ok = false;
    }
  }
  if (ok && !writer.WriteFile(output)) {
    fprintf(stderr, "demozone: cannot write %s\n", output.c_str());
    ok = false;
  }
  zonewriter::SetLooseMaterialMaker(nullptr);
  zonewriter::ReleaseGfxCellLinks(&gfxMap);
  fs::remove_all(scratch, ignored);
  return ok ? 0 : 1;
}
