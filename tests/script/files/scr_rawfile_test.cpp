// Script files and field lists read from the raw files of a fast file when useFastFile is on.
#include <cstring>
#include <string>

#include "../script_test_util.h"
#include "fixtures/db_fixture.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"

namespace {

constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

// Each test starts with a fast file holding four raw files already loaded and a freshly reset
// client instance, so the script and field text has to come from that zone.
class ScrRawFileTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Registered only when absent, so that the later sets by name have a dvar to act on.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    zonewriter::ZoneWriter w;
    // The include names its file with a backslash and no extension, and has to reach
    // codescripts/rawlib.gsc although the including script is a .csc.
    w.AddRawFile("clientscripts/raw.csc", "#include codescripts\\rawlib;\nmain()\n{\n  return twice( 21 );\n}\n");
    w.AddRawFile("codescripts/rawlib.gsc", "twice( x )\n{\n  return x * 2;\n}\n");
    w.AddRawFile("clientscripts/bad.csc", "main()\n{\n  x = ;\n}\n");
    w.AddRawFile("quorril/clientkeys.txt", "float rawspeed\nstring rawname\n");
    ASSERT_EQ(LoadDirect(w.Build()), "");
    Dvar_SetBoolByName("useFastFile", true);
    Scr_SetScriptSourceProvider(nullptr);
    ScrTestResetInstance(kClient);
    Scr_ClearCanonicalNames(kClient);
    Scr_Inst(kClient).varsActive = false;
    Scr_Inst(kClient).gameId = 0;
    Scr_ResetInstance(kClient);
    Scr_AllocRootObjects(kClient);
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT or a compile error may leave the load pass open, so it
    // is ended before the scripts are freed.
    if (Scr_Inst(kClient).loadPassOpen) Scr_EndLoadScripts(kClient);
    Scr_FreeScripts(kClient);
    scrDebugSwitches[kClient] = scr_debug_switches_t{};
    Dvar_SetBoolByName("useFastFile", false);
    UnloadDirect();
    DatabaseTest::TearDown();
  }

  // Runs fn under a recovery point and returns the message of the error it raised, or an empty
  // string when it returned normally. The message is copied before the error state is reset.
  static std::string Error(const std::function<void()> &fn) {
    try {
      RecoveryPoint recovery;
      fn();
    } catch (const com_error_exception_t &) {
      const std::string message = Com_GetErrorMessage();
      Com_ResetErrorState();
      return message;
    }
    return "";
  }
};

TEST_F(ScrRawFileTest, ScriptsAndFieldListsComeFromTheRawFiles) {
  Scr_BeginLoadScripts(kClient);
  ASSERT_EQ(Error([] { ASSERT_NE(Scr_LoadScript("clientscripts/raw", kClient), 0u); }), "");
  // A script that does not exist gives handle 0 and raises no error, hence no Error wrapper.
  EXPECT_EQ(Scr_LoadScript("clientscripts/none", kClient), 0u);
  const int handle = Scr_GetFunctionHandle("clientscripts/raw", kClient, "main");
  ASSERT_EQ(Error([] { Scr_LoadFieldFile(kClient, "quorril", "txt"); }), "");
  int type = 0;
  // The list spells it rawspeed, so this lookup also checks that case is ignored.
  EXPECT_NE(Scr_FindField(kClient, "RawSpeed", &type), 0u);
  EXPECT_EQ(type, SCR_TYPE_FLOAT);
  EXPECT_NE(Scr_FindField(kClient, "rawname", &type), 0u);
  EXPECT_EQ(type, SCR_TYPE_STRING);
  Scr_EndLoadScripts(kClient);
  ASSERT_NE(handle, 0);
  Scr_ExecThreadForResult(kClient, static_cast<uint32_t>(handle));
  // main returns twice( 21 ), which is 21 * 2 = 42, and the result stays on the stack until the
  // params are released.
  EXPECT_EQ(Scr_StackTop(kClient)->u.intValue, 42);
  Scr_ReleaseParams(kClient);
}

TEST_F(ScrRawFileTest, TheClientReportNamesTheRawFile) {
  scrDebugSwitches[kClient] = {1, 0, 1};
  Scr_BeginLoadScripts(kClient);
  std::string error;
  testing::internal::CaptureStdout();
  error = Error([] { Scr_LoadScript("clientscripts/bad", kClient); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("******* Client script compile error *******\n"), std::string::npos) << out;
  // The console report has the file, the line and a marker: the asterisk follows six spaces, right
  // under the semicolon where an expression was expected.
  EXPECT_NE(out.find("bad syntax: (file 'clientscripts/bad.csc', line 3)\n  x = ;\n      *\n"), std::string::npos)
      << out;
  // The raised error is the shorter form, without file, line number or marker.
  EXPECT_EQ(error, "\x15 Client script compile error\nbad syntax\n  x = ;\n(see console for details)\n");
}

}  // namespace
