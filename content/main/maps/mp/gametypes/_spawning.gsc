// Spawning: the map's spawn points go to the spawn-point system, every living player carries an
// influencer that pushes spawns away from him, and a player spawns at the best point that no one
// stands on and, where there is one, that no one can see.

init( classname )
{
	level.dmSpawnPoints = getentarray( classname, "classname" );
	for ( i = 0; i < level.dmSpawnPoints.size; i++ )
		level.dmSpawnPoints[ i ] placespawnpoint();
	addspawnpoints( "free", level.dmSpawnPoints );
	// A little noise, so that equally good points take turns.
	setspawnpointrandomvariation( 5 );
	level.spawnInfluencerRadius = 1200;
	level.spawnInfluencerScore = -100;
}

onPlayerBegin()
{
	self endon( "disconnect" );
	// A level script that already put the player into play keeps him where it did.
	if ( self.sessionstate == "playing" )
		return;
	if ( isdefined( level.gameEnded ) && level.gameEnded )
	{
		self maps\mp\gametypes\_roundend::toIntermission();
		return;
	}
	self spawnPlayer();
}

// The best point for this player that no one stands on and, where there is one, that no one
// can see; undefined when every point is taken. The sorted list ignores his own influencer.
choosePoint( points )
{
	seen = undefined;
	for ( i = 0; i < points.size; i++ )
	{
		point = points[ i ];
		if ( positionwouldtelefrag( point.origin ) )
			continue;
		if ( !isspawnpointvisible( point.origin, point.angles, "free", self ) )
			return point;
		if ( !isdefined( seen ) )
			seen = point;
	}
	return seen;
}

spawnPlayer()
{
	self endon( "disconnect" );
	for ( ;; )
	{
		// Nobody spawns once the round is over.
		if ( isdefined( level.gameEnded ) && level.gameEnded )
			return;
		points = getsortedspawnpoints( "free", "free", self );
		// Without a spawn point the player goes on watching.
		if ( points.size == 0 )
			return;
		point = self choosePoint( points );
		if ( isdefined( point ) )
			break;
		// Every point is taken (players spawned there this frame): the next frame may free one.
		wait 0.05;
	}
	self notify( "spawned" );
	self.sessionteam = "none";
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn( point.origin, point.angles );
	// A spectator cannot be hurt: the spawned player can.
	self setcandamage( true );
	if ( isdefined( level.onSpawned ) )
		self [[ level.onSpawned ]]();
	self addSpawnInfluencer();
	self notify( "spawned_player" );
}

addSpawnInfluencer()
{
	self removeSpawnInfluencer();
	self.spawnInfluencer = addsphereinfluencer( 1, self.origin, level.spawnInfluencerRadius, level.spawnInfluencerScore, 1, 1, 0, self );
}

removeSpawnInfluencer()
{
	if ( !isdefined( self.spawnInfluencer ) )
		return;
	removeinfluencer( self.spawnInfluencer );
	self.spawnInfluencer = undefined;
}

// A dead player comes back after the respawn delay unless the round has ended.
respawnAfterDelay()
{
	self endon( "disconnect" );
	self endon( "spawned" );
	level endon( "game_ended" );
	if ( level.respawnDelay > 0 )
		wait level.respawnDelay;
	else
		waittillframeend;
	// Its own thread: spawning ends every waiting respawn, this one too.
	self thread spawnPlayer();
}
