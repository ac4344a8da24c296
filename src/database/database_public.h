#pragma once
// Files and the asset database.
#include "database/fs.h"
#include "database/dl_download.h"
#include "database/db_assets.h"
