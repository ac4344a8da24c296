#pragma once
// Files and the asset database.
#include "database/db_assets.h"
#include "database/dl_download.h"
#include "database/fs.h"

// Map files, definition-text files and string tables are read through the database.
#include "database/com_bsp.h"
#include "database/com_deftext.h"
#include "database/string_table.h"

// The model records: the fast-file writer of the tools and the collision tests build them.
#include "database/db_records_model.h"

// Set when a zone load added technique sets: the renderer's remap runs again and clears it.
extern unsigned char techsetRemapFlag;
