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
}
