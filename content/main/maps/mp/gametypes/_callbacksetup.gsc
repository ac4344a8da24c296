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
}

CodeCallback_PlayerKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
	self.lastDeath = sMeansOfDeath;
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
