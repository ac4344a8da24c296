// Free-for-all: every player for themselves, spawning at the map's free-for-all spawn points. The
// first to the score limit, or the best when the time limit runs out, wins the round; after the
// intermission the server's map rotation starts the next one.

main()
{
	level.gametype = "dm";
	level.players = [];
	level.startOrder = "gametype";

	// The limits are read once, at the start of the round.
	level.timeLimit = maps\mp\gametypes\_settings::floatSetting( "scr_dm_timelimit", 10, 0, 1440 );
	level.scoreLimit = maps\mp\gametypes\_settings::intSetting( "scr_dm_scorelimit", 30, 0, 10000 );
	level.respawnDelay = maps\mp\gametypes\_settings::floatSetting( "scr_dm_respawndelay", 2, 0, 60 );
	level.intermissionTime = maps\mp\gametypes\_settings::floatSetting( "scr_dm_intermissiontime", 5, 0, 60 );
	// A dedicated server takes the sprint time (seconds) from this setting once the game has started,
	// and none at all when the setting is missing. The client's prediction knows only the stock
	// 4 seconds, so another value makes the server and the client disagree on every sprint.
	maps\mp\gametypes\_settings::floatSetting( "scr_player_sprinttime", 4, 0, 12.8 );

	maps\mp\gametypes\_loadout::precache();
	maps\mp\gametypes\_spawning::init( "mp_dm_spawn" );
	level.spawnPoints = level.dmSpawnPoints;

	level.onStartGameType = ::onStartGameType;
	level.onPlayerConnect = maps\mp\gametypes\_scoring::onPlayerConnect;
	level.onPlayerBegin = maps\mp\gametypes\_spawning::onPlayerBegin;
	level.onPlayerDisconnect = maps\mp\gametypes\_scoring::onPlayerDisconnect;
	level.onPlayerDamage = maps\mp\gametypes\_scoring::onPlayerDamage;
	level.onPlayerKilled = maps\mp\gametypes\_scoring::onPlayerKilled;
	level.onScored = maps\mp\gametypes\_roundend::checkScoreLimit;
	level.onSpawned = maps\mp\gametypes\_loadout::giveLoadout;

	level thread maps\mp\gametypes\_bots::keepDemoBots();
}

onStartGameType()
{
	maps\mp\gametypes\_roundend::startRound();
}
