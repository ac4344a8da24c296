// Scoring and the game log: a kill scores one for the killer, a suicide or a death by the world
// costs the victim one. Joins, damage, kills and quits each write one line to the game log, fields
// split by ';': J;guid;num;name - Q;guid;num;name - D and K;victim guid;num;team;name;attacker
// guid;num;team;name;weapon;damage;means of death;hit location.

onPlayerConnect()
{
	self.score = 0;
	self.kills = 0;
	self.deaths = 0;
	logprint( "J;" + self getguid() + ";" + self getentitynumber() + ";" + self.name + "\n" );
}

onPlayerDisconnect()
{
	self maps\mp\gametypes\_spawning::removeSpawnInfluencer();
	logprint( "Q;" + self getguid() + ";" + self getentitynumber() + ";" + self.name + "\n" );
}

// The attacker's fields of a log line; the world and other entities have none.
attackerFields( attacker )
{
	if ( isplayer( attacker ) )
		return attacker getguid() + ";" + attacker getentitynumber() + ";" + attacker.sessionteam + ";" + attacker.name;
	return "-1;-1;;";
}

logHit( kind, attacker, sWeapon, iDamage, sMeansOfDeath, sHitLoc )
{
	logprint( kind + ";" + self getguid() + ";" + self getentitynumber() + ";" + self.sessionteam + ";" + self.name + ";" + attackerFields( attacker ) + ";" + sWeapon + ";" + iDamage + ";" + sMeansOfDeath + ";" + sHitLoc + "\n" );
}

onPlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
	// Nobody is hurt once the round is over, and the dead are not hurt again.
	if ( level.gameEnded || self.sessionstate != "playing" )
		return;
	self logHit( "D", eAttacker, sWeapon, iDamage, sMeansOfDeath, sHitLoc );
	self finishPlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset );
}

onPlayerKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
	self.sessionstate = "dead";
	self maps\mp\gametypes\_spawning::removeSpawnInfluencer();
	self logHit( "K", eAttacker, sWeapon, iDamage, sMeansOfDeath, sHitLoc );
	obituary( self, eAttacker, sWeapon, sMeansOfDeath );
	self.deaths = self.deaths + 1;
	if ( isplayer( eAttacker ) && eAttacker != self )
	{
		eAttacker.kills = eAttacker.kills + 1;
		eAttacker.score = eAttacker.score + 1;
		if ( isdefined( level.onScored ) )
			eAttacker [[ level.onScored ]]();
	}
	else
		self.score = self.score - 1;
	if ( !level.gameEnded )
		self thread maps\mp\gametypes\_spawning::respawnAfterDelay();
}
