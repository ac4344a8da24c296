// Script structs of the map: the level keeps every struct that the game spawns from its
// "script_struct" entities, in spawn order.

initstructs()
{
	level.struct = [];
}

createstruct()
{
	struct = spawnstruct();
	level.struct[ level.struct.size ] = struct;
	return struct;
}
