// Weapon fire and bullet hits on the client: the impact effect and sound by weapon, surface and
// flags; the water and no-blood cases of a hit; tracers and fly-bys by shooter; brass by event;
// tracer beam widths and the frame's beam limit; and the drop errors of a bad weapon.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "cg_test_aliases.h"
#include "cg_test_support.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_events.h"
#include "cgame/cg_impact_tables.h"
#include "cgame/cg_weapon_fire.h"
#include "effects/effects_public.h"

namespace {

// Feeds shots, hits and brass events to the client's weapon code and reads the outcome from global
// logs: effects played, sounds played, live tracers, beams and cg_weaponFireRecord. The fixture
// swaps the global weapon table, impact record and media sounds for its own, in which names spell
// out their slot, so an effect called k3_t13 can only have come from kind 3, target 13. TearDown
// puts the globals back, which matters because they point into the fixture. The logs add up across
// calls, so tests that loop over cases clear what they are about to check.
constexpr int kRifle = 1, kBolt = 2, kSilent = 3, kGrenade = 4, kLarge = 5, kWeapons = 5;
// Surface numbers index cg_surfaceNames and also serve as the target in the impact record, which
// is why metal shows up as _t13.
constexpr int kMetal = 13, kGlass = 9, kWater = 20;
// Entity numbers also set the positions: SetUp puts each at x = 100 times its number, so the
// shooter stands at 500 and the target at 600.
constexpr int kShooter = 5, kTarget = 6, kOwn = 2;

// Null turns into an empty string, so a table row can write "" for no effect.
std::string EffectName(const fx_t *fx) { return fx ? FX_GetEffectName(fx) : ""; }
std::string AliasName(const snd_alias_list_t *list) { return list && list->aliasName ? list->aliasName : ""; }

class WeaponFire : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) saved_[i] = bg_weaponDefs[i];
    // Weapon 0 is replaced too, hence the arrays of kWeapons + 1; a hit with a bad weapon number
    // is played as that entry.
    for (int i = 0; i <= kWeapons; ++i) {
      defs_[i] = weapon_def_t{};
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = kWeapons;
    defs_[kRifle].impactType = 1;
    defs_[kRifle].worldShellEjectEffect = Fx("brass/world_shell");
    defs_[kRifle].viewShellEjectEffect = Fx("brass/view_shell");
    defs_[kRifle].viewLastShotEjectEffect = Fx("brass/view_last");  // no world one: the plain shells stay
    // A copy by value, so it must come after the rifle's effects are set; later changes to the
    // rifle do not reach the bolt or silent weapon.
    defs_[kBolt] = defs_[kRifle];
    defs_[kBolt].boltAction = 1;
    defs_[kSilent] = defs_[kRifle];
    // Type 0 means no impact at all, neither effect nor sound.
    defs_[kSilent].impactType = 0;
    // This weapon's impact sound comes from its own bounceSound table, by surface, and not from
    // the bullet tables.
    defs_[kGrenade].impactType = 5;
    for (int s = 0; s < CG_SURFACE_TYPES; ++s) bounce_[s] = Alias("bounce_" + std::string(cg_surfaceNames[s]));
    defs_[kGrenade].bounceSound = bounce_;
    defs_[kLarge].impactType = 2;
    // Every entry of the record names its kind and target.
    for (int k = 0; k < CG_IMPACT_KINDS; ++k)
      for (int t = 0; t < CG_IMPACT_TARGETS; ++t)
        entries_[k].effects[t] = Fx("k" + std::to_string(k) + "_t" + std::to_string(t));
    record_.name = "";
    // The record points into the fixture's own array, so it has to be withdrawn before the fixture
    // is destroyed; TearDown does that first.
    record_.table = entries_;
    CG_SetImpactEffects(0, &record_);
    savedSounds_ = cg_mediaSounds;
    for (int table = 0; table < CG_SND_BULLET_TABLES; ++table)
      for (int s = 0; s < CG_SURFACE_TYPES; ++s)
        cg_mediaSounds.bullet[table][s] = Alias("bullet" + std::to_string(table) + "_" + cg_surfaceNames[s]);
    // Only the slot for impact type 1 is filled here. The rifle therefore has an armour sound,
    // while the large weapon, type 2, falls back to its bullet sound.
    cg_mediaSounds.weaponImpact[0][1] = Alias("veh_armor_1");
    cgArray[0] = cgame_glob_t{};
    cgArray[0].time = 5000;
    cgArray[0].frametime = 50;
    snap_ = cg_snapshot_t{};
    snap_.ps.otherFlags = 0x2;
    snap_.ps.clientNum = kOwn;
    cgArray[0].nextSnap = &snap_;
    // A zeroed player state would name entity 0 as the one the view is locked to.
    cgArray[0].predictedPlayerState.viewlocked_entNum = ENTITYNUM_NONE;
    for (int n : {kShooter, kTarget, kOwn}) {
      centity_t &cent = cg_entitiesArray[0][n];
      cent = centity_t{};
      cent.nextState.number = n;
      cent.nextState.eType = ET_PLAYER;
      cent.pose.eType = ET_PLAYER;
      cent.nextState.lerp.pos.trBase[0] = 100.0f * n;
    }
    cg_entitiesArray[0][kTarget].nextState.eType = ET_GENERAL;  // a wall or a prop
    if (!Dvar_FindVar("sv_clientSideBullets")) Dvar_RegisterBool("sv_clientSideBullets", true, 0, "");
    Dvar_SetBoolByName("sv_clientSideBullets", true);
    CG_InitLocalEntities(0);
    fx_leastLog.count = 0;
    cg_soundLog.clear();
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    FX_ClearBeamLists(0);
    Dvar_SetBoolByName("cg_blood", true);
    matureWas_ = Dvar_GetBoolByName("cg_mature");
    Dvar_SetBoolByName("cg_mature", true);
    // With a chance of 1 a tracer is certain, so the counts do not hang on a random draw.
    Dvar_SetFloatByName("cg_tracerchance", 1.0f);
    Dvar_SetFloatByName("cg_tracerScale", 1.0f);
  }
  void TearDown() override {
    CG_SetImpactEffects(0, nullptr);
    cg_mediaSounds = savedSounds_;
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    // Drops the nextSnap pointer, which leads into this fixture.
    cgArray[0] = cgame_glob_t{};
    Dvar_SetFloatByName("cg_tracerchance", 0.2f);
    Dvar_SetFloatByName("cg_tracerScale", 1.0f);
    Dvar_SetBoolByName("cg_blood", true);
    Dvar_SetBoolByName("cg_mature", matureWas_);
    ClientGameTest::TearDown();
  }
  static fx_t *Fx(const std::string &name) { return const_cast<fx_t *>(FX_RegisterEffect(name.c_str())); }
  // The alias has to be added before it can be found; the pointer returned is the one the sound
  // code will hand back, so names can be compared later.
  static snd_alias_list_t *Alias(const std::string &name) {
    cgtest::AddTestAlias(name);
    return cgtest::FindTestAlias(name.c_str());
  }
  std::vector<std::string> PlayedEffects() const {
    std::vector<std::string> names;
    // Bounded by the log's size as well as its count, so a count that ran past the storage reads
    // nothing beyond the array.
    for (int i = 0; i < fx_leastLog.count && i < FX_LEAST_MAX_PLAYS; ++i) names.push_back(EffectName(fx_leastLog.plays[i].def));
    return names;
  }
  std::vector<std::string> PlayedSounds() const {
    std::vector<std::string> names;
    for (const cg_sound_log_entry_t &e : cg_soundLog)
      if (!e.stop) names.push_back(e.alias);
    return names;
  }
  static int LiveTracers() {
    int n = 0;
    cg_local_entities_t &les = cg_localEntities[0];
    // The list is a ring that closes on its sentinel, so the walk ends there; the null test covers
    // a list that was never linked.
    for (local_entity_t *le = les.sentinel.next; le && le != &les.sentinel; le = le->next) ++n;
    return n;
  }
  // The hit lands at the world origin on kTarget. Start therefore decides alone whether the shot
  // came from above or below.
  void Hit(int shooter, int weapon, int surface, int flags, const float *start, const float *normal) {
    const float at[3] = {0, 0, 0};
    CG_BulletHitEvent(at, 0, shooter, kTarget, weapon, start, normal, surface, flags, 30, 0, 254);
  }

  weapon_def_t defs_[kWeapons + 1];
  weapon_def_t *saved_[kWeapons + 1];
  int savedCount_ = 0;
  snd_alias_list_t *bounce_[CG_SURFACE_TYPES];
  impact_fx_entry_t entries_[CG_IMPACT_KINDS];
  impact_fx_t record_{};
  cg_media_sounds_t savedSounds_;
  cg_snapshot_t snap_;
  bool matureWas_ = false;
};

TEST_F(WeaponFire, TheImpactEffectAndSoundFollowTheWeaponTheSurfaceAndTheFlags) {
  struct Case {
    int weapon, surface, flags;
    const char *effect, *sound;
  } cases[] = {
      {kRifle, kMetal, 0, "k0_t13", "bullet0_metal"},
      {kRifle, kMetal, CG_IMPACT_FLAG_EXIT, "k1_t13", "bullet4_metal"},
      {kLarge, kMetal, 0, "k3_t13", "bullet1_metal"},
      {kLarge, kMetal, CG_IMPACT_FLAG_EXIT, "k4_t13", "bullet5_metal"},
      // Under water every weapon is a small bullet: the underwater kind, or the small exit.
      {kLarge, kMetal, CG_IMPACT_FLAG_UNDERWATER, "k2_t13", "bullet0_metal"},
      {kGrenade, kMetal, CG_IMPACT_FLAG_UNDERWATER | CG_IMPACT_FLAG_EXIT, "k1_t13", "bullet4_metal"},
      {kGrenade, kGlass, 0, "k9_t9", "bounce_glass"},
      {kGrenade, kGlass, CG_IMPACT_FLAG_EXIT, "k9_t9", "bounce_glass"},
      // Flesh picks its flesh type: body, body fatal, head, head fatal.
      {kLarge, 7, 0, "k3_t31", "bullet1_flesh"},
      {kLarge, 7, CG_IMPACT_FLAG_FATAL, "k3_t32", "bullet1_flesh"},
      {kLarge, 7, CG_IMPACT_FLAG_HEAD | CG_IMPACT_FLAG_FATAL, "k3_t34", "bullet1_flesh"},
      {kRifle, kMetal, CG_IMPACT_FLAG_VEHICLE_ARMOR, "k0_t13", "veh_armor_1"},
      {kLarge, kMetal, CG_IMPACT_FLAG_VEHICLE_ARMOR, "k3_t13", "bullet1_metal"},  // no armour sound for it
      {kSilent, kMetal, 0, "", ""},
      {kRifle, 99, 0, "k0_t0", "bullet0_default"},  // a surface out of range is the default
  };
  for (const Case &c : cases) {
    // Both results start as a non-null dummy, so the silent weapon's row passes only if the call
    // really writes null to each of them.
    const fx_t *effect = reinterpret_cast<const fx_t *>(1);
    snd_alias_list_t *sound = reinterpret_cast<snd_alias_list_t *>(1);
    // For ordinary surfaces the target is the surface number. Flesh is surface 7 but uses targets
    // 31 to 34, which is why a fatal head hit by the large weapon reads k3_t34.
    CG_GetImpactEffectAndSound(0, &defs_[c.weapon], c.surface, c.flags, &effect, &sound);
    EXPECT_EQ(EffectName(effect), c.effect) << c.weapon << " " << c.surface << " " << c.flags;
    EXPECT_EQ(AliasName(sound), c.sound) << c.weapon << " " << c.surface << " " << c.flags;
  }
}

TEST_F(WeaponFire, HitsPlayTheirImpactTheWaterExitAndTheNoBloodEffect) {
  const float normal[3] = {0, 0, 1};
  const float above[3] = {0, 0, 100}, below[3] = {0, 0, -100};
  struct Case {
    const char *name;
    int surface;
    const float *start;
    bool blood;
    uint32_t targetFlags;
    std::vector<std::string> effects;
  } cases[] = {
      {"metal", kMetal, above, true, 0, {"k0_t13"}},
      {"downward into water", kWater, above, true, 0, {"k1_t20", "k0_t20"}},
      {"upward out of water", kWater, below, true, 0, {"k0_t20"}},
      {"flesh", 7, above, true, 0, {"k0_t31"}},
      {"flesh without blood", 7, above, false, 0, {"impacts/flesh_hit_noblood"}},
      {"flesh of a hero", 7, above, true, 0x20, {"impacts/flesh_hit_body_nonfatal_hero"}},
      {"flesh of a hero without blood", 7, above, false, 0x20, {"impacts/flesh_hit_noblood"}},
  };
  // A shot from above enters the water and plays an exit effect before the entry one; from below
  // only the second plays. With blood off, the no-blood effect wins even over the hero flag.
  for (const Case &c : cases) {
    fx_leastLog.count = 0;
    Dvar_SetBoolByName("cg_blood", c.blood);
    cg_entitiesArray[0][kTarget].flags = c.targetFlags;
    Hit(kShooter, kRifle, c.surface, 0, c.start, normal);
    EXPECT_EQ(PlayedEffects(), c.effects) << c.name;
  }
  // A player hit while clients draw bullets also shows where the bullet left the body.
  Dvar_SetBoolByName("cg_blood", true);
  cg_entitiesArray[0][kTarget].flags = 0;
  // The target has been a general entity so far, which kept the body exit out of the rows above.
  cg_entitiesArray[0][kTarget].nextState.eType = ET_PLAYER;
  for (bool clientSide : {true, false}) {
    fx_leastLog.count = 0;
    Dvar_SetBoolByName("sv_clientSideBullets", clientSide);
    Hit(kShooter, kRifle, kMetal, 0, above, normal);
    const std::vector<std::string> expected =
        clientSide ? std::vector<std::string>{"k1_t13", "k0_t13"} : std::vector<std::string>{"k0_t13"};
    EXPECT_EQ(PlayedEffects(), expected) << clientSide;
  }
  // The exit runs from the shooter's eye through the hit.
  Dvar_SetBoolByName("sv_clientSideBullets", true);
  fx_leastLog.count = 0;
  Hit(kShooter, kRifle, kMetal, 0, above, normal);
  ASSERT_GE(fx_leastLog.count, 1);
  // The shooter's eye is at (500, 0, 60) and the hit at the origin, so the x part of the direction
  // is -500 / sqrt(250000 + 3600), about -0.993. Running from the given start (0, 0, 100) would
  // give 0.
  EXPECT_NEAR(fx_leastLog.plays[0].axis[0][0], -100.0f * kShooter / std::sqrt(250000.0f + 3600.0f), 1e-4);
  cg_entitiesArray[0][kTarget].nextState.eType = ET_GENERAL;
  // A zero normal plays no effect; the sound still plays.
  fx_leastLog.count = 0;
  cg_soundLog.clear();
  const float none[3] = {0, 0, 0};
  // Without a normal there is no direction to orient the effect by, but the sound needs only the
  // place.
  Hit(kShooter, kRifle, kMetal, 0, above, none);
  EXPECT_TRUE(PlayedEffects().empty());
  EXPECT_EQ(PlayedSounds(), std::vector<std::string>{"bullet0_metal"});
}

TEST_F(WeaponFire, TracersAndFlyBysGoByShooterAndChance) {
  const float normal[3] = {0, 0, 1}, start[3] = {0, 0, 100};
  struct Case {
    const char *name;
    int shooter, weapon;
    float chance;
    int tracers, whizbys;
    bool impact;
  } cases[] = {
      {"another player's shot", kShooter, kRifle, 1.0f, 1, 1, true},
      {"no tracer chance", kShooter, kRifle, 0.0f, 0, 1, true},
      {"the own player's shot", kOwn, kRifle, 1.0f, 0, 0, true},
      {"impact type none", kShooter, kSilent, 1.0f, 1, 1, false},
  };
  // The own player's shot makes neither tracer nor fly-by but still marks the wall. The silent
  // weapon is the reverse: it has the flight effects and no impact.
  for (const Case &c : cases) {
    CG_InitLocalEntities(0);
    fx_leastLog.count = 0;
    cg_soundLog.clear();
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    Dvar_SetFloatByName("cg_tracerchance", c.chance);
    Hit(c.shooter, c.weapon, kMetal, 0, start, normal);
    EXPECT_EQ(LiveTracers(), c.tracers) << c.name;
    EXPECT_EQ(cg_weaponFireRecord.whizbyCount, c.whizbys) << c.name;
    EXPECT_EQ(!PlayedEffects().empty(), c.impact) << c.name;
    EXPECT_EQ(!PlayedSounds().empty(), c.impact) << c.name;
  }
  // The fly-by runs from the shooter's eye to the hit.
  EXPECT_FLOAT_EQ(cg_weaponFireRecord.whizbyStart[0], 100.0f * kShooter);
  EXPECT_FLOAT_EQ(cg_weaponFireRecord.whizbyStart[2], 60.0f);
  EXPECT_EQ(cg_weaponFireRecord.whizbyShooter, kShooter);
}

TEST_F(WeaponFire, BrassFollowsTheEventTheWeaponAndTheShooter) {
  // Copies of the two states; the code under test finds the entity itself by the number they
  // carry.
  entity_state_t other = cg_entitiesArray[0][kShooter].nextState;
  entity_state_t own = cg_entitiesArray[0][kOwn].nextState;
  struct Case {
    const char *name;
    const entity_state_t *es;
    int event, weapon;
    bool fire;  // through a shot rather than the eject event
    const char *effect, *tag;
    int entity;
  } cases[] = {
      {"another's shot", &other, EV_FIRE_WEAPON, kRifle, true, "brass/world_shell", "tag_brass", kShooter},
      {"own shot", &own, EV_FIRE_WEAPON, kRifle, true, "brass/view_shell", "tag_brass", 1536 + kRifle},
      {"own last shot without a world last-shot effect", &own, EV_FIRE_WEAPON_LASTSHOT, kRifle, true,
       "brass/view_shell", "tag_brass", 1536 + kRifle},
      {"gunner", &other, EV_FIRE_GUNNER_1, kRifle, true, "brass/world_shell", "tag_gunner_brass1", kShooter},
      {"bolt action shot", &other, EV_FIRE_WEAPON, kBolt, true, nullptr, nullptr, 0},
      {"bolt action eject", &other, EV_EJECT_BRASS, kBolt, false, "brass/world_shell", "tag_brass", kShooter},
  };
  // The own player's brass leaves the view model, whose entity number is 1536 plus the weapon, so
  // 1537 for the rifle. A bolt action ejects nothing on the shot and waits for the eject event.
  for (const Case &c : cases) {
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    if (c.fire) CG_FireWeapon(0, c.es, c.event, "tag_flash", c.weapon);
    else CG_EjectWeaponBrass(c.weapon, c.event, 0, c.es);
    if (!c.effect) {
      EXPECT_EQ(cg_weaponFireRecord.brassCount, 0) << c.name;
      continue;
    }
    ASSERT_EQ(cg_weaponFireRecord.brassCount, 1) << c.name;
    EXPECT_EQ(EffectName(cg_weaponFireRecord.brassEffect), c.effect) << c.name;
    EXPECT_STREQ(cg_weaponFireRecord.brassTag, c.tag) << c.name;
    EXPECT_EQ(cg_weaponFireRecord.brassEntity, c.entity) << c.name;
  }
  // With both last-shot effects the last shot uses them.
  defs_[kRifle].worldLastShotEjectEffect = Fx("brass/world_last");
  CG_FireWeapon(0, &other, EV_FIRE_WEAPON_LASTSHOT, "tag_flash", kRifle);
  EXPECT_EQ(EffectName(cg_weaponFireRecord.brassEffect), "brass/world_last");
  // The mark goes on the client's entity, not on the state copy that was passed in.
  EXPECT_TRUE(cg_entitiesArray[0][kShooter].flags & 0x4) << "the shot marks the entity fired";
}

TEST_F(WeaponFire, AShotPlaysItsSoundKicksTheOwnViewAndMarksTheCompassAndTheFoliage) {
  defs_[kSilent].silenced = 1;
  defs_[kGrenade].weaponType = WEAPTYPE_GRENADE;
  defs_[kLarge].weaponClass = WEAPCLASS_GAS;
  struct Case {
    const char *name;
    int entity, event, weapon;
    int recoil, compass, foliage;
    float radius;
    int lastShot;
  } cases[] = {
      {"another player's shot", kShooter, EV_FIRE_WEAPON, kRifle, 0, 1, 1, 50, 0},
      {"the own shot kicks the view", kOwn, EV_FIRE_WEAPON, kRifle, 1, 1, 1, 50, 0},
      {"a last shot", kShooter, EV_FIRE_WEAPON_LASTSHOT, kRifle, 0, 1, 1, 50, 1},
      {"a silenced weapon stays off the compass", kShooter, EV_FIRE_WEAPON, kSilent, 0, 0, 1, 50, 0},
      {"a grenade stays off the compass", kShooter, EV_FIRE_WEAPON, kGrenade, 0, 0, 1, 50, 0},
      {"a gas weapon bends foliage further", kShooter, EV_FIRE_WEAPON, kLarge, 0, 1, 1, 125, 0},
      {"something else than a player bends no foliage", kTarget, EV_FIRE_WEAPON, kRifle, 0, 0, 0, 0, 0},
  };
  // The foliage and compass rows for the target depend on it not being a player; SetUp changed
  // nextState but left the pose as one.
  cg_entitiesArray[0][kTarget].pose.eType = ET_GENERAL;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    CG_FireWeapon(0, &cg_entitiesArray[0][c.entity].nextState, c.event, "tag_flash", c.weapon);
    const cg_weapon_fire_record_t &r = cg_weaponFireRecord;
    // The sound plays once in every row, silenced weapon and non-player included; the rows differ
    // in what else the shot sets off.
    EXPECT_EQ(r.fireSoundCount, 1);
    EXPECT_EQ(r.fireSound.weapon, c.weapon);
    EXPECT_EQ(r.fireSound.alternateSound, c.lastShot);
    // Without a model the sound starts at the entity's position.
    EXPECT_FLOAT_EQ(r.fireSound.origin[0], 100.0f * c.entity);
    // Recoil belongs to the own player's shot alone; firing by others must not move this client's
    // view.
    EXPECT_EQ(r.recoilCount, c.recoil);
    EXPECT_EQ(r.compassCount, c.compass);
    EXPECT_EQ(r.foliageCount, c.foliage);
    if (c.foliage) {
      EXPECT_FLOAT_EQ(r.foliageRadius, c.radius);
    }
  }
}

TEST_F(WeaponFire, TheOwnShotOfAnEmptyClipOnlyWeaponTakesItAway) {
  defs_[kRifle].clipOnly = 1;
  // Clip and reserve are looked up through these indices, so they must match the ammoclip and ammo
  // slots filled in the loop.
  defs_[kRifle].clipIndex = kRifle;
  defs_[kRifle].ammoIndex = kRifle;
  struct Case {
    const char *name;
    int clip, reserve, detonator;
    bool kept;
  } cases[] = {
      {"empty: taken", 0, 0, 0, false},
      {"a round in the clip: kept", 1, 0, 0, true},
      {"reserve left: kept", 0, 3, 0, true},
      {"a detonator: kept", 0, 0, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    defs_[kRifle].hasDetonator = c.detonator;
    player_state_t &ps = cgArray[0].predictedPlayerState;
    ps.weapon = kRifle;
    // Owned weapons are bits, here bit 1 of the first word. It is set again for each row, because
    // the first row's shot clears it.
    ps.weapons[0] = 1u << kRifle;
    ps.ammoclip[kRifle] = c.clip;
    ps.ammo[kRifle] = c.reserve;
    CG_FireWeapon(0, &cg_entitiesArray[0][kOwn].nextState, EV_FIRE_WEAPON, "tag_flash", kRifle);
    // The weapon goes only when the clip is empty, the reserve is empty and there is no detonator;
    // any one of them keeps the bit.
    EXPECT_EQ((ps.weapons[0] >> kRifle) & 1u, c.kept ? 1u : 0u);
  }
}

TEST_F(WeaponFire, MeleeBloodPlaysOnTheViewModelsTagByKindAndBlood) {
  entity_state_t es = cg_entitiesArray[0][kOwn].nextState;
  es.weapon = kRifle;
  struct Case {
    int kind;
    bool blood;
    const char *effect;  // null: nothing plays
  } cases[] = {{1, true, "impacts/flesh_hit_knife_mp"},
               {2, true, "impacts/flesh_hit_knife_mp"},
               {1, false, "impacts/flesh_hit_knife_noblood"},
               {3, true, nullptr}};
  for (const Case &c : cases) {
    Dvar_SetBoolByName("cg_blood", c.blood);
    // This counter is not cleared by SetUp, so the test compares before and after instead of
    // expecting a fixed number.
    const int before = cg_leastFxOnTagCount;
    CG_PlayMeleeBloodEffect(c.kind, &es, 0);
    // Kind 3 plays nothing, and the counter must stay as it was.
    if (!c.effect) {
      EXPECT_EQ(cg_leastFxOnTagCount, before) << c.kind;
      continue;
    }
    ASSERT_EQ(cg_leastFxOnTagCount, before + 1) << c.kind;
    EXPECT_EQ(EffectName(static_cast<const fx_t *>(cg_leastFxOnTagLast.effect)), c.effect) << c.kind;
    EXPECT_EQ(cg_leastFxOnTagLast.entity, 1536 + kRifle) << c.kind;
  }
}

TEST_F(WeaponFire, TheDogBiteIsBoltedToTheVictimsBoneByBlood) {
  struct Case {
    bool blood, mature;
    const char *effect;
  } cases[] = {{true, true, "impacts/fx_deathfx_dogbite"},
               {false, true, "impacts/flesh_hit_knife_noblood"},
               {true, false, "impacts/flesh_hit_knife_noblood"}};
  // The bloody effect needs both settings on; either one off gives the no-blood effect, on the
  // same bone and at the same client time.
  for (const Case &c : cases) {
    Dvar_SetBoolByName("cg_blood", c.blood);
    Dvar_SetBoolByName("cg_mature", c.mature);
    fx_leastLog.count = 0;
    CG_PlayDogBiteEffect(0, kTarget, 12);
    ASSERT_EQ(fx_leastLog.count, 1) << c.effect;
    const fx_least_play_t &play = fx_leastLog.plays[0];
    EXPECT_EQ(EffectName(play.def), c.effect);
    EXPECT_EQ(play.boltEntity, kTarget);
    EXPECT_EQ(play.boltBone, 12);
    EXPECT_EQ(play.time, 5000);
  }
}

TEST_F(WeaponFire, AFloatingMolotovLaunchesItsProjectileModel) {
  static XModel model{};
  centity_t &cent = cg_entitiesArray[0][kShooter];
  cent.pose.origin[0] = 10, cent.pose.origin[1] = 20, cent.pose.origin[2] = 30;
  // A yaw of 90 degrees turns the forward axis from x to y, so launchAxis[0][1] becomes 1.
  cent.pose.angles[1] = 90;
  entity_state_t es = cent.nextState;
  // Changed only in the copy, so a launch velocity of 7 shows that the speed is taken from the
  // state passed in.
  es.lerp.pos.trDelta[0] = 7;
  for (bool hasModel : {false, true}) {
    defs_[kGrenade].projectileModel = hasModel ? &model : nullptr;
    // Set after es was copied, so es still carries weapon 0. The model can only be found through
    // the entity's own state.
    cent.nextState.weapon = kGrenade;
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    CG_MolotovFloat(&cent, &es);
    const cg_weapon_fire_record_t &r = cg_weaponFireRecord;
    ASSERT_EQ(r.launchCount, hasModel ? 1 : 0);
    // Without a projectile model nothing is launched, so there is no record to look at.
    if (!hasModel) continue;
    EXPECT_EQ(r.launchModel, &model);
    EXPECT_FLOAT_EQ(r.launchOrigin[2], 35.0f) << "5 units above the pose";
    EXPECT_NEAR(r.launchAxis[0][1], 1.0f, 1e-6f) << "turned by the pose's yaw";
    EXPECT_FLOAT_EQ(r.launchVelocity[0], 7.0f);
    EXPECT_EQ(r.launchKind, 17);
  }
  defs_[kGrenade].projectileModel = nullptr;
}

TEST_F(WeaponFire, TheViewOriginOfTheShotFallsBackOnTurretsAndVehiclesWithoutModels) {
  player_state_t ps{};
  ps.origin[0] = 10, ps.origin[1] = 20, ps.origin[2] = 30;
  ps.viewHeightCurrent = 60;
  ps.viewlocked_entNum = kTarget;
  float origin[3] = {};
  ps.eFlags = 0x100;  // on a turret without a model instance
  // The text is split after \x15 because a hex escape takes in every hex digit that follows, and
  // the C of the function's name is one.
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_GetPlayerViewOrigin(0, &ps, origin); }),
            "1:\x15" "CG_GetPlayerViewOrigin: Unable to get DObj for turret entity 6");
  ps.eFlags = 0x4000;  // driving a vehicle without its tag
  // The call reports failure yet still fills in a usable point: the player's origin raised by 8,
  // so z is 30 + 8 = 38.
  EXPECT_FALSE(CG_GetPlayerViewOrigin(0, &ps, origin));
  EXPECT_FLOAT_EQ(origin[0], 10.0f);
  EXPECT_FLOAT_EQ(origin[2], 38.0f) << "8 units above the origin";
  ps.eFlags = 0;  // on foot: the shared view origin
  float expected[3];
  // Asked with the same client time as the call under test, so both work from the same input.
  BG_GetPlayerViewOrigin(&ps, cgArray[0].time, expected);
  EXPECT_TRUE(CG_GetPlayerViewOrigin(0, &ps, origin));
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(origin[i], expected[i]);
}

TEST_F(WeaponFire, AWeaponPastTheCountIsADropErrorInFireAndBrass) {
  entity_state_t es = cg_entitiesArray[0][kShooter].nextState;
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_FireWeapon(0, &es, EV_FIRE_WEAPON, "tag_flash", kWeapons + 1); }),
            "1:\x15" "CG_FireWeapon: weapon >= BG_GetNumWeapons()");
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_EjectWeaponBrass(kWeapons + 1, EV_EJECT_BRASS, 0, &es); }),
            "1:\x15" "CG_EjectWeaponBrass: ent->weapon >= BG_GetNumWeapons()");
  // A hit with a bad weapon plays as weapon 0 (no impact type: nothing but the flight effects).
  const float normal[3] = {0, 0, 1}, start[3] = {0, 0, 100};
  // Unlike firing and brass, a hit with weapon 12 raises no error. Weapon 0 has impact type 0, so
  // no impact effect plays.
  EXPECT_EQ(cgtest::ErrorOf([&] { Hit(kShooter, kWeapons + 7, kMetal, 0, start, normal); }), "");
  EXPECT_TRUE(PlayedEffects().empty());
}

TEST_F(WeaponFire, TracerBeamsScaleWithDistanceAndTheFrameTakesNinetySix) {
  cg_frameViews[0] = cg_frame_view_t{};
  const float nearPoint[3] = {0, 0, 0}, farPoint[3] = {30000, 0, 0};
  for (float scale : {1.0f, 4.0f}) {
    FX_ClearBeamLists(0);
    Dvar_SetFloatByName("cg_tracerScale", scale);
    // The near point sits at the zeroed view's origin and keeps the base width of 4. The far end
    // grows with the scale, to 16 at scale 4. The segments come from length: 30000 / 100 * 8 =
    // 2400.
    CG_AddTracerBeam(0, nearPoint, farPoint);
    ASSERT_EQ(fx_leastLists[0].beamCount, 1);
    const fx_beam_t &beam = fx_leastLists[0].beams[0];
    EXPECT_FLOAT_EQ(beam.beginWidth, 4.0f) << scale;
    EXPECT_FLOAT_EQ(beam.endWidth, 4.0f * scale) << scale;
    EXPECT_EQ(beam.beginColor, 0xffffffffu);
    EXPECT_EQ(beam.segmentCount, 2400) << "eight corkscrew segments per 100 units";
  }
  FX_ClearBeamLists(0);
  // One call more than the frame takes; the last is dropped and the count stays at 96.
  for (int i = 0; i < 97; ++i) CG_AddTracerBeam(0, nearPoint, farPoint);
  EXPECT_EQ(fx_leastLists[0].beamCount, 96);
}

TEST_F(WeaponFire, ATracerBeamsCorkscrewCountIsHeldAtTheIntsEnds) {
  cg_frameViews[0] = cg_frame_view_t{};
  Dvar_SetFloatByName("cg_tracerScale", 1.0f);
  const float nearPoint[3] = {0, 0, 0};
  struct Case {
    float far[3];
    float screwDist;
    int segments;
    const char *what;
  } cases[] = {
      {{300, 0, 0}, 100.0f, 24, "an ordinary length"},
      {{1e20f, 0, 0}, 100.0f, INT_MAX, "a length past the float's range"},
      {{160, 0, 0}, 1e-30f, INT_MAX, "a tiny screw distance"},
      {{NAN, 0, 0}, 100.0f, 0, "an end of no number"},
      {{300, 0, 0}, 0.0f, 0, "no screw distance"},
  };
  // The plain row is 300 / 100 * 8 = 24. Squaring 1e20 overflows a float to infinity, and 160 * 8
  // / 1e-30 is far above any int; both are held at INT_MAX. Converting such a float to int is
  // undefined in C++, so the limit has to apply before the cast. A NaN length or a zero distance
  // gives 0, and the beam is still added.
  for (const Case &c : cases) {
    FX_ClearBeamLists(0);
    Dvar_SetFloatByName("cg_tracerScrewDist", c.screwDist);
    CG_AddTracerBeam(0, nearPoint, c.far);
    ASSERT_EQ(fx_leastLists[0].beamCount, 1) << c.what;
    EXPECT_EQ(fx_leastLists[0].beams[0].segmentCount, c.segments) << c.what;
  }
  // SetUp does not set this one, and the 2400 segments expected by the test above depend on a
  // distance of 100.
  Dvar_SetFloatByName("cg_tracerScrewDist", 100.0f);
  FX_ClearBeamLists(0);
}

}  // namespace
