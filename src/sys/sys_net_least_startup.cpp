// Least form of the socket start-up; the socket layer replaces it.
#include "sys/sys_public.h"

bool NET_Init(bool) { return false; }
