// The renderer settings that have no row of their own in the settings table: their types, defaults
// and domains follow the modules that read them. Where a reader states a default or a text it is
// used as stated; elsewhere the default is the neutral value (the setting changes nothing) or a
// switch in its usual position, and the domain is the range the reader can use.
#include <cfloat>
#include <iterator>

#include "gfx/gfx_device.h"
#include "gfx/gfx_dvar_rows.h"
#include "gfx/gfx_world.h"
#include "universal/universal_public.h"

namespace {
// Short names for the flags column of the tables below, local to this file through the unnamed
// namespace. Each row carries one of the three or a plain 0. They are bit flags of the dvar
// system, so a row that needs two of them would join them with a bitwise or.
constexpr uint16_t A = DVAR_ARCHIVE;
// In these tables only r_vc_makelog uses this flag.
constexpr uint16_t L = DVAR_LATCH;
constexpr uint16_t C = DVAR_CHEAT;
// Stands for "no practical limit" in the float rows, as an upper bound, or as -BIG for a lower
// one. It is a double like the other numbers in those rows, and because FLT_MAX is exactly
// representable as a double it turns back into a float without overflowing.
constexpr double BIG = FLT_MAX;

// The position of a name is the value of r_showFbColorDebug: 0 is "None", 1 is "Screen", 2 is
// "Feedback". Reordering the names therefore changes what a stored number means. The null entry
// marks the end, since the row passes only the array's address and no count.
const char *kRShowFbColorDebugNames[] = {"None", "Screen", "Feedback", nullptr};

// The three row macros expand to a braced initialiser that fills gfx_dvar_row_t by position: name,
// type, value, minimum, maximum, enumeration names, flags, description. Moving a member of that
// struct means changing all three macros and the one row written out by hand in kDebugging. A
// switch has no range, so both limits are 0 and the value slot holds 0 or 1.
#define BOOL_ROW(name, on, flags, text) \
  { name, GFX_DVAR_BOOL, on, 0, 0, nullptr, flags, text }
// The default has to lie within lo and hi, both of which are themselves legal values:
// r_motionblur_numberOfSamples starts at 8 and may run from 1 to 32.
#define INT_ROW(name, value, lo, hi, flags, text) \
  { name, GFX_DVAR_INT, value, lo, hi, nullptr, flags, text }
// Same layout as INT_ROW, so only the type tag tells the two apart. Numbers may be written as
// integers or fractions, because the tag and not the literal decides that the dvar is a float.
#define FLOAT_ROW(name, value, lo, hi, flags, text) \
  { name, GFX_DVAR_FLOAT, value, lo, hi, nullptr, flags, text }

// Groups in the table's order; the light tweaks are registered by the world attach at their place.
const gfx_dvar_row_t kThreadsAndCaches[] = {
    BOOL_ROW("r_cacheSModelLighting", 1, 0, "Keep the lighting of static models between frames"),
    BOOL_ROW("r_cacheModelLighting", 1, 0, "Keep the lighting of models that did not move between frames"),
};
// A group of one row is still an array, because RegisterRows takes a reference to an array. C++
// has no arrays without elements, so removing the last row of a group also means removing its
// RegisterRows call and its std::size term in R_ReaderDvarCount.
const gfx_dvar_row_t kDetail[] = {
    BOOL_ROW("r_use_separate_char_tech", 1, 0, "Draw charred surfaces with their own techniques"),
};
// Neutral values differ by kind here: a scale rests at 1, a bias at 0, and the cull sizes and the
// four distances use 0 for "off" or "use the model's own". The biases run from -10000 to 0, so
// they can only lower the distance. Limits apply to one row at a time; the table does not order
// related rows, so r_cosmeticCullMin can be set above r_cosmeticCullMax.
const gfx_dvar_row_t kLodAndCulling[] = {
    FLOAT_ROW("r_lodScaleRigid", 1, 0, 4, A, "Scale the level of detail distance for rigid models"),
    FLOAT_ROW("r_lodBiasRigid", 0, -10000, 0, A, "Bias the level of detail distance for rigid models"),
    FLOAT_ROW("r_lodScaleSkinned", 1, 0, 4, A, "Scale the level of detail distance for skinned models"),
    FLOAT_ROW("r_lodBiasSkinned", 0, -10000, 0, A, "Bias the level of detail distance for skinned models"),
    FLOAT_ROW("r_fovScaleThresholdSkinned", 1.1, 1, 1000, C,
              "Field of view change that resets the level of detail scale of skinned models"),
    FLOAT_ROW("r_fovScaleThresholdRigid", 1.1, 1, 1000, C,
              "Field of view change that resets the level of detail scale of rigid models"),
    FLOAT_ROW("r_sizeCull", 0, 0, 1000, C, "Cull models smaller than this on screen; 0 culls none"),
    FLOAT_ROW("r_prepassSizeCull", 0, 0, 1000, C, "Leave models smaller than this out of the depth prepass"),
    BOOL_ROW("r_cycleSizeCull", 0, C, "Switch size culling on and off every half second"),
    INT_ROW("r_cosmeticCullMin", 255, 0, 255, C, "Lowest detail category that may be thinned"),
    INT_ROW("r_cosmeticCullMax", 255, 0, 255, C, "Detail category from which every instance is thinned"),
    BOOL_ROW("r_worldLod", 1, C, "Use the level of detail of world surfaces"),
    FLOAT_ROW("r_highLodDist", 0, 0, BIG, C, "Distance of the high level of detail; 0 keeps the model's own"),
    FLOAT_ROW("r_mediumLodDist", 0, 0, BIG, C, "Distance of the medium level of detail; 0 keeps the model's own"),
    FLOAT_ROW("r_lowLodDist", 0, 0, BIG, C, "Distance of the low level of detail; 0 keeps the model's own"),
    FLOAT_ROW("r_lowestLodDist", 0, 0, BIG, C, "Distance of the lowest level of detail; 0 keeps the model's own"),
};
// r_outdoorFeather is looked up by name at the end of R_RegisterReaderDvars, so renaming or moving
// its row must keep that lookup in step. The four r_envMap intensity and exponent rows matter only
// while r_envMapOverride is on, which is why their defaults need not be neutral.
// r_spotLightEndRadius starts at 1 rather than 0, which keeps the cone from closing to nothing at
// the light's range.
const gfx_dvar_row_t kLighting[] = {
    FLOAT_ROW("r_specularColorScale", 1, 0, 100, C, "Scale of the specular light colour"),
    FLOAT_ROW("r_diffuseColorScale", 1, 0, 100, C, "Scale of the diffuse light colour"),
    BOOL_ROW("r_envMapOverride", 0, C, "Use the environment map settings below instead of the materials'"),
    FLOAT_ROW("r_envMapMinIntensity", 0.2, 0, 32, C, "Environment map intensity at a head-on view"),
    FLOAT_ROW("r_envMapMaxIntensity", 0.5, 0, 32, C, "Environment map intensity at a grazing view"),
    FLOAT_ROW("r_envMapExponent", 10, 0, 20, C, "How fast the environment map intensity changes with the angle"),
    FLOAT_ROW("r_envMapSunIntensity", 2, 0, 32, C, "Environment map intensity in sunlight"),
    FLOAT_ROW("r_dlightMaxFullScreenRadius", 1000, 0, BIG, 0,
              "Largest radius of a dynamic light in a full-screen view"),
    FLOAT_ROW("r_dlightMaxNonFullScreenRadius", 500, 0, BIG, 0,
              "Largest radius of a dynamic light in a view smaller than the screen"),
    FLOAT_ROW("r_spotLightFovInnerFraction", 0.5, 0, 1, 0, "Fraction of the spot cone that is fully lit"),
    FLOAT_ROW("r_spotLightStartRadius", 36, 0, 1000, 0, "Distance behind the light where the spot cone starts"),
    FLOAT_ROW("r_spotLightEndRadius", 196, 1, 4000, 0, "Width of the spot cone at the light's range"),
    BOOL_ROW("r_spotLightShadows", 1, A, "Spot lights cast shadows"),
    BOOL_ROW("r_spotLightSModelShadows", 1, A, "Static models cast spot light shadows"),
    BOOL_ROW("r_spotLightEntityShadows", 1, A, "Entities cast spot light shadows"),
    FLOAT_ROW("r_spotLightBrightness", 1, 0, 16, 0, "Scale of the spot light colour"),
    BOOL_ROW("r_sun_from_dvars", 0, C, "Take the sun effect from the sun settings instead of the map"),
    BOOL_ROW("r_outdoor", 1, 0, "Darken surfaces that are not outdoors"),
    FLOAT_ROW("r_outdoorAwayBias", 32, -BIG, BIG, C, "Shift of the outdoor look-up away from the camera"),
    FLOAT_ROW("r_outdoorDownBias", 0, -BIG, BIG, C, "Upward shift of the outdoor look-up"),
    FLOAT_ROW("r_outdoorFeather", 8, -BIG, BIG, C, "Softness of the edge between outdoors and indoors"),
    FLOAT_ROW("r_skyTransition", 0, 0, 1, C, "Blend between the two skies"),
    FLOAT_ROW("r_burnedDestructibleColor", 0.5, 0, 1, 0, "Colour of burned destructible objects"),
};
// Apart from r_drawWater, every row here is a cheat setting, as it changes what can be seen. Two
// defaults are easier to judge converted: the r_portalBevels cosine of 0.7 is an angle of about
// 45.6 degrees, and the r_portalMinClipArea of 0.02 is 2 percent of the screen, or about 15,700
// pixels at 1024 x 768.
const gfx_dvar_row_t kVisibility[] = {
    BOOL_ROW("r_drawWater", 1, A, "Simulate the water surfaces"),
    BOOL_ROW("r_lockPvs", 0, C, "Keep culling from the view where this was switched on"),
    BOOL_ROW("r_skipPvs", 0, C, "Skip the cell and portal visibility; draw nothing of the world"),
    FLOAT_ROW("r_portalBevels", 0.7, 0, 1, C, "Cosine beyond which a portal's bevel planes are dropped"),
    BOOL_ROW("r_portalBevelsOnly", 0, C, "Clip portals only with their bevel planes"),
    BOOL_ROW("r_singleCell", 0, C, "Draw only the cell the eye is in"),
    INT_ROW("r_portalWalkLimit", 0, 0, 100, C, "Follow at most this many portals; 0 follows all"),
    FLOAT_ROW("r_portalMinClipArea", 0.02, 0, 1, C, "Smallest screen fraction of a portal that clips its children"),
    INT_ROW("r_portalMinRecurseDepth", 2, 0, 100, C, "Portals below this depth always clip their children"),
    INT_ROW("r_showPortals", 0, 0, 3, C, "Draw the portals and their bevels"),
};
// The limit of 24 is shared by the two debug counts, the wanted count and its margin, so change it
// in all four rows together. The debug counts start at that limit and so restrict nothing by
// default. With 12 wanted and a margin of 1, the range is steered towards 11 to 13 cookies. An
// sc_fadeRange of 0.25 spreads the fade over 100 units when the range is 400.
const gfx_dvar_row_t kShadowCookies[] = {
    INT_ROW("sc_blur", 2, 0, 4, 0, "Blur passes over the shadow cookies"),
    INT_ROW("sc_debugCasterCount", 24, 0, 24, C, "Draw the casters of this many shadow cookies"),
    INT_ROW("sc_debugReceiverCount", 24, 0, 24, C, "Use at most this many shadow cookies"),
    BOOL_ROW("sc_showOverlay", 0, C, "Show the shadow cookie overlay"),
    BOOL_ROW("sc_showDebug", 0, C, "Show debug information for shadow cookies"),
    INT_ROW("sc_wantCount", 12, 0, 24, 0, "Number of shadow cookies the range aims at"),
    INT_ROW("sc_wantCountMargin", 1, 0, 24, 0, "Margin around the wanted shadow cookie count"),
    FLOAT_ROW("sc_fadeRange", 0.25, 0, 1, 0, "Fraction of the range over which shadow cookies fade"),
    FLOAT_ROW("sc_shadowInRate", 2, 0, 1000, 0, "How fast the shadow cookie range shrinks, per second"),
    FLOAT_ROW("sc_shadowOutRate", 5, 0, 1000, 0, "How fast the shadow cookie range grows, per second"),
    FLOAT_ROW("sc_length", 400, 1, 3000, 0, "Length of a shadow cookie's projection"),
    FLOAT_ROW("sc_offscreenCasterLodBias", 0, 0, BIG, 0, "Level of detail bias of casters outside the view"),
    FLOAT_ROW("sc_offscreenCasterLodScale", 20, 0, BIG, 0, "Level of detail scale of casters outside the view"),
};
// sm_enable and sm_sunSampleSizeNear are left out because R_RegisterLightTweakDvars registers them
// earlier. The two score settings move the points between which a light's distance is measured: 64
// puts one point 64 units in front of the camera, and 0.125 puts the other 100 units along the
// shadow direction of a light with a radius of 800. The fade time has a minimum of 0.01 so that it
// is never zero.
const gfx_dvar_row_t kShadowMaps[] = {
    BOOL_ROW("sm_sunEnable", 1, A, "The sun casts shadows"),
    BOOL_ROW("sm_spotEnable", 1, 0, "Enable spot shadow mapping from script"),
    FLOAT_ROW("sm_spotShadowFadeTime", 1, 0.01, 5, 0,
              "How many seconds it takes for a primary light shadow map to fade in or out"),
    FLOAT_ROW("sm_lightScore_eyeProjectDist", 64, 0, 1024, 0,
              "When picking shadows for primary lights, measure distance from a point this far in front of the "
              "camera."),
    FLOAT_ROW("sm_lightScore_spotProjectFrac", 0.125, 0, 1, 0,
              "When picking shadows for primary lights, measure distance to a point this fraction of the light's "
              "radius along it's shadow direction."),
    BOOL_ROW("sm_sunAlwaysCastsShadow", 0, C, "The sun's shadow is always drawn"),
    FLOAT_ROW("sm_polygonOffsetScale", 2, 0, 8, 0, "Slope scale of the shadow map depth bias"),
    FLOAT_ROW("sm_polygonOffsetBias", 0.5, 0, 8, 0, "Shadow map depth bias"),
    FLOAT_ROW("sm_sunShadowScale", 1, 0, 2, C, "Scale of the sun shadow's area"),
    BOOL_ROW("sm_strictCull", 1, C, "Draw only the sun shadow casters of cells the view can see"),
    BOOL_ROW("sm_fastSunShadow", 1, 0, "Draw the far sun shadow from the surfaces marked for it"),
    BOOL_ROW("sm_qualitySpotShadow", 1, A, "Give the first two spot shadows large tiles"),
    BOOL_ROW("sm_fullResSpotShadowEnable", 1, A, "Draw spot shadows at full resolution"),
};
// For most effects the neutral values are contrast 1, brightness 0 and desaturation 0.
// r_desaturation is the exception: it multiplies the film effect's own desaturation, so 1 leaves
// that alone and 0 removes it. Lower limits above zero, as in r_dof_bias, r_flameFX_FPS and
// r_motionblur_numberOfSamples, rule out a zero exponent, frame rate or sample count. An
// r_motionblur_maxblur of 0.1 allows 192 pixels across a screen 1920 wide. The matching tints and
// distortion scales are in kVectors, since a row here holds a single value.
const gfx_dvar_row_t kPostEffects[] = {
    BOOL_ROW("r_blur_allowed", 1, 0, "Allow the blur effects"),
    FLOAT_ROW("r_blur", 0, 0, 32, C, "Blur the whole scene by this radius"),
    BOOL_ROW("r_distortion", 1, A, "Allow the distortion effects"),
    BOOL_ROW("r_glow_allowed", 1, 0, "Allow glow"),
    BOOL_ROW("r_flame_allowed", 1, 0, "Allow the flame overlay"),
    BOOL_ROW("r_glowUseTweaks", 0, C, "Take glow from the tweak settings below instead of the map"),
    BOOL_ROW("r_glowTweakEnable", 0, C, "Glow on (tweak)"),
    FLOAT_ROW("r_glowTweakRadius0", 5, 0, 32, C, "Glow radius in pixels at 640 x 480 (tweak)"),
    FLOAT_ROW("r_glowTweakBloomIntensity0", 1, 0, 20, C, "Glow bloom intensity (tweak)"),
    FLOAT_ROW("r_glowTweakBloomCutoff", 0.5, 0, 1, C, "Brightness below which nothing glows (tweak)"),
    FLOAT_ROW("r_glowTweakBloomDesaturation", 0, 0, 1, C, "Desaturation of the glow (tweak)"),
    FLOAT_ROW("r_glowTweakRayExpansion", 0, 0, 16, C, "Expansion of the glow rays (tweak)"),
    FLOAT_ROW("r_glowTweakRayIntensity", 0, 0, 16, C, "Intensity of the glow rays (tweak)"),
    BOOL_ROW("r_filmUseTweaks", 0, C, "Take the film effect from the tweak settings below instead of the map"),
    BOOL_ROW("r_filmTweakEnable", 0, C, "Film effect on (tweak)"),
    FLOAT_ROW("r_filmTweakContrast", 1, 0, 4, C, "Film contrast (tweak)"),
    FLOAT_ROW("r_contrast", 1, 0, 4, C, "Contrast scale of the film effect"),
    FLOAT_ROW("r_brightness", 0, -1, 1, C, "Brightness added by the film effect"),
    FLOAT_ROW("r_desaturation", 1, 0, 1, C, "Scale of the film effect's desaturation"),
    FLOAT_ROW("r_filmTweakBrightness", 0, -1, 1, C, "Film brightness (tweak)"),
    FLOAT_ROW("r_filmTweakDesaturation", 0, 0, 1, C, "Film desaturation (tweak)"),
    BOOL_ROW("r_filmTweakInvert", 0, C, "Invert the film colours (tweak)"),
    BOOL_ROW("r_dof_tweak", 0, C, "Take the depth of field from the settings below instead of the game"),
    FLOAT_ROW("r_dof_nearBlur", 6, 4, 10, C, "Blur of the near depth of field"),
    FLOAT_ROW("r_dof_farBlur", 2, 0, 10, C, "Blur of the far depth of field"),
    FLOAT_ROW("r_dof_viewModelStart", 2, 0, 128, C, "Depth of field start of the view model"),
    FLOAT_ROW("r_dof_viewModelEnd", 8, 0, 128, C, "Depth of field end of the view model"),
    FLOAT_ROW("r_dof_nearStart", 10, 0, 1000, C, "Near depth of field start"),
    FLOAT_ROW("r_dof_nearEnd", 60, 0, 1000, C, "Near depth of field end"),
    FLOAT_ROW("r_dof_farStart", 1000, 0, 20000, C, "Far depth of field start"),
    FLOAT_ROW("r_dof_farEnd", 7000, 0, 20000, C, "Far depth of field end"),
    FLOAT_ROW("r_dof_bias", 0.5, 0.1, 10, C, "Exponent of the depth of field blur curve"),
    BOOL_ROW("r_motionblur_frameBased_enable", 0, A, "Blur by the view's motion between frames"),
    INT_ROW("r_motionblur_numberOfSamples", 8, 1, 32, A, "Samples of the motion blur"),
    FLOAT_ROW("r_motionblur_directionFactor", 1, 0, 10, 0, "Scale of the frame motion blur's direction"),
    FLOAT_ROW("r_motionblur_positionFactor", 1, 0, 10, 0, "Scale of the frame motion blur's movement"),
    FLOAT_ROW("r_motionblur_maxblur", 0.1, 0, 1, 0, "Largest motion blur as a fraction of the screen"),
    BOOL_ROW("r_flameFX_enable", 0, C, "Show the flame overlay from the settings below"),
    FLOAT_ROW("r_flameFX_magnitude", 1, 0, 16, C, "Flame overlay distortion strength"),
    INT_ROW("r_flameFX_FPS", 15, 1, 60, C, "Flame overlay frames per second"),
    FLOAT_ROW("r_flameFX_contrast", 1, 0, 4, C, "Flame overlay contrast"),
    FLOAT_ROW("r_flameFX_brightness", 0, -1, 1, C, "Flame overlay brightness"),
    FLOAT_ROW("r_flameFX_desaturation", 0, 0, 1, C, "Flame overlay desaturation"),
    FLOAT_ROW("r_flameFX_fadeDuration", 1, 0, 10, C, "Seconds over which the flame overlay fades"),
    BOOL_ROW("r_waterSheetingFX_allowed", 1, 0, "Allow the water sheeting effect"),
    BOOL_ROW("r_waterSheetingFX_enable", 0, C, "Show the water sheeting effect from the settings below"),
    FLOAT_ROW("r_waterSheetingFX_magnitude", 1, 0, 16, C, "Water sheeting distortion strength"),
    FLOAT_ROW("r_waterSheetingFX_contrast", 1, 0, 4, C, "Water sheeting contrast"),
    FLOAT_ROW("r_waterSheetingFX_brightness", 0, -1, 1, C, "Water sheeting brightness"),
    FLOAT_ROW("r_waterSheetingFX_desaturation", 0, 0, 1, C, "Water sheeting desaturation"),
    FLOAT_ROW("r_waterSheetingFX_fadeDuration", 1, 0, 10, C, "Seconds over which the water sheeting fades"),
    BOOL_ROW("r_reviveFX_debug", 0, C, "Show the revive effect from the settings below"),
    FLOAT_ROW("r_reviveFX_contrastEdge", 1, 0, 4, C, "Revive effect contrast at the screen's edge"),
    FLOAT_ROW("r_reviveFX_brightnessEdge", 0, -1, 1, C, "Revive effect brightness at the screen's edge"),
    FLOAT_ROW("r_reviveFX_desaturationEdge", 0, 0, 1, C, "Revive effect desaturation at the screen's edge"),
    FLOAT_ROW("r_reviveFX_blurRadiusEdge", 0, 0, 32, C, "Revive effect blur at the screen's edge"),
    FLOAT_ROW("r_reviveFX_motionblurWeight", 0, 0, 1, C, "Weight of the revive effect's motion blur"),
    FLOAT_ROW("r_reviveFX_contrastCenter", 1, 0, 4, C, "Revive effect contrast at the screen's centre"),
    FLOAT_ROW("r_reviveFX_brightnessCenter", 0, -1, 1, C, "Revive effect brightness at the screen's centre"),
    FLOAT_ROW("r_reviveFX_desaturationCenter", 0, 0, 1, C, "Revive effect desaturation at the screen's centre"),
    FLOAT_ROW("r_reviveFX_fadeDuration", 1, 0, 10, C, "Seconds over which the revive effect fades"),
    BOOL_ROW("r_poisonFX_debug_enable", 0, C, "Show the poison effect at the amount below"),
    FLOAT_ROW("r_poisonFX_debug_amount", 0, 0, 1, C, "Poison effect amount"),
    FLOAT_ROW("r_poisonFX_pulse", 1, 0, 2, C, "Poison effect pulse; above 1 it pulses faster"),
    FLOAT_ROW("r_poisonFX_warpX", 0, -1, 1, C, "Poison effect horizontal warp"),
    FLOAT_ROW("r_poisonFX_warpY", 0, -1, 1, C, "Poison effect vertical warp"),
    FLOAT_ROW("r_poisonFX_dvisionA", 0, 0, 360, C, "Angle of the poison effect's double vision, in degrees"),
    FLOAT_ROW("r_poisonFX_dvisionX", 0, -100, 100, C, "Horizontal double vision of the poison effect, in pixels"),
    FLOAT_ROW("r_poisonFX_dvisionY", 0, -100, 100, C, "Vertical double vision of the poison effect, in pixels"),
    FLOAT_ROW("r_poisonFX_blurMin", 0, 0, 32, C, "Least blur of the poison effect"),
    FLOAT_ROW("r_poisonFX_blurMax", 2, 0, 32, C, "Most blur of the poison effect"),
};
// The four r_warm rows and r_open_automate carry no flags and start off; the player's choices
// among these rows are the archived ones. r_gfxopt_water_simulation is a separate dvar from
// r_drawWater in kVisibility although both have the same description, so switching one does not
// change the other. The two override amounts have no effect until r_swrk_override_enable is on,
// and they accept negative values down to -1.
const gfx_dvar_row_t kSceneOptions[] = {
    BOOL_ROW("r_open_automate", 0, 0, "Report frames to the benchmark harness"),
    BOOL_ROW("r_gfxopt_dynamic_foliage", 1, A, "Foliage moves in the wind"),
    BOOL_ROW("r_gfxopt_water_simulation", 1, A, "Simulate the water surfaces"),
    BOOL_ROW("r_warm_dpvs", 0, 0, "Treat every cell as visible for one frame, so that every shader is warmed"),
    BOOL_ROW("r_warm_bsp", 0, 0, "Draw every world surface, so that every shader is warmed"),
    BOOL_ROW("r_warm_static", 0, 0, "Draw every static model, so that every shader is warmed"),
    BOOL_ROW("r_warm_dobj", 0, 0, "Draw every animated model at its highest level of detail"),
    BOOL_ROW("r_grassBurn", 0, C, "Grass burns"),
    BOOL_ROW("r_grassEnable", 1, A, "Draw grass"),
    BOOL_ROW("r_swrk_override_enable", 0, C, "Use the charred and wetness settings below for every surface"),
    FLOAT_ROW("r_swrk_override_characterCharredAmount", 0, -1, 1, C, "Charred amount of every surface"),
    FLOAT_ROW("r_swrk_override_wetness", 0, -1, 1, C, "Wetness of every surface"),
};
// r_ignore spans the 32-bit integers except the lowest one: the literal 2147483648 does not fit an
// int, so the range stops at -2147483647 and is symmetric. r_showFbColorDebug is spelled out
// because no macro covers enumerations; it leaves both limits at 0 and supplies its names instead.
const gfx_dvar_row_t kDebugging[] = {
    INT_ROW("r_ignore", 0, -2147483647, 2147483647, C, "A free setting for testing"),
    BOOL_ROW("r_lightConflicts", 0, C, "Show surfaces whose lights conflict"),
    BOOL_ROW("r_showPenetration", 0, C, "Show bullet penetration"),
    INT_ROW("r_debugLineWidth", 1, 1, 10, A, "Width of debug lines"),
    INT_ROW("r_vc_makelog", 0, 0, 2, L,
            "Enable logging of light grid points for the vis cache.  1 starts from scratch, 2 appends."),
    INT_ROW("r_vc_showlog", 0, 0, 1024, 0, "Show this many rows of light grid points for the vis cache"),
    BOOL_ROW("r_showLightGrid", 0, C, "Show the light grid points that light the models"),
    BOOL_ROW("r_showMissingLightGrid", 0, C, "Show models that the light grid does not reach"),
    BOOL_ROW("r_showSunDirectionDebug", 0, C, "Show the sun direction"),
    {"r_showFbColorDebug", GFX_DVAR_ENUM, 0, 0, 0, kRShowFbColorDebugNames, C,
     "Show front buffer color debugging information"},
    BOOL_ROW("r_showFloatZDebug", 0, C, "Show float z buffer used to eliminate hard edges on particles near geometry"),
    BOOL_ROW("r_debugShowPrimaryLights", 0, C, "Show the primary lights"),
    BOOL_ROW("r_debugShowDynamicLights", 0, C, "Show the dynamic lights"),
    BOOL_ROW("r_debugShowCoronas", 0, C, "Show the coronas"),
    BOOL_ROW("r_drawDebugFogParams", 0, C, "Show the fog settings"),
};
#undef BOOL_ROW
#undef INT_ROW
#undef FLOAT_ROW

// Settings with several components. The number after the name is the component count, with 0
// meaning a colour; R_RegisterDvarVectorRow branches on it. The value array has four slots
// whatever the count, and the slots past the count are filled with 0 and not read. A tint of 1 in
// each channel changes nothing, and the upper limit of 2 allows a channel to be doubled.
const gfx_dvar_vector_row_t kVectors[] = {
    {"r_clearColor2", 0, {1, 0.5f, 0, 1}, 0, 1, 0, "Second colour of a blinking clear"},
    {"sm_sunShadowCenter",
     3,
     {0, 0, 0, 0},
     -FLT_MAX,
     FLT_MAX,
     C,
     "Centre of the sun shadow; (0, 0, 0) follows the view"},
    {"r_filmTweakDarkTint", 3, {1, 1, 1, 0}, 0, 2, C, "Film tint of the dark colours (tweak)"},
    {"r_filmTweakLightTint", 3, {1, 1, 1, 0}, 0, 2, C, "Film tint of the light colours (tweak)"},
    {"r_motionblur_blurOrigin", 2, {0.5f, 0.5f, 0, 0}, 0, 1, 0, "Screen point the radial motion blur spreads from"},
    {"r_flameFX_distortionScaleFactor", 2, {1, 1, 0, 0}, 0, 16, C, "Scale of the flame overlay's distortion"},
    {"r_flameFX_darkTint", 3, {1, 1, 1, 0}, 0, 2, C, "Flame overlay tint of the dark colours"},
    {"r_flameFX_lightTint", 3, {1, 1, 1, 0}, 0, 2, C, "Flame overlay tint of the light colours"},
    {"r_waterSheetingFX_distortionScaleFactor", 2, {1, 1, 0, 0}, 0, 16, C, "Scale of the water sheeting distortion"},
    {"r_waterSheetingFX_radius", 3, {0.5f, 0.5f, 0.5f, 0}, 0, 1, C, "Radii of the water sheeting"},
    {"r_waterSheetingFX_darkTint", 3, {1, 1, 1, 0}, 0, 2, C, "Water sheeting tint of the dark colours"},
    {"r_waterSheetingFX_lightTint", 3, {1, 1, 1, 0}, 0, 2, C, "Water sheeting tint of the light colours"},
    {"r_reviveFX_darkTintEdge", 3, {1, 1, 1, 0}, 0, 2, C, "Revive effect tint of the dark colours at the edge"},
    {"r_reviveFX_lightTintEdge", 3, {1, 1, 1, 0}, 0, 2, C, "Revive effect tint of the light colours at the edge"},
    {"r_reviveFX_darkTintCenter", 3, {1, 1, 1, 0}, 0, 2, C, "Revive effect tint of the dark colours at the centre"},
    {"r_reviveFX_lightTintCenter", 3, {1, 1, 1, 0}, 0, 2, C, "Revive effect tint of the light colours at the centre"},
};

// Taking the array by reference lets the compiler deduce N, so the loop covers exactly the rows in
// the table and no count has to be kept by hand. A pointer to the first row would not compile
// here.
template <size_t N>
void RegisterRows(const gfx_dvar_row_t (&rows)[N]) {
  // Rows are registered in the order they are written, one dvar each.
  for (const gfx_dvar_row_t &row : rows) R_RegisterDvarRow(row);
}
}  // namespace

// Registers one vector or colour dvar, choosing the call by the component count. It lies outside
// the unnamed namespace, so it has external linkage and other source files can use it for rows of
// their own. The limits are passed on only for two and three components; for four components and
// for colours min and max go unused, so changing them in such a row, r_clearColor2 for instance,
// has no effect.
void R_RegisterDvarVectorRow(const gfx_dvar_vector_row_t &row) {
  const float *v = row.value;
  // The count must agree with the meaning of the value array: with 2, a row such as
  // r_motionblur_blurOrigin passes on 0.5 and 0.5 and drops the two trailing zeros.
  switch (row.components) {
    case 2:
      Dvar_RegisterVec2(row.name, v[0], v[1], row.min, row.max, row.flags, row.description);
      break;
    case 3:
      Dvar_RegisterVec3(row.name, v[0], v[1], v[2], row.min, row.max, row.flags, row.description);
      break;
    case 4:
      Dvar_RegisterVec4(row.name, v[0], v[1], v[2], v[3], row.flags, row.description);
      break;
    // Colours have a count of 0 and arrive here, but so does any count other than 2, 3 or 4. A row
    // mistyped as 1 or 5 is therefore registered as a colour without a message.
    default:
      Dvar_RegisterColor(row.name, v[0], v[1], v[2], v[3], row.flags, row.description);
      break;
  }
}

// Registers the tables in a fixed sequence, with the light tweaks placed between lighting and
// visibility and the vectors last. The final step needs r_outdoorFeather to exist already, which
// the kLighting call ensures, so it cannot move ahead of that call. Calling this function again
// sets that dvar's modified flag again, even if its value has not changed.
void R_RegisterReaderDvars() {
  RegisterRows(kThreadsAndCaches);
  RegisterRows(kDetail);
  RegisterRows(kLodAndCulling);
  RegisterRows(kLighting);
  // The seven light tweaks, sm_enable and sm_sunSampleSizeNear.
  R_RegisterLightTweakDvars();
  // A new table needs a call in this sequence and also a term in R_ReaderDvarCount; nothing checks
  // that the two agree.
  RegisterRows(kVisibility);
  RegisterRows(kShadowCookies);
  RegisterRows(kShadowMaps);
  RegisterRows(kPostEffects);
  RegisterRows(kSceneOptions);
  RegisterRows(kDebugging);
  // Vector rows have their own struct and so cannot go through RegisterRows.
  for (const gfx_dvar_vector_row_t &row : kVectors) R_RegisterDvarVectorRow(row);
  // Registered with its modified flag set, so that the first frame hands its value to the shaders.
  Dvar_FindVar("r_outdoorFeather")->modified = true;
}

// Works out how many dvars R_RegisterReaderDvars accounts for from the table sizes, without asking
// the dvar system, so the result is the same before and after registration. Rows added to an
// existing table are counted automatically; the first three tables, for example, give 2 + 1 + 16 =
// 19.
int R_ReaderDvarCount() {
  // The sizes are added as size_t and cast once. The 8 added afterwards is typed by hand, seven
  // light tweaks plus sm_sunSampleSizeNear, because those dvars are registered elsewhere and have
  // no array here to measure. sm_enable comes from the same call but is not part of the 8. Adding
  // or removing a light tweak means editing this number.
  return static_cast<int>(std::size(kThreadsAndCaches) + std::size(kDetail) + std::size(kLodAndCulling) +
                          std::size(kLighting) + std::size(kVisibility) + std::size(kShadowCookies) +
                          std::size(kShadowMaps) + std::size(kPostEffects) + std::size(kSceneOptions) +
                          std::size(kDebugging) + std::size(kVectors)) +
         8;  // the light tweaks and sm_sunSampleSizeNear
}
