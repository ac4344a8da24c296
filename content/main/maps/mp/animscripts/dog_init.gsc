// The dogs' init behaviour: dogs do nothing yet.

main()
{
}
