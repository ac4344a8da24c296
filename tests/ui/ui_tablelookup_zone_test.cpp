// tablelookup over a string table a fast file holds: the value of another column of the row that
// matches, "" for no match or a table no zone holds, and the debug line under uiscript_debug.
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
#include "ui/ui_expr.h"

using zonewriter::StringTableDesc;
using zonewriter::ZoneWriter;

namespace {

std::string Lookup(const char *table, int searchColumn, const char *value, int resultColumn) {
  int op = EOP_FIRST_FUNCTION;
  while (op <= EOP_LAST_FUNCTION && std::string(Expr_OperatorName(op)) != "tablelookup") ++op;
  const expr_function_t *function = Expr_Function(op);
  EXPECT_NE(nullptr, function);
  if (!function || !function->call) return "<none>";
  expr_operand_t args{};
  args.count = 4;
  args.values[0] = Expr_String(table);
  args.values[1] = Expr_Int(searchColumn);
  args.values[2] = Expr_String(value);
  args.values[3] = Expr_Int(resultColumn);
  const expr_value_t result = function->call(0, &args);
  EXPECT_EQ(EXPR_STRING, result.type);
  return result.type == EXPR_STRING && result.u.string ? result.u.string : "<not a text>";
}

}  // namespace

TEST_F(DatabaseTest, TableLookupReadsAStringTableOfAZone) {
  ZoneWriter w;
  StringTableDesc table;
  table.name = "mp/ranktable.csv";
  table.columns = 3;
  table.rows = 3;
  table.cells = {std::string("0"), std::string("PRIVATE"), std::string("rank_pvt"),
                 std::string("1"), std::string("CORPORAL"), std::nullopt,
                 std::string("2"), std::string("SERGEANT"), std::string("rank_sgt")};
  w.AddStringTable(table);
  ASSERT_EQ("", LoadDirect(w.Build()));
  Dvar_RegisterBool("useFastFile", true, 0, "test");
  Dvar_RegisterInt("uiscript_debug", 0, 0, 2, 0, "test");

  struct lookup_case_t {
    const char *table;
    int searchColumn;
    const char *value;
    int resultColumn;
    const char *result;
  };
  const lookup_case_t cases[] = {
      {"mp/ranktable.csv", 0, "2", 1, "SERGEANT"},
      {"mp/ranktable.csv", 1, "PRIVATE", 2, "rank_pvt"},
      {"mp/ranktable.csv", 0, "1", 2, ""},    // a null cell
      {"mp/ranktable.csv", 0, "9", 1, ""},    // no row matches
      {"mp/ranktable.csv", 0, "2", 7, ""},    // no such column
      {"mp/notintheZone.csv", 0, "2", 1, ""},  // no zone holds it: no default table is made
  };
  for (const lookup_case_t &c : cases)
    EXPECT_EQ(c.result, Lookup(c.table, c.searchColumn, c.value, c.resultColumn)) << c.table << " " << c.value;

  Dvar_SetIntByName("uiscript_debug", 1);
  PrintCapture prints;
  EXPECT_EQ("CORPORAL", Lookup("mp/ranktable.csv", 0, "1", 1));
  EXPECT_NE(std::string::npos, prints.Text().find("tablelookup( mp/ranktable.csv, 0, 1, 1 ) == CORPORAL\n"));
  // Without fast files nothing is looked up.
  Dvar_SetBoolByName("useFastFile", false);
  EXPECT_EQ("", Lookup("mp/ranktable.csv", 0, "1", 1));
  UnloadDirect();
}
