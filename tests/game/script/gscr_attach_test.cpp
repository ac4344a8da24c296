// Attachments, hidden parts, squad visibility and links through the interpreter: slots and their
// limit, the ignore-collision bits moving with their slots, hidden-part bits, link offsets and
// every link error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures/entity_models_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

using fixtures::ScriptCase;

// level.made is read back by the test: the compiler's own copies of field names are released when
// loading ends, so the name is kept as a text of the script too.
const char kHelpers[] = R"(
fieldnames()
{
	names = "made";
}

body()
{
	e = spawn( "script_model", ( 0, 0, 0 ) );
	e setmodel( "entity_body" );
	level.made = e;
	return e;
}

bare()
{
	e = spawn( "info_notnull", ( 10, 0, 0 ) );
	level.made = e;
	return e;
}
)";

// A row holds the case's name, its script, the logged values joined by "|" and the error that ends
// it, empty when it runs through. In "limit" i goes from 0 to 18, so 19 hats are attached, each to
// a tag of its own ("t0" to "t18") because a repeated pair of model and tag is refused; the
// twentieth attach fails. In "detach moves down" slot 0 is freed, so the gun goes from slot 1 to 0
// and the second hat from 2 to 1, each with its ignore-collision bit.
const ScriptCase kAttachCases[] = {
    {"attach and read",
     "e = body(); e attach( \"entity_hat\", \"J_HIP\" ); e attach( \"entity_gun\", \"j_knee\", 1 ); "
     "log( e getattachsize() ); log( e getattachmodelname( 1 ) ); log( e getattachtagname( 0 ) ); "
     "log( e getattachignorecollision( 1 ) ); log( e getattachignorecollision( 0 ) );",
     "2|entity_gun|j_hip|1|0", ""},
    {"default tag", "e = body(); e attach( \"entity_hat\" ); log( e getattachsize() ); log( e getattachtagname( 0 ) );",
     "1|", ""},
    {"already attached", "e = body(); e attach( \"entity_hat\", \"j_hip\" ); e attach( \"entity_hat\", \"j_hip\" );",
     "", "model 'entity_hat' already attached to tag 'j_hip'"},
    {"limit",
     "e = body(); for ( i = 0; i < 19; i++ ) e attach( \"entity_hat\", \"t\" + i ); log( e getattachsize() ); "
     "e attach( \"entity_gun\", \"j_hip\" );",
     "19", "failed to attach model 'entity_gun' to tag 'j_hip'"},
    {"detach moves down",
     "e = body(); e attach( \"entity_hat\", \"j_hip\" ); e attach( \"entity_gun\", \"j_knee\", 1 ); "
     "e attach( \"entity_hat\", \"j_knee\", 1 ); e detach( \"entity_hat\", \"j_hip\" ); log( e getattachsize() ); "
     "log( e getattachmodelname( 0 ) ); log( e getattachignorecollision( 0 ) ); log( e getattachignorecollision( 1 ) ); "
     "log( e getattachtagname( 1 ) );",
     "2|entity_gun|1|1|j_knee", ""},
    {"detach missing", "e = body(); e attach( \"entity_hat\", \"j_hip\" ); e detach( \"entity_gun\", \"j_hip\" );", "",
     "failed to detach model 'entity_gun' from tag 'j_hip'"},
    {"detach never named", "e = body(); e detach( \"no_such_model_name\" );", "",
     "failed to detach model 'no_such_model_name' from tag ''"},
    {"detachall",
     "e = body(); e attach( \"entity_hat\" ); e attach( \"entity_gun\", \"\", 1 ); e detachall(); "
     "log( e getattachsize() );",
     "0", ""},
    {"index above", "e = body(); e getattachmodelname( 19 );", "", "bad index"},
    {"free slot", "e = body(); e getattachtagname( 0 );", "", "bad index"},
    {"negative slot", "e = body(); e getattachignorecollision( -1 );", "", "bad index"},
    {"hide bone 0", "e = body(); e hidepart( \"TAG_ORIGIN\" );", "", ""},
    {"hide in model",
     "e = body(); e attach( \"entity_hat\", \"j_hip\" ); e hidepart( \"hat1\", \"entity_hat\" ); "
     "e hidepart( \"j_knee\" ); e showpart( \"j_knee\" );",
     "", ""},
    {"show all", "e = body(); e hidepart( \"j_hip\" ); e showallparts();", "", ""},
    {"missing part", "e = body(); e hidepart( \"nope\" );", "", "cannot find part 'nope' in entity model"},
    {"part not in model", "e = body(); e attach( \"entity_hat\", \"j_hip\" ); e showpart( \"j_hip\", \"entity_hat\" );",
     "", "cannot find part 'j_hip' in entity model 'entity_hat'"},
    {"no model", "e = bare(); e hidepart( \"j_hip\" );", "", "entity has no model"},
    {"no model show all", "e = bare(); e showallparts();", "", "entity has no model"},
    {"squad count", "e = body(); e setvisibletosquad( 1, 2 );", "",
     "setvisibletosquad requires squad number as parameter. "},
    {"squad", "e = body(); e setvisibletosquad( 0 );", "", ""},
    {"other squad", "e = body(); e setvisibletosquad( 3 );", "", ""},
    {"link unsupported", "e = bare(); e linkto( body() );", "",
     "entity (classname: 'info_notnull') does not currently support linkTo"},
    {"link no parameter", "e = bare(); e enablelinkto(); e linkto();", "", "parameter 1 does not exist"},
    {"link not an entity", "e = bare(); e enablelinkto(); e linkto( level );", "", "not an entity"},
    {"enable twice", "e = bare(); e enablelinkto(); e enablelinkto();", "", "entity already has linkTo enabled"},
    {"mover links from its spawn", "e = body(); e enablelinkto();", "", "entity already has linkTo enabled"},
    {"enable on a player", "self enablelinkto();", "",
     "entity (classname: 'player') does not currently support enableLinkTo"},
    {"parent without model",
     "e = bare(); e enablelinkto(); p = spawn( \"info_notnull\", ( 0, 0, 0 ) ); "
     "e linkto( p, \"j_hip\" );",
     "", "failed to link entity since parent has no model"},
    {"parent lacks tag", "p = body(); e = bare(); e enablelinkto(); e linkto( p, \"Nope\" );", "",
     "failed to link entity since tag 'nope' does not exist in parent model 'entity_body'"},
    {"cycle", "a = body(); b = body(); a linkto( b ); b linkto( a );", "",
     "failed to link entity"},
    {"link offsets", "p = body(); e = bare(); e enablelinkto(); e linkto( p, \"\", ( 1, 2, 3 ), ( 0, 90, 0 ) );", "",
     ""},
    {"link keeps place", "p = body(); e = bare(); e enablelinkto(); e linkto( p, \"j_hip\" );", "", ""},
    {"unlink", "p = body(); e = bare(); e enablelinkto(); e linkto( p ); e unlink();", "", ""},
};

// The whole table is loaded as one script for each test. A test then runs rows by name and
// inspects the entity that body() or bare() left in level.made, so a row used through RunCase has
// to call one of them.
class ScriptAttach : public fixtures::ScriptCaseTest {
 protected:
  // player_ and the script strings are touched only after the base SetUp and StartWithCases have
  // run; keep that order.
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kAttachCases), std::end(kAttachCases)}, kHelpers, fixtures::EntityModelMembers());
    // The bot as a spawned player.
    player_->s.eType = ET_PLAYER;
    // The classname goes into the text of the link errors: "enable on a player" expects
    // (classname: 'player').
    Scr_SetStringSlot(kInstance, scr_const.player, &player_->classname);
    // The flag is up only while the three models get their numbers, before any case names them in
    // setmodel or attach. Number 0 stands for no model, hence the check for more than 0.
    level.initializing = 1;
    for (const char *model : {"entity_body", "entity_hat", "entity_gun"}) ASSERT_GT(G_ModelIndex(model), 0);
    level.initializing = 0;
  }
  // The entity the case made last (level.made).
  gentity *Made() {
    const scr_value_t v = LevelField("made");
    // An ASSERT_ macro returns without a value and fits only void functions. Here the failure is
    // recorded and null is returned, which callers that use the entity catch with ASSERT_NE.
    if (v.type != SCR_TYPE_OBJECT) ADD_FAILURE() << "type " << v.type;
    if (v.type != SCR_TYPE_OBJECT) return nullptr;
    // The script object's id leads to the entity number, which indexes the global array; the
    // pointer is not owned by the caller.
    return &g_entities[Scr_GetEntityIdRef(kInstance, v.u.pointerValue).entnum];
  }
  gentity *RunCase(const char *name) {
    const size_t i = Find(name);
    // player_ is what the script sees as self.
    const auto [logged, error] = Run(i, player_);
    // These are EXPECT checks, so a mismatch is reported with the case's name and the entity is
    // still returned for the caller's own checks.
    EXPECT_EQ(logged, cases_[i].logged) << name;
    EXPECT_EQ(error, cases_[i].error) << name;
    return Made();
  }
  static constexpr scr_instance_t kInstance = SCRIPTINSTANCE_SERVER;
};

TEST_F(ScriptAttach, SlotsLimitAndErrors) {
  // Script output and errors are what matters here. Rows such as "show all" or "unlink" log
  // nothing, so their effect on the entity is checked by the tests below, which run them again by
  // name.
  RunAll(player_, [] {});
}

// The refused second attach also takes away the first one: the hat was in slot 0, and after the
// error that slot holds model 0, which marks it as free.
TEST_F(ScriptAttach, AnAttachOfAnAttachedModelLeavesItDetached) {
  gentity *e = RunCase("already attached");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->attachModelNames[0], 0);
}

TEST_F(ScriptAttach, AFailedDetachListsTheAttachments) {
  // The capture has to exist before the case runs. The list of attachments is printed, while the
  // script error holds only the "failed to detach" line.
  PrintCapture capture;
  RunCase("detach missing");
  EXPECT_NE(capture.Text().find("Current attachments:\nmodel: 'entity_hat', tag: 'j_hip'\n"), std::string::npos);
}

// Bone n is bit 0x80000000 >> n of the first word, counted from the top: bone 0 gives 0x80000000
// and bone 4 gives 0x08000000. The entity state and the server's animated model each keep a copy
// of the bits, and both have to follow hidepart and showallparts.
TEST_F(ScriptAttach, HiddenPartBitsInTheStateAndTheAnimatedModel) {
  gentity *e = RunCase("hide bone 0");
  ASSERT_NE(e, nullptr);
  // Bone 0 is the top bit, the sign of a signed word, so the comparison is made unsigned.
  EXPECT_EQ(static_cast<uint32_t>(e->s.partBits[0]), 0x80000000u);
  EXPECT_EQ(Com_GetServerDObj(e->s.number)->hiddenParts[0], 0x80000000u);
  // The hat's bones follow the body's three: "hat1" is bone 4; "j_knee" was hidden and shown.
  e = RunCase("hide in model");
  EXPECT_EQ(static_cast<uint32_t>(e->s.partBits[0]), 0x08000000u);
  e = RunCase("show all");
  // Words 0 to 3 cover bones 0 to 127, 32 to a word.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->s.partBits[i], 0) << i;
  EXPECT_EQ(Com_GetServerDObj(e->s.number)->hiddenParts[0], 0u);
}

TEST_F(ScriptAttach, VisibleToOneSquadOnly) {
  gentity *e = RunCase("squad");
  EXPECT_NE(e->svFlags & 0x80, 0);
  // A set bit hides the entity from the client of that number. ~0x2 leaves only bit 1 clear, so
  // among clients 0 to 31 just client 1 sees it; the second word, for clients 32 to 63, stays all
  // ones.
  EXPECT_EQ(e->clientMask[0], ~0x2);  // client 1 is in squad 0
  EXPECT_EQ(e->clientMask[1], -1);
  e = RunCase("other squad");
  // With no client in squad 3 no bit is cleared, and the entity is hidden from all of clients 0 to
  // 31.
  EXPECT_EQ(e->clientMask[0], -1);
}

TEST_F(ScriptAttach, LinkOffsetsGivenOrKept) {
  gentity *e = RunCase("link offsets");
  ASSERT_NE(e->tagInfo, nullptr);
  EXPECT_EQ(e->tagInfo->index, -1);  // the empty tag is no tag
  // Row 3 of the axis is the offset from the parent, here ( 1, 2, 3 ); rows 0 to 2 are the turn.
  EXPECT_FLOAT_EQ(e->tagInfo->axis[3][0], 1.0f);
  EXPECT_FLOAT_EQ(e->tagInfo->axis[3][2], 3.0f);
  EXPECT_NEAR(e->tagInfo->axis[0][1], 1.0f, 1e-6f);  // turned 90 degrees: forward is +y
  e = RunCase("link keeps place");
  ASSERT_NE(e->tagInfo, nullptr);
  // bare() spawned the entity at ( 10, 0, 0 ) and the script gave no offsets, so the link must
  // have worked them out from the tag. Placing the child from its parent again has to bring it
  // back to the same spot.
  G_UpdateTagChild(e);
  EXPECT_NEAR(e->currentOrigin[0], 10.0f, 1e-3f);
  EXPECT_NEAR(e->currentOrigin[2], 0.0f, 1e-3f);
  e = RunCase("unlink");
  // A null tagInfo is what marks an entity as not linked.
  EXPECT_EQ(e->tagInfo, nullptr);
}

}  // namespace
