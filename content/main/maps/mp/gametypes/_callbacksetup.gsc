// The callbacks through which the game hands its events to the game type.

CodeCallback_StartGameType()
{
	level.startOrder = level.startOrder + " start";
	level.gameStarted = true;
}

CodeCallback_PlayerConnect()
{
	self.connected = true;
	self thread waitForBegin();
}

// A player begins once it has loaded the map and entered the world.
waitForBegin()
{
	self waittill( "begin" );
	self.begun = true;
	println( "player begins" );
}

CodeCallback_PlayerDisconnect()
{
	self.connected = false;
}

CodeCallback_PlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
	self.lastDamage = iDamage;
	self finishPlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset );
}

CodeCallback_PlayerKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
	self.lastDeath = sMeansOfDeath;
	self.deaths = self.deaths + 1;
	// A kill by another player scores for him.
	if ( isdefined( eAttacker ) && isdefined( eAttacker.classname ) && eAttacker.classname == "player" && eAttacker != self )
	{
		eAttacker.kills = eAttacker.kills + 1;
		eAttacker.score = eAttacker.score + 1;
	}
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
