// The expression function that builds localised messages, over the English strings of the menu
// fixture: references translated, numbers kept, and the reports only under loc_warnings.
#include <string>

#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_expr.h"
#include "ui/ui_precomp.h"
#include "ui_text_files.h"

using namespace menutest;

namespace {

class LocStringTest : public MenuTest {
 protected:
  void TearDown() override {
    Expr_FreeStatement(&statement_);
    if (const dvar_t *d = Dvar_FindVar("loc_warningsAsErrors")) Dvar_SetBool(d, false);
    MenuTest::TearDown();
  }
  std::string Eval(const std::string &text) {
    Expr_FreeStatement(&statement_);
    ui_test::MemoryFiles memory({{"expr.menu", "( " + text + " )"}});
    const int handle = Precomp_LoadSourceHandle("expr.menu", nullptr);
    EXPECT_NE(0, handle);
    EXPECT_EQ(1, Expr_CompileStatement(handle, &statement_));
    Precomp_FreeSourceHandle(handle);
    PrintCapture capture;
    expr_value_t value;
    std::string out = "none";
    if (Expr_Evaluate(0, &statement_, &value)) out = Expr_ValueToText(value);
    printed_ = capture.Text();
    return out;
  }
  static void SetBool(const char *name, bool on) {
    if (const dvar_t *d = Dvar_FindVar(name)) Dvar_SetBool(d, on);
    else Dvar_SetBool(Dvar_RegisterBool(name, on, 0, "test"), on);
  }
  expression_statement_t statement_{};
  std::string printed_;
};

}  // namespace

TEST_F(LocStringTest, ReferencesTranslatedAndNumbersKept) {
  SetBool("loc_warnings", false);
  EXPECT_EQ("Yes5", Eval("locstring( \"@EXE_YES\", 5 )"));
  EXPECT_EQ("YesNo", Eval("locstring( \"@EXE_YES\", \"@EXE_NO\" )"));
  EXPECT_EQ("Yes", Eval("locstring( \"@EXE_YES\", \"x\" )"));  // a text shorter than 2 is skipped
  EXPECT_EQ("", printed_);
  // A reference without its at sign is reported only under loc_warnings.
  Eval("locstring( \"EXE_YES\" )");
  EXPECT_EQ(std::string::npos, printed_.find("Illegal localized string reference")) << printed_;
  SetBool("loc_warnings", true);
  Eval("locstring( \"EXE_YES\" )");
  EXPECT_NE(std::string::npos, printed_.find("WARNING: Illegal localized string reference: EXE_YES must start with a '@'."))
      << printed_;
  Eval("locstring( \"@EXE-YES\" )");
  EXPECT_NE(std::string::npos, printed_.find("must contain only alpha-numeric characters and underscores")) << printed_;
}
