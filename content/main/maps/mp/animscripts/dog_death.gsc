// The dogs' death behaviour: dogs do nothing yet.

main()
{
}
