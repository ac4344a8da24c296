// Weapon files and flame-table files: the checks and warnings, the fallback to the default weapon,
// the weapon-specific field types and their limits, the bounce-sound lists, the flame tables, the
// defaults after parsing, the AI accuracy graphs and the generated field tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "bgame/bg_weapons_local.h"
#include "fixtures/drop_error.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"

namespace {

using fixtures::RifleKeys;
using fixtures::WeaponKeys;

// A failed file shows itself in one of two ways: a printed warning with a null definition, or a
// drop error. Printed captures the first and DropError the second, and the tests compare the whole
// text in nearly all cases.
class WeaponFileTest : public ::testing::Test {
 protected:
  void SetUp() override { BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false); }
  // Parses "test_mp" written with the keys.
  weapon_def_t *Parse(const WeaponKeys &keys, const char *name = "test_mp") {
    // Writing the same name again replaces the earlier file, so one test can parse many variants
    // of "test_mp" in turn.
    files_.Weapon(name, keys);
    return BG_ParseWeaponFile(name);
  }
  std::string ParseError(const WeaponKeys &keys) {
    return DropError([&] { Parse(keys); });
  }
  fixtures::WeaponFiles files_;
};

// An info string of exactly that many bytes: a display name, then unknown keys of 1000-byte values.
std::string InfoOfSize(size_t size) {
  // The start is 14 bytes and each full pair adds 1005, five for "\pad\" and 1000 for the value.
  // For 10240 the loop runs ten times and reaches 10064, and the last pair fills the remaining 176
  // bytes with a value of 171. The rest left for that last pair must be at least five bytes.
  std::string text = "\\displayName\\X";
  while (text.size() + 1006 <= size) text += "\\pad\\" + std::string(1000, 'x');
  text += "\\pad\\" + std::string(size - text.size() - 5, 'x');
  return text;
}

// The identifier must be complete and in capitals, and a quote or a semicolon makes the info
// string invalid. The size limit applies to the text after the ten-byte identifier: 10240 bytes
// are too many, which the warning reports as a file length of 10250.
TEST_F(WeaponFileTest, EveryCheckWarnsAndGivesNoDefinition) {
  const std::string valid = "\\displayName\\X";
  const struct {
    const char *name;
    std::string text;
    const char *warning;
  } cases[] = {
      {"lower_mp", "weaponfile" + valid, "^3WARNING: \"weapons/mp/lower_mp\" does not appear to be a weapon file\n"},
      {"short_mp", "WEAPON", "^3WARNING: \"weapons/mp/short_mp\" does not appear to be a weapon file\n"},
      {"quote_mp", "WEAPONFILE\\displayName\\a\"b", "^3WARNING: \"weapons/mp/quote_mp\" is not a valid weapon file\n"},
      {"semi_mp", "WEAPONFILE\\displayName\\a;b", "^3WARNING: \"weapons/mp/semi_mp\" is not a valid weapon file\n"},
      {"long_mp", "WEAPONFILE" + InfoOfSize(10240),
       "^3WARNING: \"weapons/mp/long_mp\" Is too long of a weapon file to parse (fileLength = 10250 identifierLength = "
       "10)\n"},
  };
  for (const auto &c : cases) {
    files_.Text(std::string("weapons/mp/") + c.name, c.text);
    // Starts as a non-null address that is never dereferenced, so a null afterwards must have come
    // from the call.
    weapon_def_t *weapDef = reinterpret_cast<weapon_def_t *>(1);
    EXPECT_EQ(fixtures::Printed([&] { weapDef = BG_ParseWeaponFile(c.name); }), c.warning) << c.name;
    EXPECT_FALSE(weapDef) << c.name;
  }
  weapon_def_t *weapDef = nullptr;
  EXPECT_EQ(fixtures::Printed([&] { weapDef = BG_ParseWeaponFile("absent_mp"); }),
            "^3WARNING: Could not load weapon file 'weapons/mp/absent_mp'\n");
  EXPECT_FALSE(weapDef);
  // One byte below the limit loads.
  ASSERT_EQ(InfoOfSize(10239).size(), 10239u);
  // The file is 10249 bytes long with its identifier. The repeated unknown "pad" keys are passed
  // over without a print, and displayName is still read.
  files_.Text("weapons/mp/edge_mp", "WEAPONFILE" + InfoOfSize(10239));
  EXPECT_EQ(fixtures::Printed([&] { weapDef = BG_ParseWeaponFile("edge_mp"); }), "");
  ASSERT_TRUE(weapDef);
  EXPECT_STREQ(weapDef->displayName, "X");
}

// Mend: a name longer than the path holds is not found; cut short it would name another file.
TEST_F(WeaponFileTest, ANameTooLongForThePathIsNotFound) {
  // Only the 63-character name gets a file. The 64-character name differs from it just by its last
  // letter, so a path cut one character short would find that file and wrongly return a
  // definition.
  const std::string name63(63, 'n');
  files_.Weapon(name63, RifleKeys({{"displayName", "WEAPON_SHORT"}}));
  EXPECT_TRUE(BG_ParseWeaponFile(name63.c_str()));
  const std::string name64 = name63 + "x";
  weapon_def_t *weapDef = nullptr;
  EXPECT_EQ(fixtures::Printed([&] { weapDef = BG_ParseWeaponFile(name64.c_str()); }),
            "^3WARNING: Could not load weapon file 'weapons/mp/" + name64 + "'\n");
  EXPECT_FALSE(weapDef);
}

// BG_LoadWeaponDef differs from BG_ParseWeaponFile in that a missing file is no failure: the text
// comes from defaultweapon_mp, while internalName keeps the name that was asked for.
TEST_F(WeaponFileTest, AMissingFileIsTheDefaultWeaponUnderTheAskedName) {
  weapon_def_t *weapDef = BG_LoadWeaponDef("absent_mp");
  ASSERT_TRUE(weapDef);
  EXPECT_STREQ(weapDef->internalName, "absent_mp");
  EXPECT_STREQ(weapDef->displayName, "WEAPON_DEFAULTWEAPON");
  // An empty name gets null and not the default weapon.
  EXPECT_FALSE(BG_LoadWeaponDef(""));
  // With the default file itself unreadable as a weapon file there is nothing left to fall back
  // on, so the load ends in a drop error.
  files_.Text("weapons/mp/defaultweapon_mp", "broken");
  // The literal is split after \x15 because a hex escape takes in every hex digit that follows,
  // and the "B" of the message is one. The other messages that start with such a letter need the
  // split too.
  EXPECT_EQ(DropError([] { BG_LoadWeaponDef("absent_mp"); }), "\x15"
                                                              "BG_LoadWeaponDef: Could not find default weapon");
}

// Each row is parsed twice. The value as written must give the expected number whatever its case,
// and the value with an "s" added must be refused, which shows that whole names are compared and
// not beginnings.
TEST_F(WeaponFileTest, EnumerationsInAnyCaseAndTheirErrors) {
  const struct {
    const char *key, *value;
    // The offset lets one loop check fields of different enumeration types.
    size_t offset;
    int expected;
    const char *error;  // for value + "s"
  } cases[] = {
      {"weaponType", "PROJECTILE", offsetof(weapon_def_t, weaponType), 2, "Unknown weapon type"},
      {"weaponClass", "Rocketlauncher", offsetof(weapon_def_t, weaponClass), 6, "Unknown weapon class"},
      {"adsOverlayReticle", "CROSSHAIR", offsetof(weapon_def_t, adsOverlayReticle), 1,
       "Unknown weapon overlay reticle"},
      {"penetrateType", "large", offsetof(weapon_def_t, penetrateType), 3, "Unknown penetration type"},
      {"impactType", "TANK_SHELL", offsetof(weapon_def_t, impactType), 11, "Unknown impact type"},
      {"stance", "Prone", offsetof(weapon_def_t, stance), 2, "Unknown weapon stance"},
      {"projExplosionType", "Heavy Explosive", offsetof(weapon_def_t, projExplosionType), 6,
       "Unknown projectile explosion"},
      {"offhandClass", "flash grenade", offsetof(weapon_def_t, offhandClass), 3, "Unknown offhand class"},
      {"playerAnimType", "PISTOL", offsetof(weapon_def_t, playerAnimType), 3, "Unknown playerAnimType"},
      {"activeReticleType", "bouncing DIAMOND", offsetof(weapon_def_t, activeReticleType), 2,
       "Unknown activeReticleType"},
      {"guidedMissileType", "javelin", offsetof(weapon_def_t, guidedMissileType), 3, "Unknown guided missile type"},
      {"stickiness", "stick to ground, MAINTAIN YAW", offsetof(weapon_def_t, stickiness), 3,
       "Unknown weapon stickiness"},
      {"adsOverlayInterface", "turret scope", offsetof(weapon_def_t, adsOverlayInterface), 2,
       "Unknown weapon ads overlay interface"},
      {"inventoryType", "ALTMODE", offsetof(weapon_def_t, inventoryType), 3, "Unknown weapon inventory type"},
      {"fireType", "4-round burst", offsetof(weapon_def_t, fireType), 4, "Unknown weapon fire type"},
      {"clipType", "LMG", offsetof(weapon_def_t, clipType), 5, "Unknown weapon clip type"},
      {"ammoCounterClip", "beltfed", offsetof(weapon_def_t, ammoCounterClip), 5, "Unknown ammoCounter clip type"},
      {"hudIconRatio", "4:1", offsetof(weapon_def_t, hudIconRatio), 2, "Unknown icon ratio type"},
      {"ammoCounterIconRatio", "2:1", offsetof(weapon_def_t, ammoCounterIconRatio), 1, "Unknown icon ratio type"},
      {"killIconRatio", "4:1", offsetof(weapon_def_t, killIconRatio), 2, "Unknown icon ratio type"},
      {"dpadIconRatio", "2:1", offsetof(weapon_def_t, dpadIconRatio), 1, "Unknown icon ratio type"},
  };
  for (const auto &c : cases) {
    // The speed is there for the weaponType row: a projectile weapon without a speed above 0 is a
    // drop error of its own.
    weapon_def_t *weapDef = Parse(RifleKeys({{c.key, c.value}, {"projectileSpeed", "100"}}));
    ASSERT_TRUE(weapDef) << c.key;
    int got;
    // Copies the field as a four-byte integer, so each field in the table must be that wide.
    memcpy(&got, reinterpret_cast<const uint8_t *>(weapDef) + c.offset, 4);
    EXPECT_EQ(got, c.expected) << c.key;
    // The error quotes the value in the case it was written in, so the comparison in any case must
    // not change the text that is reported.
    EXPECT_EQ(ParseError(RifleKeys({{c.key, std::string(c.value) + "s"}})),
              std::string("\x15") + c.error + " \"" + c.value + "s\" in \"test_mp\"\n")
        << c.key;
  }
  // A value longer than va's buffer is named whole in its error.
  const std::string longValue(2000, 'v');
  EXPECT_EQ(ParseError(RifleKeys({{"weaponType", longValue}})),
            "\x15Unknown weapon type \"" + longValue + "\" in \"test_mp\"\n");
}

TEST_F(WeaponFileTest, HideTagsAndNotetrackMapLimits) {
  // Spaces and line breaks both separate tags, and eight is exactly the number that fits, so the
  // first and the last slot are checked.
  weapon_def_t *weapDef = Parse(RifleKeys({{"hideTags", "Tag_A tag_b\ntag_c tag_d tag_e tag_f tag_g tag_h"}}));
  ASSERT_TRUE(weapDef);
  // Tags are kept as script string ids, so they are turned back into text through the server's
  // strings; "Tag_A" comes back in lower case.
  EXPECT_STREQ(Scr_StringIdToText(weapDef->hideTags[0], SCRIPTINSTANCE_SERVER), "tag_a");
  EXPECT_STREQ(Scr_StringIdToText(weapDef->hideTags[7], SCRIPTINSTANCE_SERVER), "tag_h");
  // t8 is the ninth tag. The message gives the eight already held against the limit of eight.
  EXPECT_EQ(ParseError(RifleKeys({{"hideTags", "t0 t1 t2 t3 t4 t5 t6 t7 t8"}})),
            "\x15"
            "maximum hide tags (t8) exceeded: 8 > 8");

  // The words are read in pairs of notetrack and sound. Five words make two pairs and leave
  // "lonely" over: that is only a warning, the weapon still loads, and the third key stays 0.
  std::string printed = fixtures::Printed([&] {
    weapDef = Parse(RifleKeys({{"notetrackSoundMap", "Clip_Out weap_clipout\nbolt weap_BOLT lonely"}}));
  });
  ASSERT_TRUE(weapDef);
  EXPECT_EQ(printed,
            "^3Notetrack-to-Sound: Weapon 'test_mp' has bad entry; notetrack 'lonely' doesn't have a corresponding "
            "sound.\n");
  EXPECT_STREQ(Scr_StringIdToText(weapDef->notetrackSoundMapKeys[0], SCRIPTINSTANCE_SERVER), "clip_out");
  EXPECT_STREQ(Scr_StringIdToText(weapDef->notetrackSoundMapValues[1], SCRIPTINSTANCE_SERVER), "weap_bolt");
  EXPECT_EQ(weapDef->notetrackSoundMapKeys[2], 0);

  std::string pairs;
  // Makes 21 pairs, n0 to n20. Twenty fit, so the error must name n20, the first one too many.
  for (int i = 0; i < 21; ++i) pairs += "n" + std::to_string(i) + " s" + std::to_string(i) + " ";
  EXPECT_EQ(ParseError(RifleKeys({{"notetrackSoundMap", pairs}})),
            "\x15"
            "Max notetrack-to-sound mappings (20) exceeded with entry \"n20\".\n");
  // A key of 63 characters is already too long; the longest that passes is 62, as the last line of
  // the test shows.
  const std::string longName(63, 'k');
  EXPECT_EQ(ParseError(RifleKeys({{"notetrackSoundMap", longName + " s"}})), "\x15"
                                                                             "Notetrack-to-sound: keyname \"" +
                                                                                 longName +
                                                                                 "\" is too long (length 63/63).\n");
  EXPECT_TRUE(Parse(RifleKeys({{"notetrackSoundMap", std::string(62, 'k') + " s"}})));
}

// The lists are cached by prefix for all weapons together. "brass" and "Brass" take two of the
// sixteen places and p2 to p15 the other fourteen, so p16 is the first without a place.
TEST_F(WeaponFileTest, BounceSoundListsAreSharedByPrefixUpToSixteen) {
  weapon_def_t *a = Parse(RifleKeys({{"bounceSound", "brass"}}), "a_mp");
  weapon_def_t *b = Parse(RifleKeys({{"bounceSound", "brass"}}), "b_mp");
  weapon_def_t *c = Parse(RifleKeys({{"bounceSound", "Brass"}}), "c_mp");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->bounceSound);
  EXPECT_EQ(a->bounceSound, b->bounceSound);
  EXPECT_NE(a->bounceSound, c->bounceSound);  // prefixes compare exactly
  // An empty prefix gives no list and must take no place, or p15 would already fail below.
  EXPECT_FALSE(BG_LoadSurfaceTypeSoundList(""));
  for (int i = 2; i < 16; ++i) EXPECT_TRUE(BG_LoadSurfaceTypeSoundList(("p" + std::to_string(i)).c_str()));
  EXPECT_EQ(DropError([] { BG_LoadSurfaceTypeSoundList("p16"); }), "\x15"
                                                                   "Exceeded MAX_SURFACE_TYPE_SOUND_LISTS (16)");
  // A full cache still answers for a prefix it holds; only a new prefix is an error.
  EXPECT_EQ(BG_LoadSurfaceTypeSoundList("brass"), a->bounceSound);
  // The registry's clearing empties the cache.
  BG_ClearWeaponDefs();
  // Had the cache kept its entry, the same address would come back. A different one shows that the
  // list was built again.
  EXPECT_NE(BG_LoadSurfaceTypeSoundList("brass"), a->bounceSound);
}

// The per-surface lists use the movement rules' surface names, 0 being "default".
TEST(WeaponSurfaceNames, FollowTheMovementSurfaceTypes) {
  EXPECT_STREQ(BG_GetSurfaceTypeName(0), "default");
  EXPECT_STREQ(BG_GetSurfaceTypeName(SURF_TYPE_BARK), "bark");
  EXPECT_STREQ(BG_GetSurfaceTypeName(SURF_TYPE_PAINTEDMETAL), "paintedmetal");
  EXPECT_STREQ(BG_GetSurfaceTypeName(SURF_TYPE_TALLGRASS), "tallgrass");
  // The named surfaces run from 0 to 28, so 31 has no name of its own and falls back to that of
  // surface 0.
  EXPECT_STREQ(BG_GetSurfaceTypeName(31), "default");
}

// Within one parse, both views share a table when their keys name the same file. Across parses
// nothing is shared, unlike the bounce-sound lists, which all weapons take from one cache.
TEST_F(WeaponFileTest, FlameTablesAreReadOncePerWeapon) {
  // Writes the fixture weapon files, so it must run before fixture_flamer_mp is parsed.
  files_.ReadyWeapons();
  weapon_def_t *flamer = BG_ParseWeaponFile("fixture_flamer_mp");
  ASSERT_TRUE(flamer);
  const flame_table_t *table = flamer->flameTableFirstPersonDef;
  ASSERT_TRUE(table);
  EXPECT_EQ(flamer->flameTableThirdPersonDef, table);  // the second key, in other case, finds the first
  EXPECT_STREQ(table->name, "fixture_flame");
  EXPECT_FLOAT_EQ(table->flameVar_streamChunkGravityStart, 1.5f);
  EXPECT_FLOAT_EQ(table->flameVar_collisionVolumeScale, 0.25f);
  weapon_def_t *again = BG_ParseWeaponFile("fixture_flamer_mp");
  ASSERT_TRUE(again);
  EXPECT_NE(again->flameTableFirstPersonDef, table);  // another weapon reads the file again
  EXPECT_EQ(again->flameTableThirdPersonDef, again->flameTableFirstPersonDef);

  // The identifier is wrong here, although the rest is a well-formed info string.
  files_.Text("weapons/mp/bad_flame", "FLAMETABLE\\x\\1");
  flame_table_t *bad = nullptr;
  EXPECT_EQ(fixtures::Printed([&] { bad = BG_ParseFlameTableFile("mp", "bad_flame"); }),
            "^3WARNING: \"weapons/mp/bad_flame\" does not appear to be a flametable file\n");
  EXPECT_FALSE(bad);
  EXPECT_EQ(fixtures::Printed([&] { bad = BG_ParseFlameTableFile("mp", "no_flame"); }),
            "^3WARNING: Could not load flametable file 'weapons/mp/no_flame'\n");
  // A flame table that cannot be loaded does not fail its weapon: the definition comes back with a
  // null table. An accuracy graph that cannot be loaded does fail it.
  weapon_def_t *unnamed = Parse(RifleKeys({{"flameTableFirstPerson", "no_flame"}}));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->flameTableFirstPersonDef);
  EXPECT_FALSE(unnamed->flameTableThirdPersonDef);
}

// Times are written in seconds and kept in milliseconds, and each ADS rate is one divided by its
// time. The first parse shows what zero or absent values become, the second that given values are
// kept.
TEST_F(WeaponFileTest, DefaultsAndRatesAfterParsing) {
  weapon_def_t *weapDef = Parse(RifleKeys({{"adsTransInTime", "0"}, {"fireTime", "0.0999"}, {"damage", "42"}}));
  ASSERT_TRUE(weapDef);
  // A time of 0 would mean a division by zero, so 300 milliseconds are used in its place.
  EXPECT_FLOAT_EQ(weapDef->adsTransInRate, 1.0f / 300.0f);
  // The way out was not given at all and gets 500 milliseconds, hence 1/500 = 0.002.
  EXPECT_FLOAT_EQ(weapDef->adsTransOutRate, 0.002f);
  EXPECT_FLOAT_EQ(weapDef->maxDamageRange, 999999.0f);
  // Without a given range both ends are set far out, and the minimum-damage range lies an eighth
  // of a unit beyond the maximum-damage range, so the two are never equal.
  EXPECT_FLOAT_EQ(weapDef->minDamageRange, 999999.125f);
  // 0.0999 seconds are 99.9 milliseconds, which become 99 and not 100.
  EXPECT_EQ(weapDef->fireTime, 99);  // seconds to milliseconds, truncated
  EXPECT_EQ(weapDef->damage, 42);
  EXPECT_STREQ(weapDef->modeName, "");  // unset text is the empty text
  EXPECT_STREQ(weapDef->internalName, "test_mp");
  weapDef = Parse(RifleKeys({{"adsTransInTime", "0.25"},
                             {"adsTransOutTime", "0.1"},
                             {"maxDamageRange", "800"},
                             {"ammoName", "Mixed_CASE"},
                             {"clipName", "BIG"}}));
  ASSERT_TRUE(weapDef);
  // 0.25 seconds are 250 milliseconds, so the rate is 1/250.
  EXPECT_FLOAT_EQ(weapDef->adsTransInRate, 1.0f / 250.0f);
  EXPECT_FLOAT_EQ(weapDef->adsTransOutRate, 1.0f / 100.0f);
  EXPECT_FLOAT_EQ(weapDef->maxDamageRange, 800.0f);
  // Ammunition and clip names are stored in lower case, so weapons that differ only in the
  // spelling's case end up with equal names.
  EXPECT_STREQ(weapDef->ammoName, "mixed_case");
  EXPECT_STREQ(weapDef->clipName, "big");

  // Every perpendicular and parallel bounce key sets its own slot.
  static const char *const surfaces[29] = {
      "Default", "Bark",   "Brick",   "Carpet",  "Cloth",   "Concrete", "Dirt",    "Flesh", "Foliage",     "Glass",
      "Grass",   "Gravel", "Ice",     "Metal",   "Mud",     "Paper",    "Plaster", "Rock",  "Sand",        "Snow",
      "Water",   "Wood",   "Asphalt", "Ceramic", "Plastic", "Rubber",   "Cushion", "Fruit", "PaintedMetal"};
  WeaponKeys bounces;
  for (int s = 0; s < 29; ++s) {
    // No two keys get the same value and none gets zero, so a key that lands in another slot or is
    // lost shows up. Bark, surface 1, gets 2 for perpendicular and 101 for parallel; the two
    // ranges are 1 to 29 and 100 to 128.
    bounces.emplace_back(std::string("perpendicular") + surfaces[s] + "Bounce", std::to_string(s + 1));
    bounces.emplace_back(std::string("parallel") + surfaces[s] + "Bounce", std::to_string(100 + s));
  }
  weapDef = Parse(RifleKeys(bounces));
  ASSERT_TRUE(weapDef);
  for (int s = 0; s < 29; ++s) {
    EXPECT_FLOAT_EQ(weapDef->perpendicularBounce[s], static_cast<float>(s + 1)) << surfaces[s];
    EXPECT_FLOAT_EQ(weapDef->parallelBounce[s], static_cast<float>(100 + s)) << surfaces[s];
  }
  // The array goes on past PaintedMetal at 28, but none of the keys written here reaches slot 29,
  // so it stays 0.
  EXPECT_EQ(weapDef->perpendicularBounce[29], 0.0f);
}

TEST_F(WeaponFileTest, RangeAndProjectileErrors) {
  // The limit itself is allowed: 15001 fails and 15000 passes just below.
  EXPECT_EQ(ParseError(RifleKeys({{"enemyCrosshairRange", "15001"}})),
            "\x15"
            "Enemy crosshair ranges should be less than 15000.000000 ");
  EXPECT_TRUE(Parse(RifleKeys({{"enemyCrosshairRange", "15000"}})));
  const WeaponKeys projectile = {{"weaponType", "projectile"}, {"displayName", "WEAPON_ROCKET"}};
  // Adds keys to a minimal projectile weapon. Cases after the first include a valid speed, since
  // otherwise the speed error would hide the check they are meant to reach.
  auto with = [&](const WeaponKeys &more) {
    WeaponKeys keys = projectile;
    keys.insert(keys.end(), more.begin(), more.end());
    return RifleKeys(keys);
  };
  // No speed is given, so it counts as not greater than 0. The message names the weapon by its
  // displayName and not by its file.
  EXPECT_EQ(ParseError(with({})), "\x15"
                                  "Projectile speed for WeapType WEAPON_ROCKET must be greater than 0.0");
  EXPECT_EQ(ParseError(with({{"projectileSpeed", "100"}, {"destabilizationCurvatureMax", "-1"}})),
            "\x15"
            "Destabilization angle for for WeapType WEAPON_ROCKET must be between 0 and 45 degrees");
  // A huge value must fail like a negative one. The bounds themselves belong to the range, and 45
  // is accepted at the end.
  EXPECT_EQ(ParseError(with({{"projectileSpeed", "100"}, {"destabilizationCurvatureMax", "1000000000"}})),
            "\x15"
            "Destabilization angle for for WeapType WEAPON_ROCKET must be between 0 and 45 degrees");
  EXPECT_EQ(ParseError(with({{"projectileSpeed", "100"}, {"destabilizationRateTime", "-0.5"}})),
            "\x15"
            "Destabilization rate time for for WeapType WEAPON_ROCKET must be non-negative");
  EXPECT_TRUE(Parse(with({{"projectileSpeed", "100"}, {"destabilizationCurvatureMax", "45"}})));
}

// A graph that is named must load, or the whole weapon is refused with null. A graph that is not
// named just has zero knots.
TEST_F(WeaponFileTest, AccuracyGraphsLoadOrFailTheWeapon) {
  files_.Accuracy("aivsai", "good.accu", {{0, 0.9f}, {0.5f, 0.5f}, {1, 0.1f}});
  weapon_def_t *weapDef = Parse(RifleKeys({{"aiVsAiAccuracyGraph", "good.accu"}}));
  ASSERT_TRUE(weapDef);
  ASSERT_EQ(weapDef->accuracyGraphKnotCount[0], 3);
  EXPECT_EQ(weapDef->originalAccuracyGraphKnotCount[0], 3);
  // After loading, the current and the original graph are the same memory and not two copies.
  EXPECT_EQ(weapDef->accuracyGraphKnots[0], weapDef->originalAccuracyGraphKnots[0]);
  // The knots lie flat as pairs, position first and then accuracy, so index 3 is the accuracy of
  // the second knot.
  EXPECT_FLOAT_EQ(weapDef->accuracyGraphKnots[0][3], 0.5f);
  EXPECT_EQ(weapDef->accuracyGraphKnotCount[1], 0);

  std::vector<std::pair<float, float>> sixteen;
  // Sixteen knots at i/15 cover 0 to 1 exactly, so only their number can be wrong.
  for (int i = 0; i < 16; ++i) sixteen.emplace_back(i / 15.0f, 0.5f);
  // Leaving out the first knot gives the largest number that loads. This graph begins at 1/15, so
  // a first knot at 0 is not required.
  std::vector<std::pair<float, float>> fifteen(sixteen.begin() + 1, sixteen.end());
  files_.Accuracy("aivsplayer", "sixteen.accu", sixteen);
  files_.Accuracy("aivsplayer", "fifteen.accu", fifteen);
  // The last knot lies at 0.5 and not at 1, which is the range error.
  files_.Accuracy("aivsplayer", "short.accu", {{0, 1}, {0.5f, 1}});
  // Announces three knots but holds the numbers of only two, so the parsing runs out of text.
  files_.Text("accuracy/aivsplayer/count.accu", "WEAPONACCUFILE 3 0 1 1 0");
  files_.Text("accuracy/aivsplayer/bad.accu", "ACCURACY 1 1 1");
  const struct {
    const char *graph, *printed;
  } cases[] = {
      {"absent.accu", "^3WARNING: Could not load ai weapon accuracy file 'accuracy/aivsplayer/absent.accu'\n"},
      {"bad.accu", "^3WARNING: \"accuracy/aivsplayer/bad.accu\" does not appear to be an ai weapon accuracy file\n"},
      {"sixteen.accu", "^3WARNING: \"accuracy/aivsplayer/sixteen.accu\" has too many graph knots\n"},
      {"count.accu", "^1ERROR: \"accuracy/aivsplayer/count.accu\" Error in parsing an ai weapon accuracy file\n"},
      {"short.accu", "^1ERROR: \"accuracy/aivsplayer/short.accu\" Range must be 0.0 to 1.0\n"},
  };
  for (const auto &c : cases) {
    files_.Weapon("graph_mp", RifleKeys({{"aiVsPlayerAccuracyGraph", c.graph}}));
    weapDef = reinterpret_cast<weapon_def_t *>(1);
    const std::string printed = fixtures::Printed([&] { weapDef = BG_ParseWeaponFile("graph_mp"); });
    // Compares only the beginning, so further messages may follow the one expected here.
    EXPECT_EQ(printed.substr(0, strlen(c.printed)), c.printed) << c.graph;
    EXPECT_FALSE(weapDef) << c.graph;
  }
  files_.Weapon("graph_mp", RifleKeys({{"aiVsPlayerAccuracyGraph", "fifteen.accu"}}));
  weapDef = BG_ParseWeaponFile("graph_mp");
  ASSERT_TRUE(weapDef);
  EXPECT_EQ(weapDef->accuracyGraphKnotCount[1], 15);
  // Grenades read no graph.
  EXPECT_TRUE(Parse(RifleKeys({{"weaponType", "grenade"}, {"aiVsAiAccuracyGraph", "absent.accu"}})));
}

// Guards the generated tables, where a wrong offset or type would make the parser write a value
// into another field or in another form.
TEST(WeaponFieldTables, RowsKeysAndTypes) {
  std::set<std::string> keys;
  std::map<std::string, int> seen;
  for (const info_field_t &f : bg_weapDefFields) {
    keys.insert(f.name);
    ++seen[f.name];
    EXPECT_GE(f.type, 0);
    EXPECT_LE(f.type, 35) << f.name;
    // Types 1 to 3 must not occur among the weapon fields, though they lie inside the range of 0
    // to 35.
    EXPECT_TRUE(f.type < 1 || f.type > 3) << f.name;
  }
  EXPECT_EQ(WEAPON_DEF_FIELD_COUNT, 565);
  // Three keys stand in two rows each, so 565 rows give 562 different names. The loop after this
  // names the three.
  EXPECT_EQ(keys.size(), 562u);
  for (const char *doubled : {"deployAnim", "breakdownAnim", "guidedMissileType"})
    EXPECT_EQ(seen[doubled], 2) << doubled;
  // Returns a copy of the first row with that key, so for a doubled key the second row is not
  // seen. An unknown key gives -1 for offset and type, which no real row has.
  auto row = [](const char *key) {
    for (const info_field_t &f : bg_weapDefFields)
      if (!strcmp(f.name, key)) return f;
    return info_field_t{nullptr, -1, -1};
  };
  // Samples chosen to tie names to array places: keys that count from 1 meet arrays that count
  // from 0, so gunModel16 is gunModel[15], and the PaintedMetal bounce is slot 28, as in the
  // surface list above.
  const struct {
    const char *key;
    size_t offset;
    int type;
  } cases[] = {
      {"displayName", offsetof(weapon_def_t, displayName), 0},
      {"gunModel16", offsetof(weapon_def_t, gunModel[15]), 9},
      {"idleAnim", offsetof(weapon_def_t, animNames[1]), 0},
      {"adsDownAnim", offsetof(weapon_def_t, animNames[34]), 0},
      {"hideTags", offsetof(weapon_def_t, hideTags), 34},
      {"notetrackSoundMap", offsetof(weapon_def_t, notetrackSoundMapKeys), 35},
      {"crackSound", offsetof(weapon_def_t, crackSound), 11},
      {"whizbySound", offsetof(weapon_def_t, whizbySound), 11},
      {"bounceSound", offsetof(weapon_def_t, bounceSound), 23},
      {"fireTime", offsetof(weapon_def_t, fireTime), 7},
      {"hudIconRatio", offsetof(weapon_def_t, hudIconRatio), 30},
      {"dpadIconRatio", offsetof(weapon_def_t, dpadIconRatio), 33},
      {"perpendicularPaintedMetalBounce", offsetof(weapon_def_t, perpendicularBounce[28]), 6},
      {"tagFlash_preparationEffect", offsetof(weapon_def_t, tagFlash_preparationEffect), 8},
  };
  for (const auto &c : cases) {
    const info_field_t f = row(c.key);
    EXPECT_EQ(f.offset, static_cast<int>(c.offset)) << c.key;
    EXPECT_EQ(f.type, c.type) << c.key;
  }
  EXPECT_EQ(row("internalName").offset, -1);  // set by the loader, not a key
  EXPECT_EQ(FLAME_TABLE_FIELD_COUNT, 119);
  std::set<std::string> flameKeys;
  for (const info_field_t &f : bg_flameTableFields) flameKeys.insert(f.name);
  // As many names as rows, so unlike the weapon table this one has no doubled key.
  EXPECT_EQ(flameKeys.size(), 119u);
}

}  // namespace
