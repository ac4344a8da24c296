// The dogs' flashed behaviour: dogs do nothing yet.

main()
{
}
