// Least forms of start-up services that hardware detection uses, until the start-up work replaces
// them: early texts are their references, and there is no lock file to delete.
#include "sys/sys_public.h"

const char *Sys_EarlyLocalize(const char *reference) { return reference; }
void Sys_DeleteLockFile() {}
