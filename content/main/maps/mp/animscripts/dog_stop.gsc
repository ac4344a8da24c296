// The dogs' stop behaviour: dogs do nothing yet.

main()
{
}
