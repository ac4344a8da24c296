// The dvar demo_bots asks for test clients: once a second the game type counts the bots in the
// game, those that stayed over a map change or a restart included, and adds or kicks bots until
// that many play.

keepDemoBots()
{
	// Bots join once the level runs: the players that stay over a map change are connected again
	// first.
	for ( ;; )
	{
		wait 1;
		wanted = getdvarint( "demo_bots" );
		bots = presentBots();
		for ( count = bots.size; count < wanted; count++ )
		{
			if ( !isdefined( addtestclient() ) )
				break;
		}
		// The newest bots go first; a kick bans only the kicked bot's own address and GUID.
		for ( i = bots.size - 1; i >= wanted && i >= 0; i-- )
			kick( bots[ i ] getentitynumber() );
	}
}

// Test clients are the connected players the server named "bot" and a number.
presentBots()
{
	bots = [];
	for ( i = 0; i < level.players.size; i++ )
	{
		if ( isBotName( level.players[ i ].name ) )
			bots[ bots.size ] = level.players[ i ];
	}
	return bots;
}

isBotName( name )
{
	if ( name.size < 4 || getsubstr( name, 0, 3 ) != "bot" )
		return false;
	for ( i = 3; i < name.size; i++ )
	{
		if ( !issubstr( "0123456789", name[ i ] ) )
			return false;
	}
	return true;
}
