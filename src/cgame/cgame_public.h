#pragma once
// The client game.

// The entity number of the player whom the local client controls (the client game's own client number).
extern int cgLocalPlayerEntityNum;
