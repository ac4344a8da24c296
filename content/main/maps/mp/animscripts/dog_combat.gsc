// The dogs' combat behaviour: dogs do nothing yet.

main()
{
}
