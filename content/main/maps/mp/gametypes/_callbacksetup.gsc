// The callbacks through which the game hands its events to the game type. Each hands the event on
// to the handler the game type's main installed on the level, so that one file serves every type.

CodeCallback_StartGameType()
{
	level.startOrder = level.startOrder + " start";
	level.gameStarted = true;
	if ( isdefined( level.onStartGameType ) )
		[[ level.onStartGameType ]]();
}

CodeCallback_PlayerConnect()
{
	self.connected = true;
	// level.players holds every connected player, spawned or not.
	if ( !isdefined( level.players ) )
		level.players = [];
	level.players[ level.players.size ] = self;
	self thread waitForBegin();
	if ( isdefined( level.onPlayerConnect ) )
		self [[ level.onPlayerConnect ]]();
}

// A player begins once it has loaded the map and entered the world.
waitForBegin()
{
	self endon( "disconnect" );
	self waittill( "begin" );
	self.begun = true;
	println( "player begins" );
	if ( isdefined( level.onPlayerBegin ) )
		self [[ level.onPlayerBegin ]]();
}

CodeCallback_PlayerDisconnect()
{
	self.connected = false;
	if ( isdefined( level.onPlayerDisconnect ) )
		self [[ level.onPlayerDisconnect ]]();
	if ( isdefined( level.players ) )
	{
		stay = [];
		for ( i = 0; i < level.players.size; i++ )
		{
			if ( level.players[ i ] != self )
				stay[ stay.size ] = level.players[ i ];
		}
		level.players = stay;
	}
	// Every thread of the player waits with endon( "disconnect" ): none outlives it.
	self notify( "disconnect" );
}

CodeCallback_PlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
	self.lastDamage = iDamage;
	if ( isdefined( level.onPlayerDamage ) )
	{
		self [[ level.onPlayerDamage ]]( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset );
		return;
	}
	self finishPlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset );
}

CodeCallback_PlayerKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
	self.lastDeath = sMeansOfDeath;
	if ( isdefined( level.onPlayerKilled ) )
		self [[ level.onPlayerKilled ]]( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration );
}

CodeCallback_ActorDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
}

CodeCallback_ActorKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset )
{
}

CodeCallback_VehicleDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, fromUnderneath, timeOffset, modelIndex, partName )
{
}

CodeCallback_VehicleRadiusDamage( eInflictor, eAttacker, iDamage, fInnerDamage, fOuterDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, fRadius, fConeAngleCos, vConeDir, timeOffset )
{
}

CodeCallback_PlayerLastStand( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
}
