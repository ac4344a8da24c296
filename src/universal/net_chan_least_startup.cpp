// Least form of the net channel's start-up; the network work replaces it.
#include "universal/net_chan.h"

void Netchan_Init(int) {}
