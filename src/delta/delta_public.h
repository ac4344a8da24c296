#pragma once
// The delta coding of entities, players and commands, and the field tables it walks.
#include "delta/delta.h"
#include "delta/net_fields.h"
