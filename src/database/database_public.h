#pragma once
// Files and the asset database.
#include "database/fs.h"
#include "database/db_registry.h"
