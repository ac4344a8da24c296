#pragma once
// Files and the asset database.
#include "database/db_assets.h"
#include "database/dl_download.h"
#include "database/fs.h"
