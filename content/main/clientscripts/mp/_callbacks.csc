// The client game's calls into the client scripts: connects and disconnects of local clients,
// client system states, map restarts and entities first seen.

statechange( localClientNum, system, newState )
{
	if ( !isdefined( level._systemStates ) )
		level._systemStates = [];
	level._systemStates[ system ] = newState;
	println( "client system " + system + " is " + newState );
}

maprestart()
{
	println( "client map restart" );
}

localclientconnect( localClientNum )
{
	println( "local client " + localClientNum + " connected" );
	level.localPlayers = getlocalplayers();
}

localclientdisconnect( localClientNum )
{
	println( "local client " + localClientNum + " disconnected" );
}

entityspawned( localClientNum )
{
	if ( isdefined( self.type ) && self.type == "actor" )
		self thread clientscripts\mp\_dogs::dogSpawned( localClientNum );
}
