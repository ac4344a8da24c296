// The demo map's own script: it runs after the game type's main and before the start callback.

main()
{
	level.startOrder = level.startOrder + " map";
	level.door = getent( "door", "targetname" );
	level.doorStops = 0;
	for ( i = 0; i < level.struct.size; i++ )
	{
		if ( isdefined( level.struct[ i ].script_label ) && level.struct[ i ].script_label == "door_stop" )
			level.doorStops++;
	}
}
