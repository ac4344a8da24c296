#pragma once
// The net channel.
#include "universal/com_types.h"

// Registers the network dvars and stores the qport.
void Netchan_Init(int qport);
