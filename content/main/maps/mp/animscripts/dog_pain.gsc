// The dogs' pain behaviour: dogs do nothing yet.

main()
{
}
