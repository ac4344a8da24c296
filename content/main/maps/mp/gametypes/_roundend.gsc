// The end of a round: at the score limit or when the time limit runs out every player goes to the
// intermission, and after it the level exits, which starts the next map of the server's rotation.

startRound()
{
	level.gameEnded = false;
	level.startTime = gettime();
	if ( level.timeLimit > 0 )
	{
		setgameendtime( level.startTime + int( level.timeLimit * 60000 ) );
		level thread watchTimeLimit();
	}
}

// (No endon for the round's end: ending it from here notifies it, which would end this thread
// half way.)
watchTimeLimit()
{
	wait level.timeLimit * 60;
	if ( !level.gameEnded )
		endRound( "time limit" );
}

checkScoreLimit()
{
	if ( level.scoreLimit > 0 && self.score >= level.scoreLimit )
		endRound( "score limit" );
}

endRound( reason )
{
	if ( level.gameEnded )
		return;
	level.gameEnded = true;
	level notify( "game_ended" );
	winner = bestPlayer();
	if ( isdefined( winner ) )
	{
		setwinningplayer( winner );
		logprint( "W;" + reason + ";" + winner getguid() + ";" + winner getentitynumber() + ";" + winner.name + "\n" );
	}
	else
		logprint( "W;" + reason + ";-1;-1;\n" );
	for ( i = 0; i < level.players.size; i++ )
		level.players[ i ] toIntermission();
	level thread exitAfterIntermission();
}

// The highest score; the fewer deaths between equal scores; nobody when no one plays.
bestPlayer()
{
	best = undefined;
	for ( i = 0; i < level.players.size; i++ )
	{
		p = level.players[ i ];
		if ( !isdefined( best ) || p.score > best.score || ( p.score == best.score && p.deaths < best.deaths ) )
			best = p;
	}
	return best;
}

toIntermission()
{
	self notify( "spawned" );
	self maps\mp\gametypes\_spawning::removeSpawnInfluencer();
	self.sessionstate = "intermission";
}

exitAfterIntermission()
{
	if ( level.intermissionTime > 0 )
		wait level.intermissionTime;
	exitlevel( false );
}
