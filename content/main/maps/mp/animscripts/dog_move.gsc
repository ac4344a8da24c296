// The dogs' move behaviour: dogs do nothing yet.

main()
{
}
