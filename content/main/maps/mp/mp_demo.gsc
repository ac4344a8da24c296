// The demo map's own script: it runs after the game type's main and before the start callback.

main()
{
	level.startOrder = level.startOrder + " map";
	// The compass map: the yard's top view, north along +x, from its upper-left to its lower-right corner.
	setminimap( "compass_map_mp_demo", 1024, 1024, -1024, -1024 );
	level.door = getent( "door", "targetname" );
	level.doorStops = 0;
	for ( i = 0; i < level.struct.size; i++ )
	{
		if ( isdefined( level.struct[ i ].script_label ) && level.struct[ i ].script_label == "door_stop" )
			level.doorStops++;
	}
	// The door slides open and shut over and over when asked (a moving brush model to watch).
	if ( getdvar( "demo_slideDoor" ) == "1" )
		level thread slideDoor();
}

slideDoor()
{
	closed = level.door.origin;
	for ( ;; )
	{
		level.door moveto( closed + ( 0, -100, 0 ), 1 );
		wait 1.5;
		level.door moveto( closed, 1 );
		wait 1.5;
	}
}
