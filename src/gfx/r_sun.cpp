// Sun effect variables, sun files and the world's sun effect record.
#include "gfx/r_sun.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material.h"
#include "gfx/rb_sun.h"
#include "universal/universal_public.h"

// Keeps the sun effect in two forms, console variables that can be edited and saved as text, and a
// record with the values converted for drawing. Loading a sun file sets the variables from its
// text and then recomputes the record from them; saving writes the variables and doesn't look at
// the record. This table names the variables that a sun file holds and serves both directions. The
// variables have to be registered first, as the record takes 0 or an empty name for a missing one.
const char *const gfxSunDvarNames[GFX_SUN_DVAR_COUNT] = {
    "r_sunsprite_shader",   "r_sunsprite_size",      "r_sunflare_shader",     "r_sunflare_min_size",
    "r_sunflare_min_angle", "r_sunflare_max_size",   "r_sunflare_max_angle",  "r_sunflare_max_alpha",
    "r_sunflare_fadein",    "r_sunflare_fadeout",    "r_sunblind_min_angle",  "r_sunblind_max_angle",
    "r_sunblind_max_darken", "r_sunblind_fadein",    "r_sunblind_fadeout",    "r_sunglare_min_angle",
    "r_sunglare_max_angle", "r_sunglare_max_lighten", "r_sunglare_fadein",    "r_sunglare_fadeout",
    "r_sun_fx_position",
};

namespace {
// The one record for the loaded world. R_WorldSunFx gives out its address, so r_loadsun changes it
// in place.
gfx_sun_fx_t g_worldSun;

struct sun_float_row_t {
  const char *name;
  float value, min, max;
  const char *description;
};
// Default, minimum and maximum of each float variable. R_RegisterSunDvars skips the first row and
// registers that variable itself, so a change to that row has to be made in both places.
const sun_float_row_t kFloatRows[] = {
    {"r_sunsprite_size", 16, 1, 1000, "diameter in pixels at 640x480 and 80 fov"},
    {"r_sunflare_min_size", 0, 0, 10000, "smallest size of flare effect in pixels at 640x480"},
    {"r_sunflare_min_angle", 45, 0, 90, "angle from sun in degrees outside which effect is 0"},
    {"r_sunflare_max_size", 2500, 0, 10000, "largest size of flare effect in pixels at 640x480"},
    {"r_sunflare_max_angle", 2, 0, 90, "angle from sun in degrees inside which effect is max"},
    {"r_sunflare_max_alpha", 1, 0, 1, "0-1 vertex color and alpha of sun at max effect"},
    {"r_sunflare_fadein", 1, 0, 60, "time in seconds to fade alpha from 0% to 100%"},
    {"r_sunflare_fadeout", 1, 0, 60, "time in seconds to fade alpha from 100% to 0%"},
    {"r_sunblind_min_angle", 30, 0, 90, "angle from sun in degrees outside which blinding is 0"},
    {"r_sunblind_max_angle", 5, 0, 90, "angle from sun in degrees inside which blinding is max"},
    {"r_sunblind_max_darken", 0.75f, 0, 1, "0-1 fraction for how black the world is at max blind"},
    {"r_sunblind_fadein", 0.5f, 0, 60, "time in seconds to fade blind from 0% to 100%"},
    {"r_sunblind_fadeout", 3, 0, 60, "time in seconds to fade blind from 100% to 0%"},
    {"r_sunglare_min_angle", 30, 0, 90, "angle from sun in degrees inside which glare is maximum"},
    {"r_sunglare_max_angle", 5, 0, 90, "angle from sun in degrees inside which glare is minimum"},
    {"r_sunglare_max_lighten", 0.75f, 0, 1, "0-1 fraction for how white the world is at max glare"},
    {"r_sunglare_fadein", 0.5f, 0, 60, "time in seconds to fade glare from 0% to 100%"},
    {"r_sunglare_fadeout", 3, 0, 60, "time in seconds to fade glare from 100% to 0%"},
};

// A variable that is missing or of another type reads as 0, so no caller has to check for it.
float Value(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : 0.0f;
}
const char *Text(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_STRING && d->current.string ? d->current.string : "";
}
// Angles are kept as cosines so they can be compared with a dot product. The order turns round: 45
// degrees gives about 0.707 and 2 degrees about 0.999, so the smaller angle has the larger value.
float CosDegrees(const char *name) { return std::cos(Value(name) * 0.017453292f); }
// Seconds to whole milliseconds, rounded to the nearest: 0.75 becomes 750.
int32_t Milliseconds(const char *name) {
  return static_cast<int32_t>(std::lround(Value(name) * 1000.0f + 9.3132257e-10f));
}
material_t *SunMaterial(const char *name) {
  // Before the materials exist (no default material yet) nothing can be looked up.
  if (!R_FindBuiltinMaterial("$default")) return nullptr;
  return Material_Register(name, 0);
}
}  // namespace

void R_RegisterSunDvars() {
  Dvar_RegisterString("r_sunsprite_shader", "sun", 0, "name for static sprite; can be any material");
  Dvar_RegisterFloat("r_sunsprite_size", 16, 1, 1000, 0, "diameter in pixels at 640x480 and 80 fov");
  Dvar_RegisterString("r_sunflare_shader", "sun_flare", 0, "name for flare effect; can be any material");
  // Starts at 1 because row 0, the sprite size, is already registered above, between the two
  // material names.
  for (int i = 1; i < static_cast<int>(sizeof(kFloatRows) / sizeof(kFloatRows[0])); ++i) {
    const sun_float_row_t &row = kFloatRows[i];
    Dvar_RegisterFloat(row.name, row.value, row.min, row.max, 0, row.description);
  }
  Dvar_RegisterVec3("r_sun_fx_position", 0, 0, 0, -360, 360, 0, "Position in degrees of the sun effect");
}

gfx_sun_fx_t *R_WorldSunFx() { return &g_worldSun; }

// Rebuilds the whole record from the variables' present values. It isn't called when a variable
// changes here, only after a sun text was read, so the record holds the state of the last call.
void R_UpdateSunEffect(gfx_sun_fx_t *sun) {
  // Either material may be null, when this runs before the built-in materials exist.
  sun->spriteMaterial = SunMaterial(Text("r_sunsprite_shader"));
  sun->flareMaterial = SunMaterial(Text("r_sunflare_shader"));
  sun->spriteSize = Value("r_sunsprite_size");
  // The flare variables give full sizes and the record keeps half of them: 2500 becomes 1250. The
  // sprite size is passed on unhalved.
  sun->flareMinSize = Value("r_sunflare_min_size") * 0.5f;
  sun->flareMinDot = CosDegrees("r_sunflare_min_angle");
  sun->flareMaxSize = Value("r_sunflare_max_size") * 0.5f;
  sun->flareMaxDot = CosDegrees("r_sunflare_max_angle");
  sun->flareMaxAlpha = Value("r_sunflare_max_alpha");
  sun->flareFadeInTime = Milliseconds("r_sunflare_fadein");
  sun->flareFadeOutTime = Milliseconds("r_sunflare_fadeout");
  sun->blindMinDot = CosDegrees("r_sunblind_min_angle");
  sun->blindMaxDot = CosDegrees("r_sunblind_max_angle");
  sun->blindMaxDarken = Value("r_sunblind_max_darken");
  sun->blindFadeInTime = Milliseconds("r_sunblind_fadein");
  sun->blindFadeOutTime = Milliseconds("r_sunblind_fadeout");
  sun->glareMinDot = CosDegrees("r_sunglare_min_angle");
  sun->glareMaxDot = CosDegrees("r_sunglare_max_angle");
  sun->glareMaxLighten = Value("r_sunglare_max_lighten");
  sun->glareFadeInTime = Milliseconds("r_sunglare_fadein");
  sun->glareFadeOutTime = Milliseconds("r_sunglare_fadeout");
  float angles[3] = {0, 0, 0};
  if (const dvar_t *d = Dvar_FindVar("r_sun_fx_position"); d && d->type == DVAR_TYPE_FLOAT_3)
    for (int i = 0; i < 3; ++i) angles[i] = d->current.vector[i];
  const float p = angles[0] * 0.017453292f;
  const float y = angles[1] * 0.017453292f;
  // Pitch and yaw in degrees become a unit direction with z negated, so a positive pitch points
  // down. The default of all zeros gives (1, 0, 0), and the third angle has no effect.
  sun->sunFxPosition[0] = std::cos(p) * std::cos(y);
  sun->sunFxPosition[1] = std::cos(p) * std::sin(y);
  sun->sunFxPosition[2] = -std::sin(p);
  sun->valid = 1;
}

// On failure the record isn't touched, so the previous sun effect stays in place.
bool R_LoadSunFromText(const char *text, const char *fileName, gfx_sun_fx_t *sun) {
  const char *names[GFX_SUN_DVAR_COUNT];
  for (int i = 0; i < GFX_SUN_DVAR_COUNT; ++i) names[i] = gfxSunDvarNames[i];
  if (!Dvar_ReadListFromBuffer(names, nullptr, GFX_SUN_DVAR_COUNT, text, fileName)) return false;
  R_UpdateSunEffect(sun);
  return true;
}

namespace {
// Sun files are the writer's text; one holding a NUL byte is no such text (the reader would stop
// there and reset every later variable), so it is refused before anything is reset.
bool LoadSunBytes(const char *data, size_t length, const char *path, gfx_sun_fx_t *sun) {
  if (length > 0 && std::memchr(data, 0, length)) {
    Com_Printf(CON_CHANNEL_GFX, "WARNING: sun file '%s' is not a text of sun settings; nothing loaded\n", path);
    return false;
  }
  // The bytes come with a length and need not end in a zero, which the text reader relies on; the
  // copy supplies it.
  const std::string text(data, length);
  return R_LoadSunFromText(text.c_str(), path, sun);
}

// Where r_savesun puts its files: the per-user folder of the game folder, which the search path
// does not read loose files from.
bool SavedSunPath(const char *name, char *osPath) {
  const char *user = fs_localAppData && fs_localAppData->current.string ? fs_localAppData->current.string : "";
  if (!user[0]) return false;
  const std::string path = std::string("sun/") + name + ".sun";
  return FS_BuildOSPath(user, fs_gamedir, path.c_str(), osPath, true);
}
}  // namespace

bool R_LoadSunFile(const char *baseName, gfx_sun_fx_t *sun) {
  const std::string path = std::string("sun/") + baseName + ".sun";
  void *buffer = nullptr;
  const int length = FS_ReadFile(path.c_str(), &buffer);
  // Both are tested because the buffer must exist before it is parsed; an empty file with a buffer
  // passes and goes on as empty text.
  if (length < 0 || !buffer) {
    Com_Printf(CON_CHANNEL_GFX, "WARNING: couldn't load sun file '%s'\n", path.c_str());
    return false;
  }
  const bool loaded = LoadSunBytes(static_cast<const char *>(buffer), static_cast<size_t>(length), path.c_str(), sun);
  // Freed only after parsing and on either result, since the text is read straight from this
  // buffer.
  FS_FreeFile(buffer);
  return loaded;
}

// Looks in the per-user folder first and turns to the search path only when no file can be opened
// there. A saved file that opens but can't be read or parsed gives false and isn't replaced by the
// other one.
bool R_LoadSavedSunFile(const char *name, gfx_sun_fx_t *sun) {
  char osPath[MAX_OSPATH];
  FILE *file = SavedSunPath(name, osPath) ? FS_FileOpenOS(osPath, "rb") : nullptr;
  if (!file) return R_LoadSunFile(name, sun);
  std::string data;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) data.append(chunk, got);
  // fread returns 0 both at the end and on an error, so the error flag is what tells a complete
  // file from a broken one. It has to be read before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  const std::string path = std::string("sun/") + name + ".sun";
  if (failed) {
    Com_Printf(CON_CHANNEL_GFX, "WARNING: couldn't load sun file '%s'\n", path.c_str());
    return false;
  }
  return LoadSunBytes(data.data(), data.size(), path.c_str(), sun);
}

void R_InitSunForWorld(const char *mapPath, gfx_sun_fx_t *sun) {
  // Without a usable sun file the record stays all zero, `valid` included, so nothing of the
  // previous map's sun remains.
  std::memset(sun, 0, sizeof(*sun));
  const char *base = mapPath;
  for (const char *c = mapPath; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  char name[64];
  I_strncpyz(name, base, sizeof(name));
  // Cuts at the last dot, after the folders are gone: "maps/harbor.bsp" becomes "harbor", and so
  // "sun/harbor.sun" is loaded.
  if (char *dot = std::strrchr(name, '.')) *dot = 0;
  if (name[0]) R_LoadSunFile(name, sun);
  // With fast files the start-up calibration came before the built-ins; by the world load the sun
  // sprite and the built-ins are there, the first point it can measure.
  R_RetryDeferredSunCalibration();
}

bool R_WriteSunText(char *buffer, int size) {
  const char *names[GFX_SUN_DVAR_COUNT];
  for (int i = 0; i < GFX_SUN_DVAR_COUNT; ++i) names[i] = gfxSunDvarNames[i];
  // Leaves an empty string if the writer fails before writing anything; `size` therefore has to be
  // at least 1.
  buffer[0] = 0;
  return Dvar_WriteListToBuffer(names, GFX_SUN_DVAR_COUNT, buffer, size);
}

bool R_SaveSunFile(const char *name) {
  char buffer[GFX_SUN_FILE_MAX];
  if (!R_WriteSunText(buffer, sizeof(buffer))) return false;
  const std::string path = std::string("sun/") + name + ".sun";
  // Into the per-user folder, never the installation's.
  const char *user = fs_localAppData && fs_localAppData->current.string ? fs_localAppData->current.string : "";
  if (!user[0]) return false;
  // The length leaves out the closing zero. LoadSunBytes refuses text with a zero in it, so
  // writing that byte would make the file unreadable.
  return FS_WriteFileToDir(fs_gamedir, user, path.c_str(), buffer, static_cast<int>(std::strlen(buffer)));
}

// The name is later put between "sun/" and ".sun" unchanged, so it must not lead out of that
// folder. Two dots are refused anywhere, even in "a..b", while a single dot passes.
bool R_IsSafeSunName(const char *name) {
  if (!name[0]) return false;
  if (std::strstr(name, "..")) return false;
  if (std::strpbrk(name, "/\\:")) return false;
  return true;  // with no '/' and no ':' a name cannot be absolute
}

namespace {
// Adds the console message to the test, so both commands refuse a name in the same words.
bool CheckSunName(const char *command, const char *name) {
  if (R_IsSafeSunName(name)) return true;
  Com_Printf(CON_CHANNEL_GFX, "%s: the sun name '%s' must be a plain name (no path, '..' or ':')\n", command, name);
  return false;
}
}  // namespace

void R_LoadSun_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_GFX, "USAGE: r_loadsun <sunname>\n  sunname must not have an extension\n");
    return;
  }
  if (!Dvar_GetBoolByName("sv_cheats")) {
    Com_Printf(CON_CHANNEL_GFX, "You must have cheats enabled to use r_loadsun\n");
    return;
  }
  // The record belongs to the loaded world, and R_InitSunForWorld would clear it again at the next
  // map load.
  if (!rgWorld) {
    Com_Printf(CON_CHANNEL_GFX, "You can't r_loadsun while a map isn't loaded\n");
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!CheckSunName("r_loadsun", name)) return;
  R_LoadSavedSunFile(name, R_WorldSunFx());
}

// Needs neither cheats nor a map, unlike r_loadsun: it only reads the variables, which exist from
// registration on.
void R_SaveSun_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_GFX, "USAGE: r_savesun <sunname>\n  sunname must not have an extension\n");
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!CheckSunName("r_savesun", name)) return;
  R_SaveSunFile(name);
}
