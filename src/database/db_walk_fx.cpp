// Walkers of effects and impact-effect tables. Effects name other effects by name only, so an
// effect never embeds another effect's record.
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Resolves one 32-bit code into the union member its element type selects: a model, an effect
// name, a sound string or, for types not listed, a material. The union starts zeroed, so the two
// light types leave it null whatever the code holds.
fx_elem_visual_t Load_Visual(uint8_t elemType, uint32_t code) {
  fx_elem_visual_t visual{};
  switch (elemType) {
    case FX_ELEM_TYPE_MODEL:
      visual.model = LoadAssetRef(ASSET_TYPE_XMODEL, code).model;
      break;
    case FX_ELEM_TYPE_RUNNER:
      visual.effectDef = LoadAssetByName(ASSET_TYPE_FX, code).fx;
      break;
    case FX_ELEM_TYPE_SOUND:
      visual.soundName = LoadString(code);
      break;
    case FX_ELEM_TYPE_OMNI_LIGHT:
    case FX_ELEM_TYPE_SPOT_LIGHT:
      break;
    default:
      visual.material = LoadAssetRef(ASSET_TYPE_MATERIAL, code).material;
      break;
  }
  return visual;
}

// Fills one element from its 256-byte image. elemType and visualCount must be set before the
// visuals are read, because together they decide what the code at offset 192 means.
void Load_ElemDef(fx_elem_def_t &elem, const uint8_t *image) {
  memcpy(elem.raw, image, sizeof(elem.raw));
  elem.elemType = image[180];
  elem.visualCount = image[181];
  elem.velSampleCount = image[182];
  elem.angleSampleCount = image[183];
  // The stored counts are one less than the samples present: a count of 0 still reads one 96-byte
  // sample, and 255 reads 256.
  elem.velSamples = LoadInline(U32(image, 184), 4, elem.velSampleCount + 1u, 96, "velocity samples");
  elem.angleSamples = LoadInline(U32(image, 188), 4, elem.angleSampleCount + 1u, 48, "angle samples");
  const uint32_t visuals = U32(image, 192);
  // A decal has a table of material pairs even when it has one visual, so this test comes before
  // the count. Otherwise a count of 0 or 1 keeps the visual's code in the field itself, and 2 or
  // more makes the field lead to a table of 4-byte codes. Mark_Fx repeats these tests in the same
  // order to read the right union member.
  if (elem.elemType == FX_ELEM_TYPE_DECAL) {
    elem.visuals.markArray = LoadInlineStruct<fx_elem_mark_visual_t>(
        visuals, 4, elem.visualCount, 8, "mark visuals", [](fx_elem_mark_visual_t &mark, const uint8_t *markImage) {
          mark.materials[0] = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(markImage, 0)).material;
          mark.materials[1] = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(markImage, 4)).material;
        });
  } else if (elem.visualCount <= 1) {
    elem.visuals.instance = Load_Visual(elem.elemType, visuals);
  } else {
    const uint8_t type = elem.elemType;
    elem.visuals.array = LoadInlineStruct<fx_elem_visual_t>(
        visuals, 4, elem.visualCount, 4, "visuals", [type](fx_elem_visual_t &visual, const uint8_t *visualImage) {
          visual = Load_Visual(type, U32(visualImage, 0));
        });
  }
  elem.effectOnImpact = LoadAssetByName(ASSET_TYPE_FX, U32(image, 220)).fx;
  elem.effectOnDeath = LoadAssetByName(ASSET_TYPE_FX, U32(image, 224)).fx;
  elem.effectEmitted = LoadAssetByName(ASSET_TYPE_FX, U32(image, 228)).fx;
  elem.trailDef = LoadInlineStruct<fx_trail_def_t>(
      U32(image, 248), 4, 1, 28, "trail", [](fx_trail_def_t &trail, const uint8_t *trailImage) {
        memcpy(trail.raw, trailImage, sizeof(trail.raw));
        trail.vertCount = U32(trailImage, 12);
        trail.indCount = U32(trailImage, 20);
        // Vertices are read before indices; inline data follows that order in the stream.
        trail.verts = LoadInline(U32(trailImage, 16), 4, trail.vertCount, 20, "trail vertices");
        trail.inds =
            reinterpret_cast<const uint16_t *>(LoadInline(U32(trailImage, 24), 2, trail.indCount, 2, "trail indices"));
      });
}

// Reads the pointer through the union's untyped member and lets the element type say which kind of
// asset it is. The type must be the one Load_Visual was given, or a string could be marked as a
// material.
void MarkVisual(uint8_t elemType, const fx_elem_visual_t &visual) {
  xasset_header_t header{};
  header.data = const_cast<void *>(visual.anonymous);
  switch (elemType) {
    case FX_ELEM_TYPE_MODEL:
      MarkAsset(ASSET_TYPE_XMODEL, header);
      break;
    case FX_ELEM_TYPE_OMNI_LIGHT:
    case FX_ELEM_TYPE_SPOT_LIGHT:
    case FX_ELEM_TYPE_SOUND:
    case FX_ELEM_TYPE_RUNNER:
      break;  // effects reached by name are not marked from here
    default:
      MarkAsset(ASSET_TYPE_MATERIAL, header);
      break;
  }
}
}  // namespace

fx_t Load_Fx(const uint8_t *image) {
  fx_t fx{};
  memcpy(fx.raw, image, sizeof(fx.raw));
  fx.name = LoadString(U32(image, 0));
  fx.loopingElemCount = I32(image, 16);
  fx.oneShotElemCount = I32(image, 20);
  fx.emittedElemCount = I32(image, 24);
  if (fx.loopingElemCount < 0 || fx.oneShotElemCount < 0 || fx.emittedElemCount < 0)
    DB_CorruptFile("effect element counts");
  // Summed in 64 bits: three counts of 2147483647 give 6442450941, which would wrap in 32 bits and
  // pass for a smaller array.
  const uint64_t count = static_cast<uint64_t>(fx.loopingElemCount) + static_cast<uint64_t>(fx.oneShotElemCount) +
                         static_cast<uint64_t>(fx.emittedElemCount);
  fx.elemDefs = LoadInlineStruct<fx_elem_def_t>(U32(image, 32), 4, count, 256, "effect elements", Load_ElemDef);
  return fx;
}

// The number of rows is a constant, not a field of the image. Effects here are loaded by reference
// and not by name, which is why Mark_ImpactFx marks them while MarkVisual skips those of runner
// elements.
impact_fx_t Load_ImpactFx(const uint8_t *image) {
  impact_fx_t impact{};
  impact.name = LoadString(U32(image, 0));
  impact.table = LoadInlineStruct<impact_fx_entry_t>(U32(image, 4), 4, IMPACT_FX_ENTRY_COUNT, 140, "impact effects",
                                                     [](impact_fx_entry_t &entry, const uint8_t *entryImage) {
                                                       for (int i = 0; i < IMPACT_FX_EFFECT_COUNT; ++i)
                                                         entry.effects[i] =
                                                             LoadAssetRef(ASSET_TYPE_FX, U32(entryImage, i * 4)).fx;
                                                     });
  return impact;
}

void Mark_Fx(const fx_t *fx) {
  if (!fx->elemDefs) return;
  const int count = fx->loopingElemCount + fx->oneShotElemCount + fx->emittedElemCount;
  for (int i = 0; i < count; ++i) {
    const fx_elem_def_t &elem = fx->elemDefs[i];
    if (elem.elemType == FX_ELEM_TYPE_DECAL) {
      if (!elem.visuals.markArray) continue;
      for (int v = 0; v < elem.visualCount; ++v)
        for (material_t *material : elem.visuals.markArray[v].materials) MarkHeader(ASSET_TYPE_MATERIAL, material);
    } else if (elem.visualCount <= 1) {
      // A count of 0 lands here too, since Load_ElemDef filled the instance for it as well.
      MarkVisual(elem.elemType, elem.visuals.instance);
    } else if (elem.visuals.array) {
      for (int v = 0; v < elem.visualCount; ++v) MarkVisual(elem.elemType, elem.visuals.array[v]);
    }
  }
}

void Mark_ImpactFx(const impact_fx_t *impact) {
  if (!impact->table) return;
  for (int e = 0; e < IMPACT_FX_ENTRY_COUNT; ++e)
    for (fx_t *fx : impact->table[e].effects) MarkHeader(ASSET_TYPE_FX, fx);
}
