// The dogs on the client: their steps and the sounds their animations ask for.

dogSpawned( localClientNum )
{
	self endon( "entityshutdown" );
}

playDogstep( localClientNum, ent, pos, surface, burning )
{
	playsound( localClientNum, "demo_step", pos );
}

soundNotify( localClientNum, ent, note )
{
	alias = getsubstr( note, 6 );
	if ( alias != "" )
		ent playsound( localClientNum, alias );
}
