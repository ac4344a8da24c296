#pragma once
// String tables: grids of texts looked up by the value in one column.
#include "database/db_assets.h"

bool StringTable_GetAsset(const char *name, string_table_t **table);
int StringTable_FindRowForValue(const string_table_t *table, int column, const char *value);
const char *StringTable_GetColumnValueForRow(const string_table_t *table, int row, int column);
const char *StringTable_Lookup(const string_table_t *table, int valueColumn, int comparisonColumn, const char *value);
