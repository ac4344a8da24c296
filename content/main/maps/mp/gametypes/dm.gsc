// Free-for-all: every player for themselves, spawning at the map's free-for-all spawn points.

main()
{
	level.gametype = "dm";
	level.startOrder = "gametype";
	level.spawnPoints = getentarray( "mp_dm_spawn", "classname" );
	level thread addDemoBots();
}

// The dvar demo_bots asks for test clients; once a second they are added up to its value.
addDemoBots()
{
	level.demoBots = 0;
	for ( ;; )
	{
		wanted = getdvarint( "demo_bots" );
		while ( level.demoBots < wanted )
		{
			if ( !isdefined( addtestclient() ) )
				break;
			level.demoBots++;
		}
		wait 1;
	}
}
