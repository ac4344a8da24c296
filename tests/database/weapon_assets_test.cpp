// Weapon definitions and flame tables.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_weapon.h"

using namespace zonewriter;

namespace {
// Writes weapons, with the flame tables, sounds, models and materials they refer to, and checks
// that each value reaches the right member after loading. The descs address members by byte offset
// in the 2476-byte weapon image, while the checks use the member names, so every test depends on
// the two agreeing. One test follows references and marking, one covers knot arrays of length
// zero, and one compares plain members with their offsets.
constexpr int kSound = 9, kWeapon = 24;
// A stub refers to a sound by name. Sharing one stub object gives an offset code to the first use,
// while two stubs with equal text are written separately and still resolve to the same sound.
std::shared_ptr<std::string> Stub(const std::string &name) { return std::make_shared<std::string>(name); }

// Adds a sound list without aliases, just enough for a stub of that name to resolve to a real
// asset.
void AddSound(ZoneWriter &w, const std::string &name) {
  auto list = std::make_shared<SoundDesc>(SoundDesc{name, nullptr});
  w.AddAsset(kSound, [list](StreamWriter &s) { WriteSound(s, *list); });
}
}  // namespace

TEST_F(DatabaseTest, WeaponRowsAndFlameTablesRoundTrip) {
  auto fire = Stub("weap_fire");
  auto flame = std::make_shared<FlameTableDesc>();
  flame->name = "flamethrower_1p";
  flame->materials[0] = Ref(Mat("flame_fire"), true);
  flame->materials[7] = Ref(Mat("flame_stream2"));
  flame->sounds[2] = fire;  // the weapon's fire sound stub, by offset code
  WeaponDesc weapon;
  weapon.name = "m1garand_mp";
  // Keys are byte offsets of pointer slots. animNames starts at 80, so 84 is entry 1 and 216 is
  // entry 34 (80 + 4 * 34).
  weapon.strings = {{4, "WEAPON_M1"},  {84, "idle"},       {216, "adsDown"},
                    {1008, "m1_ammo"}, {2176, "ai.graph"}, {2452, "fl1"}};
  auto gun = std::make_shared<XModelDesc>();
  gun->name = "viewmodel_m1";
  // The gun models start at 12, so 72 is entry 15, the last one checked; 900 and 1664 are the
  // world and projectile models. All four must load as one pointer.
  weapon.models = {{12, Ref(gun, true)}, {72, Ref(gun, true)}, {900, Ref(gun, true)}, {1664, Ref(gun, true)}};
  weapon.effects = {{380, Ref(std::make_shared<FxDesc>(FxDesc{"muzzle", {}}))}};
  weapon.materials = {{668, Ref(Mat("reticle"))}, {1564, Ref(Mat("dpad"))}};
  weapon.sounds = {{388, Stub("weap_pickup")}, {416, fire}, {620, Stub("weap_overheat")}, {2012, Stub("weap_pickup")}};
  // Script strings take two bytes each. The notetrack keys start at 240, so 278 is key 19 (240 + 2
  // * 19), and 280 is already value 0 of the array that follows.
  weapon.scriptStrings = {{224, "tag_clip"}, {278, "tag_key"}, {280, "tag_value"}};
  // Of the 31 entries only the first and last are filled, which checks both ends of the array and
  // that the gaps load as null.
  weapon.bounceSound = std::make_shared<std::array<std::shared_ptr<std::string>, 31>>();
  (*weapon.bounceSound)[0] = fire;
  (*weapon.bounceSound)[30] = Stub("weap_bounce");
  // A knot is two floats, so a count of 2 calls for four. The same count gives the length of both
  // arrays, the current knots at 2184 and the original ones at 2192.
  weapon.aiVsAiKnotCount = 2;
  weapon.knots = {{2184, std::make_shared<std::vector<float>>(std::vector<float>{0, 1, 2, 3})},
                  {2192, std::make_shared<std::vector<float>>(std::vector<float>{4, 5, 6, 7})}};
  weapon.flameFirstPerson = flame;
  // A second weapon shares the bounce array and both flame tables of the first by offset code.
  WeaponDesc second;
  second.name = "m1garand2_mp";
  second.bounceSound = weapon.bounceSound;
  second.flameFirstPerson = flame;
  second.flameThirdPerson = flame;

  ZoneWriter w;
  for (const char *s : {"", "tag_clip", "tag_key", "tag_value"}) w.AddScriptString(s);
  // The stubs carry only names, so every sound they mention has to be in the zone as an asset.
  for (const char *s : {"null", "weap_fire", "weap_pickup", "weap_overheat", "weap_bounce"}) AddSound(w, s);
  // The callback holds a copy of the desc, but the shared_ptrs in it still point to the same
  // bounce array and flame table, which is what lets the second weapon share them.
  w.AddAsset(kWeapon, [weapon](StreamWriter &s) { WriteWeapon(s, weapon); });
  w.AddAsset(kWeapon, [second](StreamWriter &s) { WriteWeapon(s, second); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  // Returns the registered record, so the checks below compare pointers and prove that a stub was
  // replaced by the real asset.
  auto sound = [](const char *name) { return DB_FindXAssetHeader(ASSET_TYPE_SOUND, name, false, 0).sound; };
  const weapon_def_t *wd = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "m1garand_mp", false, 0).weapon;
  ASSERT_TRUE(wd);
  EXPECT_STREQ(wd->displayName, "WEAPON_M1");
  EXPECT_STREQ(wd->animNames[1], "idle");
  EXPECT_STREQ(wd->animNames[34], "adsDown");
  EXPECT_FALSE(wd->animNames[0]);
  EXPECT_STREQ(wd->ammoName, "m1_ammo");
  EXPECT_STREQ(wd->aiVsAiAccuracyGraph, "ai.graph");
  EXPECT_STREQ(wd->flameTableFirstPerson, "fl1");
  ASSERT_TRUE(wd->gunModel[0]);
  EXPECT_STREQ(wd->gunModel[0]->name, "viewmodel_m1");
  EXPECT_EQ(wd->gunModel[15], wd->gunModel[0]);
  EXPECT_EQ(wd->worldModel[0], wd->gunModel[0]);
  EXPECT_EQ(wd->projectileModel, wd->gunModel[0]);
  EXPECT_STREQ(wd->viewFlashEffect->name, "muzzle");
  EXPECT_STREQ(wd->reticleCenter->name, "reticle");
  EXPECT_STREQ(wd->dpadIcon->name, "dpad");
  EXPECT_EQ(wd->pickupSound, sound("weap_pickup"));
  EXPECT_EQ(wd->fireSound, sound("weap_fire"));
  EXPECT_EQ(wd->overheatSoundPlayer, sound("weap_overheat"));
  // This slot had its own stub with the same text as the pickup sound; both must end at one
  // record.
  EXPECT_EQ(wd->projIgnitionSound, sound("weap_pickup"));
  EXPECT_FALSE(wd->pickupSoundPlayer);
  EXPECT_STREQ(Scr_StringIdToText(wd->hideTags[0], SCRIPTINSTANCE_SERVER), "tag_clip");
  EXPECT_STREQ(Scr_StringIdToText(wd->notetrackSoundMapKeys[19], SCRIPTINSTANCE_SERVER), "tag_key");
  EXPECT_STREQ(Scr_StringIdToText(wd->notetrackSoundMapValues[0], SCRIPTINSTANCE_SERVER), "tag_value");
  EXPECT_EQ(wd->hideTags[1], 0);  // the null entry
  ASSERT_TRUE(wd->bounceSound);
  EXPECT_EQ(wd->bounceSound[0], sound("weap_fire"));
  EXPECT_EQ(wd->bounceSound[30], sound("weap_bounce"));
  EXPECT_FALSE(wd->bounceSound[1]);
  ASSERT_EQ(wd->accuracyGraphKnotCount[0], 2);
  EXPECT_EQ(wd->accuracyGraphKnots[0][3], 3.0f);
  EXPECT_EQ(wd->originalAccuracyGraphKnots[0][3], 7.0f);
  EXPECT_FALSE(wd->accuracyGraphKnots[1]);
  const flame_table_t *ft = wd->flameTableFirstPersonDef;
  ASSERT_TRUE(ft);
  EXPECT_STREQ(ft->name, "flamethrower_1p");
  EXPECT_STREQ(ft->fire->name, "flame_fire");
  EXPECT_STREQ(ft->streamFlame2->name, "flame_stream2");
  EXPECT_EQ(ft->flameOnLoopSound, sound("weap_fire"));
  EXPECT_FALSE(ft->flameIgniteSound);
  EXPECT_FALSE(wd->flameTableThirdPersonDef);

  const weapon_def_t *w2 = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "m1garand2_mp", false, 0).weapon;
  ASSERT_TRUE(w2);
  EXPECT_EQ(w2->bounceSound, wd->bounceSound);
  EXPECT_EQ(w2->flameTableFirstPersonDef, ft);
  EXPECT_EQ(w2->flameTableThirdPersonDef, ft);

  Sys_LockWrite(&g_dbHashLock);
  // The cleared assets are reached by different routes: "flame_fire" through the flame table,
  // "reticle" and the gun model from the weapon, and "weap_bounce" through the last entry of the
  // bounce array.
  for (const char *name : {"flame_fire", "reticle"}) DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, name)->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_SOUND, "weap_bounce")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_XMODEL, "viewmodel_m1")->inUse = 0;
  xasset_t asset{ASSET_TYPE_WEAPON, {}};
  asset.header.weapon = const_cast<weapon_def_t *>(wd);
  Mark_XAsset(&asset);
  for (const char *name : {"flame_fire", "reticle"})
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, name)->inUse) << name;
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_SOUND, "weap_bounce")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_XMODEL, "viewmodel_m1")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, WeaponKnotCountOfZeroSetsBothMembersAndConsumesNothing) {
  WeaponDesc weapon;
  weapon.name = "w";
  // 2188 and 2196 are the second entries of the two knot arrays, given here as present but empty.
  weapon.knots = {{2188, std::make_shared<std::vector<float>>()}, {2196, std::make_shared<std::vector<float>>()}};
  ZoneWriter w;
  w.AddScriptString("");
  w.AddAsset(kWeapon, [weapon](StreamWriter &s) { WriteWeapon(s, weapon); });
  // 2476 bytes of image and the name: nothing for the knots.
  const std::vector<uint8_t> content = w.BuildContent();
  // The last two terms are the image and the name "w" with its zero. The sum is 2542, so a single
  // byte written for the knots would fail the check.
  EXPECT_EQ(content.size(), 36u + 16 + 4 + 8 + 2476 + 2);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const weapon_def_t *wd = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "w", false, 0).weapon;
  ASSERT_TRUE(wd);
  // The pointers are set even though there are no knots, so code must go by the knot count and not
  // by a null test.
  EXPECT_TRUE(wd->accuracyGraphKnots[1]);
  EXPECT_TRUE(wd->originalAccuracyGraphKnots[1]);
  UnloadDirect();
}

// The plain members sit where the 2476-byte image puts them: each slot of the image carries its own
// offset, and the named members read back the offsets of their slots.
TEST_F(DatabaseTest, WeaponPlainMembersKeepTheirImageOffsets) {
  WeaponDesc weapon;
  weapon.name = "plain";
  // Fills each plain 4-byte slot with its own offset; a row of two at 2088 gets 2088 and 2092.
  // Rows of other kinds are left out, because their slots hold references and a number there would
  // be read as one.
  for (const weapon_image_row_t &row : g_weaponImageRows)
    if (row.kind == WEAPON_IMAGE_PLAIN)
      for (int i = 0; i < row.count; ++i) weapon.words[row.imageOffset + 4 * i] = row.imageOffset + 4 * i;
  // Left in, 2200 would be taken as a count of 2200 knots. The original counts at 2208 and 2212
  // keep their values, since they do not size any data.
  weapon.words.erase(2200);  // the knot counts stay 0: no knots follow
  weapon.words.erase(2204);
  ZoneWriter w;
  w.AddScriptString("");
  w.AddAsset(kWeapon, [weapon](StreamWriter &s) { WriteWeapon(s, weapon); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const weapon_def_t *wd = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "plain", false, 0).weapon;
  ASSERT_TRUE(wd);
  // A float slot holds an integer's bit pattern, so the bits are copied out; a numeric cast would
  // turn such tiny values into 0.
  auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return static_cast<int>(u);
  };
  // Pairs a member with its expected offset. Array entries test the row lengths too:
  // perpendicularBounce starts at 1856, right after 31 parallel values from 1732, so entry 30 is
  // at 1856 + 120 = 1976.
  const struct {
    int got, offset;
  } cases[] = {
      {wd->playerAnimType, 320},
      {wd->weaponType, 324},
      {wd->fireType, 344},
      {bits(wd->overheatRate), 356},
      {wd->reticleMinOfs, 684},
      {bits(wd->standMoveF), 692},
      {bits(wd->proneRotMinSpeed), 896},
      {wd->startAmmo, 1004},
      {wd->ammoIndex, 1012},
      {wd->clipSize, 1032},
      {wd->unused1076, 1076},
      {wd->fireDelay, 1080},
      {wd->aifuseTime, 1240},
      {wd->adsTransOutTime, 1396},
      {wd->bayonet, 1548},
      {wd->altWeaponIndex, 1596},
      {bits(wd->parallelBounce[5]), 1752},
      {bits(wd->perpendicularBounce[30]), 1976},
      {wd->guidedMissileType, 1996},
      {wd->unused2088[1], 2092},
      {wd->originalAccuracyGraphKnotCount[1], 2212},
      {wd->adsReloadTransTime, 2216},
      {wd->useHintStringIndex, 2296},
      {bits(wd->adsTransInRate), 2316},
      {wd->destabilizeDistance, 2348},
      {bits(wd->locGun), 2424},
      {bits(wd->adsDofEnd), 2440},
  };
  // When a member has moved, the value printed for it is the offset of the slot it was really
  // filled from, which points straight to the wrong row.
  for (const auto &c : cases) EXPECT_EQ(c.got, c.offset);
  UnloadDirect();
}
