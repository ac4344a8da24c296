// Player footsteps on the client: the sound of the ground the foot lands on.

playFootstep( localClientNum, ent, pos, surface )
{
	playsound( localClientNum, "demo_step", pos );
}
