// The demo map's client script: it runs once the client has spawned the map's structs and its own
// entities, before the local client's connect callback.

main()
{
	println( "mp_demo client main" );
	level.clientStructs = 0;
	if ( isdefined( level.struct ) )
		level.clientStructs = level.struct.size;
	// The yard's hum, on a slot of its own at the yard's centre.
	level.humSlot = spawnfakeent( 0 );
	if ( level.humSlot >= 0 )
	{
		setfakeentorg( 0, level.humSlot, ( 0, 0, 64 ) );
		playloopsound( 0, level.humSlot, "demo_hum", 0.5 );
	}
	// A looping effect by the platform, when the server precached one.
	if ( getdvarint( "cg_demoLoopFx" ) > 0 )
	{
		level.fxSlot = spawnfakeent( 0 );
		playloopedfx( 0, level.fxSlot, getdvarint( "cg_demoLoopFx" ), 2, ( 448, 448, 144 ) );
	}
	level.crate = getent( 0, "client_crate", "targetname" );
	if ( isdefined( level.crate ) )
		println( "mp_demo client crate " + level.crate getentitynumber() );
	thread heartbeat();
}

heartbeat()
{
	level.heartbeats = 0;
	for ( ;; )
	{
		wait 1;
		level.heartbeats++;
	}
}
