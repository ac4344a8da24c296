// The game frame with running scripts: trigger notifications delivered in passes with the due
// threads run between them, stale entries dropped, a full queue notifying at once, the players'
// state-change notifications (each once per change) and notetracks heard one by one. A test game type's damage callback
// makes the script watch an entity under a number and log what it hears into level.args.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/model_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

const char kWatcher[] = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) {}
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) { self watch( c ); }
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) {}

watch( label )
{
	self.callback = label;
	self thread onTrigger();
	self thread onState( "weapon_change" );
	self thread onState( "begin_firing" );
	self thread onState( "end_firing" );
	self thread onState( "night_vision_on" );
	self thread onState( "night_vision_off" );
	self thread onState( "sprint_begin" );
	self thread onState( "sprint_end" );
	self thread onState( "animnote" );
}

onTrigger()
{
	for ( ;; )
	{
		self waittill( "trigger", other );
		log( self.callback + " trigger " + other.callback );
	}
}

onState( name )
{
	for ( ;; )
	{
		self waittill( name, arg );
		if ( isdefined( arg ) )
			log( self.callback + " " + name + " " + arg );
		else
			log( self.callback + " " + name );
	}
}

log( text )
{
	if ( !isdefined( level.args ) )
		level.args = [];
	level.args[ level.args.size ] = text;
}
)";

class FrameScripts : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members =
        fixtures::GameStartScripts({{"maps/mp/gametypes/_callbacksetup.gsc", kWatcher}});
    members.push_back(MapMember("mp_gstest", fixtures::GameStartRoom()));
    // A rig and a clip of 11 frames whose notetracks lie at 0.2 and 0.8 of it.
    for (const auto &[path, bytes] : modelwriter::ModelFiles("rig", fixtures::ThreeBoneRig("rig")))
      members.push_back({path, std::string(bytes.begin(), bytes.end())});
    modelwriter::Anim clip;
    clip.frameCount = 11;
    clip.notetracks = {{"early", 2}, {"late", 8}};
    for (const auto &[name, anim] : {std::pair<const char *, modelwriter::Anim>{"void", {}}, {"clip", clip}}) {
      const std::vector<uint8_t> bytes = modelwriter::WriteXAnimFile(anim);
      members.push_back({std::string("xanim/") + name, std::string(bytes.begin(), bytes.end())});
    }
    StartFiles(members);
    LoadMap("mp_gstest");
    ASSERT_EQ(StartGame(), "");
  }

  void TearDown() override {
    if (tree_) {
      Com_SafeServerDObjFree(animated_);
      XAnimReleaseTree(tree_);
    }
    g_entities[0].client = nullptr;
    GameStartTest::TearDown();
  }

  // A new entity the scripts watch under the number.
  static gentity *Watched(int label) {
    gentity *ent = G_Spawn();
    Watch(ent, label);
    return ent;
  }

  static void Watch(gentity *ent, int label) {
    const vec3_t zero = {0, 0, 0};
    GScr_RunActorDamageCallback(ent, nullptr, nullptr, label, 0, 0, 0, zero, zero, 0, 0);
  }

  // What the scripts logged since the last call.
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    const scr_value_t log = LevelField("args");
    if (log.type != SCR_TYPE_OBJECT) return out;
    for (int i = 0;; ++i) {
      const unsigned int index = Scr_FindArrayIndex(kInst, log.u.pointerValue, i);
      if (!index) break;
      if (i >= seen_) out.push_back(StringOf(Scr_GetVariableValue(kInst, index)));
    }
    seen_ += static_cast<int>(out.size());
    return out;
  }

  void Frame(int msec = 50) { G_RunFrame(level.time + msec); }

  // Gives the entity an animated model playing the clip, its notetracks notified as notify.
  void Animate(gentity *ent, const char *notify) {
    DObjInitEmptyDupParts();
    XAnimInit();
    xanim_list_t *list = XAnimCreateAnims("frametree", 2, XModelHunkAlloc);
    ASSERT_TRUE(XAnimFindData("clip", XModelHunkAlloc));
    XAnimBlend(list, 0, "root", 1, 1, 0);
    XAnimCreate(list, 1, "clip");
    tree_ = XAnimAllocTree(list);
    animated_ = static_cast<int>(ent - g_entities);
    const dobj_model_entry_t entry{XModelFindOrLoad("rig", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
    DObj *obj = Com_ServerDObjCreate(animated_, &entry, 1, tree_);
    ASSERT_NE(obj, nullptr);
    const scr_string_t name = Scr_InternString(notify, kInst, 0);
    XAnimSetGoalWeight(1, obj, 1, 0, 1, name, 0, false);
  }

  int seen_ = 0;
  xanim_tree_t *tree_ = nullptr;
  int animated_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(FrameScripts, AnEntityTriggeredTwiceHearsBothInConsecutivePasses) {
  gentity *t = Watched(1);
  gentity *a = Watched(2);
  gentity *b = Watched(3);
  G_Trigger(t, a);
  G_Trigger(t, b);
  G_Trigger(a, b);
  EXPECT_EQ(Logged(), Lines{}) << "queued, not yet delivered";
  Frame();
  // Pass one tells t and a (t's second entry waits); its threads run and wait again; pass two
  // tells t of b.
  // (Threads woken at one time resume in no order the frame promises.)
  Lines heard = Logged();
  ASSERT_EQ(heard.size(), 3u);
  std::sort(heard.begin(), heard.begin() + 2);
  EXPECT_EQ(heard, (Lines{"1 trigger 2", "2 trigger 3", "1 trigger 3"}));
  EXPECT_EQ(level.pendingTriggerListSize, 0);
  EXPECT_EQ(level.currentTriggerListSize, 0);
  Frame();
  EXPECT_EQ(Logged(), Lines{});
}

TEST_F(FrameScripts, AnEntryWhoseEntityWasFreedOrReusedIsDropped) {
  struct Case {
    const char *what;
    bool freeSelf;  // else the other entity
    bool reuse;
  } cases[] = {
      {"other freed", false, false},
      {"other freed and its slot reused", false, true},
      {"self freed", true, false},
      {"self freed and its slot reused", true, true},
  };
  int label = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *self = Watched(label);
    gentity *other = Watched(label + 1);
    gentity *control = Watched(label + 2);
    G_Trigger(self, other);
    G_Trigger(control, control);
    gentity *gone = c.freeSelf ? self : other;
    G_FreeEntity(gone);
    if (c.reuse) {
      G_InitGentity(gone);
      Watch(gone, label + 3);
    }
    Frame();
    const std::string controlLine = std::to_string(label + 2) + " trigger " + std::to_string(label + 2);
    EXPECT_EQ(Logged(), Lines{controlLine});
    G_FreeEntity(control);
    G_FreeEntity(c.freeSelf ? other : self);
    if (c.reuse) G_FreeEntity(gone);
    label += 10;
  }
}

TEST_F(FrameScripts, AFullQueueNotifiesAtOnceAndEveryQueuedEntryIsDeliveredInItsOwnPass) {
  gentity *t = Watched(1);
  gentity *a = Watched(2);
  gentity *b = Watched(3);
  for (int i = 0; i < MAX_TRIGGER_INFO; ++i) G_Trigger(t, a);
  EXPECT_EQ(level.pendingTriggerListSize, MAX_TRIGGER_INFO);
  G_Trigger(t, b);
  EXPECT_EQ(level.pendingTriggerListSize, MAX_TRIGGER_INFO);
  Scr_RunDueThreadsProfiled(kInst);
  EXPECT_EQ(Logged(), Lines{"1 trigger 3"});
  Frame();
  EXPECT_EQ(Logged(), Lines(MAX_TRIGGER_INFO, "1 trigger 2"));
}

TEST_F(FrameScripts, APlayerHearsEachChangeOfHisStateOnce) {
  gentity *player = &g_entities[0];
  ASSERT_EQ(player->client, &g_clients[0]);
  g_clients[0] = {};
  G_InitGentity(player);
  Watch(player, 9);
  player_state_t &ps = player->client->ps;
  const int weapon = G_GetWeaponIndexForName("defaultweapon_mp");
  ASSERT_GT(weapon, 0);
  struct Step {
    const char *what;
    void (*change)(player_state_t &ps, int weapon);
    Lines heard;
  } steps[] = {
      {"nothing changed", [](player_state_t &, int) {}, {}},
      {"all four at once",
       [](player_state_t &ps, int weapon) {
         ps.weapon = weapon;
         ps.weaponstate = 5;
         ps.weapFlags = 0x40;
         ps.sprintState.lastSprintStart = 100;
       },
       {"9 weapon_change defaultweapon_mp", "9 begin_firing", "9 night_vision_on", "9 sprint_begin"}},
      {"the same again", [](player_state_t &, int) {}, {}},
      {"dead while firing", [](player_state_t &ps, int) { ps.pm_type = 8; }, {"9 end_firing"}},
      {"alive again", [](player_state_t &ps, int) { ps.pm_type = 0; }, {"9 begin_firing"}},
      {"other weapon flags", [](player_state_t &ps, int) { ps.weapFlags = 0x3F; }, {"9 night_vision_off"}},
      {"sprint ended", [](player_state_t &ps, int) { ps.sprintState.lastSprintEnd = 200; }, {"9 sprint_end"}},
      {"sprint ended at its start", [](player_state_t &ps, int) { ps.sprintState.lastSprintEnd = 100; }, {}},
      {"no weapon, not firing",
       [](player_state_t &ps, int) {
         ps.weapon = 0;
         ps.weaponstate = 0;
       },
       {"9 weapon_change none", "9 end_firing"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.change(ps, weapon);
    Frame();
    Lines heard = Logged(), expected = step.heard;
    std::sort(heard.begin(), heard.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
  }
  G_FreeEntity(player);
}

TEST_F(FrameScripts, NotetracksOfOneFrameAreHeardOneByOne) {
  gentity *ent = Watched(5);
  Animate(ent, "animnote");
  // One frame passes the whole clip: each notetrack stops the advance and the woken thread waits
  // again before the next one.
  Frame(1000);
  EXPECT_EQ(Logged(), (Lines{"5 animnote early", "5 animnote late"}));
  // An entity that asks for no notetrack threads is not advanced here: the clip's end waits.
  ent->flags |= FL_NO_NOTETRACK_THREADS;
  Frame(1000);
  EXPECT_EQ(Logged(), Lines{});
  ent->flags &= ~FL_NO_NOTETRACK_THREADS;
  Frame(1000);
  // (A finished clip repeats its end at every advance.)
  const Lines heard = Logged();
  ASSERT_FALSE(heard.empty());
  for (const std::string &line : heard) EXPECT_EQ(line, "5 animnote end");
}

}  // namespace
