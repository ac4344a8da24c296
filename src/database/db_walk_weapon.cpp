// Walker of weapon definitions and their flame tables: straight passes over the generated rows,
// each naming where a run of members sits in the stream image and in the native record.
#include <cstddef>

#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Copies a plain slot or resolves another; knots take their count from the native record, whose
// counts the plain pass has already filled.
void LoadSlot(const weapon_image_row_t &row, int i, const uint8_t *image, uint8_t *native, const weapon_def_t *weapon);
// One row covers count neighbouring slots of one kind; LoadSlot works out the step for each side.
void LoadRow(const weapon_image_row_t &row, const uint8_t *image, uint8_t *native, const weapon_def_t *weapon) {
  for (int i = 0; i < row.count; ++i) LoadSlot(row, i, image, native, weapon);
}

flame_table_t *Load_FlameTable(uint32_t code) {
  return LoadSharedStruct<flame_table_t>(code, 4, 1, 476, TAG_FLAME_TABLE, "flame table",
                                         [](flame_table_t &table, const uint8_t *image) {
                                           uint8_t *native = reinterpret_cast<uint8_t *>(&table);
                                           // The null weapon is allowed only as long as no flame
                                           // row is of kind WEAPON_IMAGE_KNOTS, the one case that
                                           // reads through it.
                                           for (const weapon_image_row_t &row : g_flameImageRows)
                                             LoadRow(row, image, native, nullptr);
                                         });
}
}  // namespace

namespace {
void LoadSlot(const weapon_image_row_t &row, int i, const uint8_t *image, uint8_t *native, const weapon_def_t *weapon) {
  if (row.kind == WEAPON_IMAGE_PLAIN) {
    // Plain slots are 4 bytes wide on both sides, so image and native use the same step.
    memcpy(native + row.nativeOffset + 4 * i, image + row.imageOffset + 4 * i, 4);
    return;
  }
  if (row.kind == WEAPON_IMAGE_SCRIPT) {
    // Remapped in place, every entry, zero or not.
    const uint16_t id = ScriptString(U16(image, row.imageOffset + 2 * i));
    memcpy(native + row.nativeOffset + 2 * i, &id, 2);
    return;
  }
  // A reference takes 4 bytes in the image but a whole pointer in the record. With 8-byte
  // pointers, slot 2 is read at imageOffset + 8 and written at nativeOffset + 16.
  const uint32_t code = U32(image, row.imageOffset + 4 * i);
  void *slot = native + row.nativeOffset + sizeof(void *) * i;
  void *value = nullptr;
  switch (row.kind) {
    case WEAPON_IMAGE_TEXT:
      value = const_cast<char *>(LoadString(code));
      break;
    case WEAPON_IMAGE_MODEL:
      value = LoadAssetRef(ASSET_TYPE_XMODEL, code).data;
      break;
    case WEAPON_IMAGE_FX:
      value = LoadAssetRef(ASSET_TYPE_FX, code).data;
      break;
    case WEAPON_IMAGE_MATERIAL:
      value = LoadAssetRef(ASSET_TYPE_MATERIAL, code).data;
      break;
    case WEAPON_IMAGE_SOUND:
      // Sounds are reached through a name stub, unlike the models, effects and materials above.
      value = LoadAssetByStub(ASSET_TYPE_SOUND, code).data;
      break;
    case WEAPON_IMAGE_BOUNCE:
      // Two levels: the code leads to a shared array of WEAPON_BOUNCE_SOUND_COUNT words, and each
      // word is a stub code of its own. The slot receives the array of resolved pointers.
      value =
          LoadSharedStruct<snd_alias_list_t *>(code, 4, WEAPON_BOUNCE_SOUND_COUNT, 4, TAG_BOUNCE_SOUNDS,
                                               "bounce sounds", [](snd_alias_list_t *&sound, const uint8_t *stubCode) {
                                                 sound = LoadAssetByStub(ASSET_TYPE_SOUND, U32(stubCode, 0)).sound;
                                               });
      break;
    case WEAPON_IMAGE_KNOTS:
      // Slot i uses knot count i, so the plain pass must have run before. A knot is 8 bytes: 5
      // knots take 40. The cast relies on Load_WeaponDef having refused negative counts.
      value = LoadShared(code, 4, static_cast<uint32_t>(weapon->accuracyGraphKnotCount[i]), 8, "accuracy knots");
      break;
    case WEAPON_IMAGE_FLAME:
      value = Load_FlameTable(code);
      break;
    // Both kinds have returned above; they are listed so that the switch names every kind.
    case WEAPON_IMAGE_PLAIN:
    case WEAPON_IMAGE_SCRIPT:
      break;
  }
  // Written for null values too, so the slot always ends up holding a pointer.
  memcpy(slot, &value, sizeof(void *));
}
}  // namespace

// Works in two passes over the same table. Plain rows take nothing from the stream and go first,
// because the knot arrays loaded in the second pass need their counts. The second pass must follow
// the stream's order exactly.
weapon_def_t Load_WeaponDef(const uint8_t *image) {
  weapon_def_t weapon{};
  uint8_t *native = reinterpret_cast<uint8_t *>(&weapon);
  for (const weapon_image_row_t &row : g_weaponImageRows)
    if (row.kind == WEAPON_IMAGE_PLAIN) LoadRow(row, image, native, &weapon);
  // Checked between the passes, before either count is cast to unsigned as an array length.
  if (weapon.accuracyGraphKnotCount[0] < 0 || weapon.accuracyGraphKnotCount[1] < 0)
    DB_CorruptFile("weapon accuracy knots");
  // The stream holds each accuracy graph's name before its two knot arrays: ai-vs-ai, then
  // ai-vs-player; every other member comes in image order.
  const weapon_image_row_t *aiGraph = nullptr, *playerGraph = nullptr, *knots = nullptr, *originalKnots = nullptr;
  // Finds the four rows by the native member they fill, not by their place in the table. All four
  // must be present, since the graph loop below dereferences them.
  for (const weapon_image_row_t &row : g_weaponImageRows) {
    if (row.nativeOffset == offsetof(weapon_def_t, aiVsAiAccuracyGraph)) aiGraph = &row;
    if (row.nativeOffset == offsetof(weapon_def_t, aiVsPlayerAccuracyGraph)) playerGraph = &row;
    if (row.nativeOffset == offsetof(weapon_def_t, accuracyGraphKnots)) knots = &row;
    if (row.nativeOffset == offsetof(weapon_def_t, originalAccuracyGraphKnots)) originalKnots = &row;
  }
  for (const weapon_image_row_t &row : g_weaponImageRows) {
    // The player graph and both knot rows are left out here because they are loaded together when
    // the loop reaches aiGraph. Loading them at their own place as well would read the stream
    // twice.
    if (row.kind == WEAPON_IMAGE_PLAIN || &row == playerGraph || &row == knots || &row == originalKnots) continue;
    if (&row != aiGraph) {
      LoadRow(row, image, native, &weapon);
      continue;
    }
    // Reads, in this order: ai-vs-ai name, knots[0], original knots[0], ai-vs-player name,
    // knots[1], original knots[1]. Knot rows are indexed by graph, while each name row has a
    // single slot 0.
    for (int graph = 0; graph < 2; ++graph) {
      LoadSlot(graph ? *playerGraph : *aiGraph, 0, image, native, &weapon);
      LoadSlot(*knots, graph, image, native, &weapon);
      LoadSlot(*originalKnots, graph, image, native, &weapon);
    }
  }
  return weapon;
}

// Walks the table that Load_WeaponDef used, but reads the native record, so steps are
// pointer-sized for references and 2 bytes for script strings.
void Mark_WeaponDef(const weapon_def_t *weapon) {
  const uint8_t *native = reinterpret_cast<const uint8_t *>(weapon);
  for (const weapon_image_row_t &row : g_weaponImageRows) {
    if (row.kind == WEAPON_IMAGE_PLAIN) continue;
    for (int i = 0; i < row.count; ++i) {
      if (row.kind == WEAPON_IMAGE_SCRIPT) {
        uint16_t id;
        memcpy(&id, native + row.nativeOffset + 2 * i, 2);
        // The id was converted while loading and is passed on as stored.
        MarkScriptString(id);
        continue;
      }
      void *value;
      memcpy(&value, native + row.nativeOffset + sizeof(void *) * i, sizeof(void *));
      if (!value) continue;
      switch (row.kind) {
        case WEAPON_IMAGE_MODEL:
          MarkHeader(ASSET_TYPE_XMODEL, value);
          break;
        case WEAPON_IMAGE_FX:
          MarkHeader(ASSET_TYPE_FX, value);
          break;
        case WEAPON_IMAGE_MATERIAL:
          MarkHeader(ASSET_TYPE_MATERIAL, value);
          break;
        case WEAPON_IMAGE_SOUND:
          MarkHeader(ASSET_TYPE_SOUND, value);
          break;
        case WEAPON_IMAGE_BOUNCE:
          for (int s = 0; s < WEAPON_BOUNCE_SOUND_COUNT; ++s)
            MarkHeader(ASSET_TYPE_SOUND, static_cast<snd_alias_list_t **>(value)[s]);
          break;
        // These members are spelled out and not taken from g_flameImageRows, so a new material or
        // sound in the flame table has to be added here as well.
        case WEAPON_IMAGE_FLAME: {
          const flame_table_t *table = static_cast<const flame_table_t *>(value);
          for (material_t *m : {table->fire, table->smoke, table->heat, table->drips, table->streamFuel,
                                table->streamFuel2, table->streamFlame, table->streamFlame2})
            MarkHeader(ASSET_TYPE_MATERIAL, m);
          for (snd_alias_list_t *s :
               {table->flameOffLoopSound, table->flameIgniteSound, table->flameOnLoopSound, table->flameCooldownSound})
            MarkHeader(ASSET_TYPE_SOUND, s);
          break;
        }
        // Text and knots are plain data without an asset header, so there is nothing to mark.
        default:
          break;
      }
    }
  }
}
