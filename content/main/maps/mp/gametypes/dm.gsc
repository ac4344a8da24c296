// Free-for-all: every player for themselves, spawning at the map's free-for-all spawn points.

main()
{
	level.gametype = "dm";
	level.startOrder = "gametype";
	level.spawnPoints = getentarray( "mp_dm_spawn", "classname" );
}
