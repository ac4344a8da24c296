// What every player spawns with: the rifle in hand, the pistol beside it, a frag grenade, full health.

precache()
{
	level.primaryWeapon = "ar_rifle_mp";
	level.sidearmWeapon = "sidearm_mp";
	level.grenadeWeapon = "frag_grenade_mp";
	level.playerModel = "body_mp_default";
	precacheitem( level.primaryWeapon );
	precacheitem( level.sidearmWeapon );
	precacheitem( level.grenadeWeapon );
	precachemodel( level.playerModel );
}

giveLoadout()
{
	self setmodel( level.playerModel );
	self takeallweapons();
	self giveweapon( level.primaryWeapon );
	self giveweapon( level.sidearmWeapon );
	self giveweapon( level.grenadeWeapon );
	self setspawnweapon( level.primaryWeapon );
}
