#pragma once
// Players connected through a started game, for the squad and voice tests: every slot usable, each
// player with an address and qport of its own, their client commands handed to the server's
// handlers, and a script log of "squadleader_changed".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/game_start_fixture.h"
#include "server/server.h"

namespace vkfixture {

inline const char kPlayersCallbacks[] = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
	self thread leader( getdvarint( "sq_slot" ) );
	self thread squadCalls();
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) {}
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) {}

leader( n )
{
	for ( ;; )
	{
		self waittill( "squadleader_changed", id, flag );
		if ( !isdefined( level.squadlog ) )
			level.squadlog = "";
		level.squadlog = level.squadlog + " " + n + ":" + id + "/" + flag;
	}
}

// The squad built-ins on this player, one per "sq" notify; then what they report of it.
squadCalls()
{
	for ( ;; )
	{
		self waittill( "sq", op, arg );
		if ( op == "create" )
			createsquad( self );
		else if ( op == "join" )
			joinsquad( self, arg );
		else if ( op == "leave" )
			leavesquad( self );
		else if ( op == "lock" )
			locksquad( self );
		else if ( op == "unlock" )
			unlocksquad( self );
		level.sqresult = issquadleader( self ) + " " + getplayersquad( self ) + " " + isdefined( getplayersquadid( self ) );
		if ( isdefined( getplayersquadid( self ) ) )
			level.sqresult = level.sqresult + " " + getplayersquadid( self );
	}
}
)";

class PlayersTest : public fixtures::GameStartTest {
 protected:
  static constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
  void SetUp() override {
    GameStartTest::SetUp();
    // The names read here are held, so their canonical numbers outlive the compile pass.
    for (const char *name : {"squadlog", "sqresult"}) {
      const scr_string_t id = Scr_InternString(name, kInst, 0);
      Scr_AddRefToString(id, kInst);
      Scr_CanonicalNameOfString(kInst, id);
    }
    // Every slot can hold a player (CTest runs each test in a process of its own).
    Dvar_RegisterInt("ui_maxclients", 64, 1, 64, DVAR_NOFLAG, "");
    Dvar_RegisterInt("sv_maxclients", 64, 1, 64, DVAR_NOFLAG, "");
    std::vector<vkfixture::ZipMember> members =
        fixtures::GameStartScripts({{"maps/mp/gametypes/_callbacksetup.gsc", kPlayersCallbacks}});
    members.push_back(MapMember("mp_players", fixtures::GameStartRoom()));
    StartFiles(members);
    LoadMap("mp_players");
    ASSERT_EQ(StartGame(), "");
    fixtures::ResetServerClients();
    SV_InitSquads();
    Dvar_RegisterInt("sq_slot", 0, 0, 63, DVAR_NOFLAG, "");
  }
  void TearDown() override {
    Dvar_SetBoolByName("squads_debug", false);
    GameStartTest::TearDown();
    // The players leave with the game: a later case's map start would connect them again.
    fixtures::ResetServerClients();
  }
  // A player of the team, connected through the game, at 10.0.0.(n+1):(28960+n) with qport 1000+n.
  void Player(int n, int team) {
    fixtures::SetServerClient(n, va("\\name\\p%i", n), false);
    sv_client_t &cl = svs.clients[n];
    I_strncpyz(cl.name, va("p%i", n), sizeof(cl.name));
    cl.netchan.remoteAddress = net_address_t{};
    cl.netchan.remoteAddress.type = NA_IP;
    cl.netchan.remoteAddress.ip[0] = 10;
    cl.netchan.remoteAddress.ip[3] = static_cast<uint8_t>(n + 1);
    cl.netchan.remoteAddress.port = BigShort(static_cast<int16_t>(28960 + n));
    cl.netchan.qport = 1000 + n;
    cl.gameEntity = &g_entities[n];
    Dvar_SetIntByName("sq_slot", n);
    ASSERT_EQ(ClientConnect(n, 0), nullptr);
    g_clients[n].sess.sessionTeam = team;
    fixtures::ClearReliableCommands(n);
  }
  // A client command of slot n, as the client-command table hands it over; then the script threads
  // that heard a notify run (a waiting thread hears one notify per frame).
  static void Command(int n, const std::string &text) {
    struct Row {
      const char *name;
      void (*handler)(sv_client_t *);
    } rows[] = {{"createsquad", SV_ClientCreateSquad_f},   {"joinsquad", SV_ClientJoinSquad_f},
                {"leavesquad", SV_ClientLeaveSquad_f},     {"invitetosquad", SV_ClientInviteToSquad_f},
                {"recjoinsquad", SV_ClientRecJoinSquad_f}, {"followme", SV_ClientFollowMe_f},
                {"muteplayer", SV_ClientMute_f},           {"unmuteplayer", SV_ClientUnmute_f}};
    Cmd_TokenizeString(text.c_str());
    for (const Row &row : rows)
      if (!strcmp(row.name, Cmd_GetArg(0))) row.handler(&svs.clients[n]);
    Cmd_EndTokenizedString();
    Scr_RunFrameThreads(kInst);
  }
  // Runs a squad built-in on player n ("create", "join" owner, "leave", "lock", "unlock"); then
  // "<leader> <squad word> <has an id>[ <id>]" as the built-ins report it.
  std::string SquadCall(int n, const char *op, int arg = 0) {
    Scr_PushInt(kInst, arg);
    Scr_PushString(kInst, op);
    Scr_NotifyEntityNum(kInst, n, CLASS_NUM_ENTITY, Scr_InternString("sq", kInst, 0), 2);
    Scr_RunFrameThreads(kInst);
    return StringOf(LevelField("sqresult"));
  }
  // Every "squadleader_changed" so far as " slot:id/flag", oldest first.
  std::string Log() {
    Scr_RunFrameThreads(kInst);
    EXPECT_EQ(fixtures::LastScriptError(), "");
    return StringOf(LevelField("squadlog"));
  }
};

}  // namespace vkfixture
