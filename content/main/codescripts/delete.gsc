// Run on an entity that the game hands to the scripts for removal.

main()
{
	self delete();
}
