/*
 * Fetches a string table from the asset database and searches it by the text in one column. The
 * cells lie in one flat array, row after row: with 3 columns, row 2, column 1 is cell 7.
 * StringTable_Lookup joins search and cell access: the row found, or -1 for none, goes straight
 * into StringTable_GetColumnValueForRow, which answers a row outside the table with an empty text.
 */
#include "database/string_table.h"

#include "universal/universal_public.h"

// *table is set in both cases; the result is false when DB_IsXAssetDefault reports true for the
// name.
bool StringTable_GetAsset(const char *name, string_table_t **table) {
  if (!Dvar_GetBoolByName("useFastFile"))
    Com_Error(ERR_DROP, "Trying to use a string table with fast file loading disabled.");
  *table = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, name, true, -1).stringTable;
  return !DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, name);
}

int StringTable_FindRowForValue(const string_table_t *table, int column, const char *value) {
  if (!table->columnCount) return -1;
  if (column >= table->columnCount) {
    Com_PrintError(CON_CHANNEL_UI, "Unable to compare against column number %i - there are only %i columns", column,
                   table->columnCount);
    return -1;
  }
  // A negative column has no cells to compare.
  if (column < 0 || !table->values) return -1;
  // From the last row up: when values repeat, the row nearest the end wins.
  for (int row = table->rowCount - 1; row >= 0; --row) {
    const char *cell = table->values[row * table->columnCount + column];
    if (cell && !I_stricmp(cell, value)) return row;
  }
  return -1;
}

const char *StringTable_GetColumnValueForRow(const string_table_t *table, int row, int column) {
  if (row < 0 || row >= table->rowCount || column < 0 || column >= table->columnCount || !table->values) return "";
  const char *cell = table->values[row * table->columnCount + column];
  return cell ? cell : "";
}

const char *StringTable_Lookup(const string_table_t *table, int valueColumn, int comparisonColumn, const char *value) {
  if (!table) {
    Com_PrintError(CON_CHANNEL_UI, "Unable to find the lookup table in the fastfile, aborting lookup\n");
    return "";
  }
  const int row = StringTable_FindRowForValue(table, comparisonColumn, value);
  return StringTable_GetColumnValueForRow(table, row, valueColumn);
}
