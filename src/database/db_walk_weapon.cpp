// Walker of weapon definitions and their flame tables: one straight pass over a table of rows,
// each naming where the member sits in the stream image and in the native record.
#include <cstddef>

#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
enum weapon_member_kind_t {
  W_STRING,
  W_MODEL,
  W_FX,
  W_MATERIAL,
  W_SOUND,
  W_SCRIPT,
  W_BOUNCE,
  W_KNOTS_AI,
  W_KNOTS_PLAYER,
  W_FLAME
};

struct weapon_row_t {
  int imageOffset;
  int count;  // consecutive members (4 bytes each, script strings 2)
  weapon_member_kind_t kind;
  size_t nativeOffset;
};

#define W(image, count, kind, member) \
  { image, count, kind, offsetof(weapon_def_t, member) }
const weapon_row_t g_weaponRows[] = {
    W(0, 1, W_STRING, name),
    W(4, 1, W_STRING, displayName),
    W(8, 1, W_STRING, AIOverlayDescription),
    W(12, 16, W_MODEL, gunModel),
    W(76, 1, W_MODEL, handModel),
    W(80, 35, W_STRING, animNames),
    W(220, 1, W_STRING, modeName),
    W(224, 8, W_SCRIPT, hideTags),
    W(240, 20, W_SCRIPT, notetrackSoundMapKeys),
    W(280, 20, W_SCRIPT, notetrackSoundMapValues),
    W(380, 1, W_FX, viewFlashEffect),
    W(384, 1, W_FX, worldFlashEffect),
    W(388, 59, W_SOUND, sounds),
    W(624, 1, W_BOUNCE, bounceSound),
    W(628, 1, W_STRING, standMountedWeapdef),
    W(632, 1, W_STRING, crouchMountedWeapdef),
    W(636, 1, W_STRING, proneMountedWeapdef),
    W(652, 1, W_FX, viewShellEjectEffect),
    W(656, 1, W_FX, worldShellEjectEffect),
    W(660, 1, W_FX, viewLastShotEjectEffect),
    W(664, 1, W_FX, worldLastShotEjectEffect),
    W(668, 1, W_MATERIAL, reticleCenter),
    W(672, 1, W_MATERIAL, reticleSide),
    W(900, 16, W_MODEL, worldModel),
    W(964, 1, W_MODEL, worldClipModel),
    W(968, 1, W_MODEL, rocketModel),
    W(972, 1, W_MODEL, knifeModel),
    W(976, 1, W_MODEL, worldKnifeModel),
    W(980, 1, W_MODEL, mountedModel),
    W(984, 1, W_MATERIAL, hudIcon),
    W(992, 1, W_MATERIAL, ammoCounterIcon),
    W(1008, 1, W_STRING, ammoName),
    W(1016, 1, W_STRING, clipName),
    W(1040, 1, W_STRING, sharedAmmoCapName),
    W(1308, 1, W_MATERIAL, adsOverlayShader),
    W(1312, 1, W_MATERIAL, adsOverlayShaderLowRes),
    W(1552, 1, W_MATERIAL, killIcon),
    W(1564, 1, W_MATERIAL, dpadIcon),
    W(1592, 1, W_STRING, altWeapon),
    W(1664, 1, W_MODEL, projectileModel),
    W(1672, 1, W_FX, projExplosionEffect),
    W(1680, 1, W_FX, projDudEffect),
    W(1684, 1, W_SOUND, projExplosionSound),
    W(1688, 1, W_SOUND, projDudSound),
    W(1692, 1, W_SOUND, mortarShellSound),
    W(1696, 1, W_SOUND, tankShellSound),
    W(1980, 1, W_FX, projTrailEffect),
    W(2008, 1, W_FX, projIgnitionEffect),
    W(2012, 1, W_SOUND, projIgnitionSound),
    W(2176, 1, W_STRING, aiVsAiAccuracyGraph),
    W(2184, 1, W_KNOTS_AI, aiVsAiAccuracyKnots),
    W(2192, 1, W_KNOTS_AI, aiVsAiAccuracyKnotsB),
    W(2180, 1, W_STRING, aiVsPlayerAccuracyGraph),
    W(2188, 1, W_KNOTS_PLAYER, aiVsPlayerAccuracyKnots),
    W(2196, 1, W_KNOTS_PLAYER, aiVsPlayerAccuracyKnotsB),
    W(2288, 1, W_STRING, useHintString),
    W(2292, 1, W_STRING, dropHintString),
    W(2312, 1, W_STRING, script),
    W(2428, 1, W_STRING, fireRumble),
    W(2432, 1, W_STRING, meleeImpactRumble),
    W(2452, 1, W_STRING, flameTableFirstPerson),
    W(2456, 1, W_STRING, flameTableThirdPerson),
    W(2460, 1, W_FLAME, flameTableFirstPersonDef),
    W(2464, 1, W_FLAME, flameTableThirdPersonDef),
    W(2468, 1, W_FX, tagFx_preparationEffect),
    W(2472, 1, W_FX, tagFlash_preparationEffect),
};
#undef W

flame_table_t *Load_FlameTable(uint32_t code) {
  return LoadSharedStruct<flame_table_t>(
      code, 4, 1, 476, TAG_FLAME_TABLE, "flame table", [](flame_table_t &table, const uint8_t *image) {
        memcpy(table.raw, image, sizeof(table.raw));
        table.name = LoadString(U32(image, 424));
        material_t **materials[] = {&table.fire,       &table.smoke,       &table.heat,        &table.drips,
                                    &table.streamFuel, &table.streamFuel2, &table.streamFlame, &table.streamFlame2};
        for (int i = 0; i < 8; ++i) *materials[i] = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 428 + 4 * i)).material;
        snd_alias_list_t **sounds[] = {&table.flameOffLoopSound, &table.flameIgniteSound, &table.flameOnLoopSound,
                                       &table.flameCooldownSound};
        for (int i = 0; i < 4; ++i) *sounds[i] = LoadAssetByStub(ASSET_TYPE_SOUND, U32(image, 460 + 4 * i)).sound;
      });
}
}  // namespace

weapon_def_t Load_WeaponDef(const uint8_t *image) {
  weapon_def_t weapon{};
  memcpy(weapon.raw, image, sizeof(weapon.raw));
  weapon.aiVsAiAccuracyKnotCount = I32(image, 2200);
  weapon.aiVsPlayerAccuracyKnotCount = I32(image, 2204);
  if (weapon.aiVsAiAccuracyKnotCount < 0 || weapon.aiVsPlayerAccuracyKnotCount < 0)
    DB_CorruptFile("weapon accuracy knots");
  uint8_t *native = reinterpret_cast<uint8_t *>(&weapon);
  for (const weapon_row_t &row : g_weaponRows) {
    for (int i = 0; i < row.count; ++i) {
      if (row.kind == W_SCRIPT) {
        // Remapped in place, every entry, zero or not.
        const uint16_t id = ScriptString(U16(image, row.imageOffset + 2 * i));
        memcpy(native + row.nativeOffset + 2 * i, &id, 2);
        continue;
      }
      const uint32_t code = U32(image, row.imageOffset + 4 * i);
      void *slot = native + row.nativeOffset + sizeof(void *) * i;
      void *value = nullptr;
      switch (row.kind) {
        case W_STRING:
          value = const_cast<char *>(LoadString(code));
          break;
        case W_MODEL:
          value = LoadAssetRef(ASSET_TYPE_XMODEL, code).data;
          break;
        case W_FX:
          value = LoadAssetRef(ASSET_TYPE_FX, code).data;
          break;
        case W_MATERIAL:
          value = LoadAssetRef(ASSET_TYPE_MATERIAL, code).data;
          break;
        case W_SOUND:
          value = LoadAssetByStub(ASSET_TYPE_SOUND, code).data;
          break;
        case W_BOUNCE:
          value = LoadSharedStruct<snd_alias_list_t *>(
              code, 4, WEAPON_BOUNCE_SOUND_COUNT, 4, TAG_BOUNCE_SOUNDS, "bounce sounds",
              [](snd_alias_list_t *&sound, const uint8_t *stubCode) {
                sound = LoadAssetByStub(ASSET_TYPE_SOUND, U32(stubCode, 0)).sound;
              });
          break;
        case W_KNOTS_AI:
          value = LoadShared(code, 4, static_cast<uint32_t>(weapon.aiVsAiAccuracyKnotCount), 8, "accuracy knots");
          break;
        case W_KNOTS_PLAYER:
          value = LoadShared(code, 4, static_cast<uint32_t>(weapon.aiVsPlayerAccuracyKnotCount), 8, "accuracy knots");
          break;
        case W_FLAME:
          value = Load_FlameTable(code);
          break;
        case W_SCRIPT:
          break;
      }
      memcpy(slot, &value, sizeof(void *));
    }
  }
  return weapon;
}

void Mark_WeaponDef(const weapon_def_t *weapon) {
  const uint8_t *native = reinterpret_cast<const uint8_t *>(weapon);
  for (const weapon_row_t &row : g_weaponRows) {
    for (int i = 0; i < row.count; ++i) {
      if (row.kind == W_SCRIPT) {
        uint16_t id;
        memcpy(&id, native + row.nativeOffset + 2 * i, 2);
        MarkScriptString(id);
        continue;
      }
      void *value;
      memcpy(&value, native + row.nativeOffset + sizeof(void *) * i, sizeof(void *));
      if (!value) continue;
      switch (row.kind) {
        case W_MODEL:
          MarkHeader(ASSET_TYPE_XMODEL, value);
          break;
        case W_FX:
          MarkHeader(ASSET_TYPE_FX, value);
          break;
        case W_MATERIAL:
          MarkHeader(ASSET_TYPE_MATERIAL, value);
          break;
        case W_SOUND:
          MarkHeader(ASSET_TYPE_SOUND, value);
          break;
        case W_BOUNCE:
          for (int s = 0; s < WEAPON_BOUNCE_SOUND_COUNT; ++s)
            MarkHeader(ASSET_TYPE_SOUND, static_cast<snd_alias_list_t **>(value)[s]);
          break;
        case W_FLAME: {
          const flame_table_t *table = static_cast<const flame_table_t *>(value);
          for (material_t *m : {table->fire, table->smoke, table->heat, table->drips, table->streamFuel,
                                table->streamFuel2, table->streamFlame, table->streamFlame2})
            MarkHeader(ASSET_TYPE_MATERIAL, m);
          for (snd_alias_list_t *s :
               {table->flameOffLoopSound, table->flameIgniteSound, table->flameOnLoopSound, table->flameCooldownSound})
            MarkHeader(ASSET_TYPE_SOUND, s);
          break;
        }
        default:
          break;
      }
    }
  }
}
