// The dvar demo_bots asks for test clients: once a second the game type counts the bots in the
// game, those that stayed over a map change or a restart included, and adds bots up to the value.
// (Bots beyond it stay: a bot that an admin or a level script added is not the game type's to kick.)

keepDemoBots()
{
	// Bots join once the level runs: the players that stay over a map change are connected again
	// first.
	for ( ;; )
	{
		wait 1;
		wanted = getdvarint( "demo_bots" );
		for ( count = presentBots(); count < wanted; count++ )
		{
			if ( !isdefined( addtestclient() ) )
				break;
		}
	}
}

// Test clients are the connected players the server named "bot" and a number.
presentBots()
{
	count = 0;
	for ( i = 0; i < level.players.size; i++ )
	{
		if ( isBotName( level.players[ i ].name ) )
			count++;
	}
	return count;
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
