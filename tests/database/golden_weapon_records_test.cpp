// Golden byte image of weapon definitions with their flame tables, written field by field from
// the format, loaded through the reader and compared with the writer's bytes.
#include "database/golden_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_model.h"
#include "zonewriter/zone_writer_sound.h"
#include "zonewriter/zone_writer_weapon.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kSound = 9, kWeapon = 24;

}  // namespace

TEST_F(GoldenTest, WeaponModelsNamesScriptStringsSoundsKnotsAndSharedFlameTables) {
  // Block "virtual": the script strings 0..20, the asset array 24..47, "snd" 48..51, "w" 52..53,
  // "gm" 54..56, "idle" 57..61, the pickup sound's stub 64..67 and "snd" 68..71, the bounce
  // array 72..195, its first stub 196..199 and "snd" 200..203, the player knots 204..211 and
  // 212..219, the flame table 220..695.
  const std::vector<std::string> strings = {"", "tag_a", "nt"};
  Bytes g;
  g.U32(kFollows).U32(kNull).U32(0);  // the sound alias list "snd", without aliases
  g.Text("snd");
  size_t r = g.Mark();          // the weapon (2476)
  g.U32(kFollows);              // 0 name
  g.To(r, 12).U32(kFollows);    // 12 gunModel
  g.To(r, 84).U32(kFollows);    // 84 idleAnim
  g.To(r, 224).U16(1);          // 224 hideTags[0]: script string 1
  g.To(r, 240).U16(2);          // 240 notetrackSoundMap keys[0]
  g.To(r, 280).U16(1);          // 280 notetrackSoundMap values[0]
  g.To(r, 388).U32(kFollows);   // 388 pickupSound: a name stub
  g.To(r, 624).U32(kFollows);   // 624 bounceSound: 31 stubs
  g.To(r, 2184).U32(kFollows);  // 2184 accuracyGraphKnots[0] (count 0)
  g.U32(kFollows);              // 2188 accuracyGraphKnots[1]
  g.U32(kFollows);              // 2192 originalAccuracyGraphKnots[0] (count 0)
  g.U32(kFollows);              // 2196 originalAccuracyGraphKnots[1]
  g.I32(0);                     // 2200 accuracyGraphKnotCount[0]
  g.I32(1);                     // 2204 accuracyGraphKnotCount[1]
  g.To(r, 2460).U32(kFollows);  // 2460 flameTableFirstPersonDef
  g.U32(kNull);                 // 2464 flameTableThirdPersonDef
  g.To(r, 2476);
  g.Text("w");                  // name
  NamedRecord(g, 228, "gm");    // gunModel: a model record
  g.Text("idle");               // idleAnim
  g.U32(kFollows).Text("snd");  // pickupSound's stub and its name
  g.U32(kFollows);              // bounceSound[0]
  g.Zeros(30 * 4);              // bounceSound[1..30]
  g.U32(kFollows).Text("snd");  // bounceSound[0]'s stub
  g.F32(0.5f).F32(1);           // accuracyGraphKnots[1] (AI knots: none)
  g.F32(0.25f).F32(2);          // originalAccuracyGraphKnots[1]
  r = g.Mark();                 // the flame table (476)
  g.To(r, 424).U32(kFollows);   // 424 name
  g.U32(kFollows);              // 428 fire
  g.To(r, 460).U32(kFollows);   // 460 flameOffLoopSound
  g.To(r, 476);
  g.Text("ft");                            // name
  NamedRecord(g, 112, "fire");             // fire: a material
  g.U32(kFollows).Text("snd");             // flameOffLoopSound's stub
  r = g.Mark();                            // a second weapon, both flame tables the first one's
  g.U32(kFollows);                         // 0 name
  g.To(r, 2460).U32(Code(kVirtual, 220));  // 2460 flameTableFirstPersonDef
  g.U32(Code(kVirtual, 220));              // 2464 flameTableThirdPersonDef
  g.To(r, 2476);
  g.Text("w2");
  ASSERT_TRUE(Load({{kSound, kFollows}, {kWeapon, kFollows}, {kWeapon, kFollows}}, strings, g));
  const weapon_def_t *wd = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "w", false, 0).weapon;
  const weapon_def_t *w2 = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "w2", false, 0).weapon;
  const snd_alias_list_t *snd = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "snd", false, 0).sound;
  ASSERT_TRUE(wd && w2 && snd);
  ASSERT_TRUE(wd->gunModel[0]);
  EXPECT_STREQ(wd->gunModel[0]->name, "gm");
  EXPECT_FALSE(wd->gunModel[1]);
  EXPECT_FALSE(wd->animNames[0]);
  EXPECT_STREQ(wd->animNames[1], "idle");
  EXPECT_STREQ(Scr_StringIdToText(wd->hideTags[0], SCRIPTINSTANCE_SERVER), "tag_a");
  EXPECT_EQ(wd->hideTags[1], 0);
  EXPECT_STREQ(Scr_StringIdToText(wd->notetrackSoundMapKeys[0], SCRIPTINSTANCE_SERVER), "nt");
  EXPECT_STREQ(Scr_StringIdToText(wd->notetrackSoundMapValues[0], SCRIPTINSTANCE_SERVER), "tag_a");
  EXPECT_EQ(wd->pickupSound, snd);
  EXPECT_FALSE(wd->pickupSoundPlayer);
  ASSERT_TRUE(wd->bounceSound);
  EXPECT_EQ(wd->bounceSound[0], snd);
  EXPECT_FALSE(wd->bounceSound[30]);
  EXPECT_TRUE(wd->accuracyGraphKnots[0] && wd->originalAccuracyGraphKnots[0]);
  EXPECT_EQ(wd->accuracyGraphKnotCount[0], 0);
  ASSERT_EQ(wd->accuracyGraphKnotCount[1], 1);
  EXPECT_EQ(wd->accuracyGraphKnots[1][0], 0.5f);
  EXPECT_EQ(wd->originalAccuracyGraphKnots[1][1], 2.0f);
  const flame_table_t *ft = wd->flameTableFirstPersonDef;
  ASSERT_TRUE(ft);
  EXPECT_STREQ(ft->name, "ft");
  ASSERT_TRUE(ft->fire);
  EXPECT_STREQ(ft->fire->name, "fire");
  EXPECT_FALSE(ft->smoke);
  EXPECT_EQ(ft->flameOffLoopSound, snd);
  EXPECT_FALSE(ft->flameCooldownSound);
  EXPECT_FALSE(wd->flameTableThirdPersonDef);
  EXPECT_EQ(w2->flameTableFirstPersonDef, ft);
  EXPECT_EQ(w2->flameTableThirdPersonDef, ft);

  auto stub = [] { return std::make_shared<std::string>("snd"); };
  WeaponDesc d;
  d.name = "w";
  auto gm = std::make_shared<XModelDesc>();
  gm->name = "gm";
  gm->boneArrays = false;
  d.models[12] = Ref(gm);
  d.strings[84] = "idle";
  d.scriptStrings[224] = "tag_a";
  d.scriptStrings[240] = "nt";
  d.scriptStrings[280] = "tag_a";
  d.sounds[388] = stub();
  d.bounceSound = std::make_shared<std::array<std::shared_ptr<std::string>, 31>>();
  (*d.bounceSound)[0] = stub();
  d.aiVsPlayerKnotCount = 1;
  d.knots[2184] = std::make_shared<std::vector<float>>();
  d.knots[2192] = std::make_shared<std::vector<float>>();
  d.knots[2188] = std::make_shared<std::vector<float>>(std::vector<float>{0.5f, 1});
  d.knots[2196] = std::make_shared<std::vector<float>>(std::vector<float>{0.25f, 2});
  d.flameFirstPerson = std::make_shared<FlameTableDesc>();
  d.flameFirstPerson->name = "ft";
  auto fire = std::make_shared<MaterialDesc>();
  fire->name = "fire";
  d.flameFirstPerson->materials[0] = Ref(fire);
  d.flameFirstPerson->sounds[0] = stub();
  WeaponDesc d2;
  d2.name = "w2";
  d2.flameFirstPerson = d2.flameThirdPerson = d.flameFirstPerson;
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  SoundDesc sound{"snd", nullptr};
  w.AddAsset(kSound, [sound](StreamWriter &s) { WriteSound(s, sound); });
  w.AddAsset(kWeapon, [d](StreamWriter &s) { WriteWeapon(s, d); });
  w.AddAsset(kWeapon, [d2](StreamWriter &s) { WriteWeapon(s, d2); });
  EXPECT_TRUE(SameBytes(WriterData(w, 3, strings), g.data));
}
