// Fault sweep over script loading: every read of the script files (an archive's and loose ones)
// and every temporary buffer of a source text is made to fail in turn, in a load whose main file
// includes two others.
#include <optional>
#include <string>

#include "../compiler_test_util.h"
#include "../interp_fixture.h"
#include "database/database_public.h"
#include "fixtures/fault_fixture.h"
#include "fixtures/fs_fixture.h"
#include "script/scr_load.h"

using faultfix::outcome_t;

namespace {

scr_function_t NoFunctions(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}
scr_method_t NoMethods(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

// A file of `count` small functions named prefix0 .. prefixN, summed by prefix_all().
std::string ManyFunctions(const std::string &prefix, int count) {
  std::string text;
  std::string sum = "0";
  for (int i = 0; i < count; ++i) {
    text += prefix + std::to_string(i) + "() { x = " + std::to_string(i) + "; return x; }\n";
    sum += " + " + prefix + std::to_string(i) + "()";
  }
  return text + prefix + "_all() { return " + sum + "; }\n";
}

class ScriptLoadFaults : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    Scr_SetScriptSourceProvider(nullptr);
    Scr_SetBuiltinLookups(kInst, NoFunctions, NoMethods);
    files_.emplace(
        std::vector<vkfixture::ZipMember>{
            {"fault/main.gsc",
             "#include fault\\packed;\n#include fault\\loose;\nmain() { return packed_all() + loose_all(); }\n"},
            {"fault/packed.gsc", ManyFunctions("packed", 200), false},
        },
        std::vector<std::pair<std::string, std::string>>{{"fault/loose.gsc", ManyFunctions("loose", 50)}});
  }
  void TearDown() override {
    Unload();
    files_.reset();
    Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
    InterpTest::TearDown();
  }
  static void Unload() {
    if (Scr_Inst(kInst).loadPassOpen) Scr_EndLoadScripts(kInst);
    Scr_FreeScripts(kInst);
  }
  // Loads the main file and runs it: 200 * 199 / 2 + 50 * 49 / 2.
  static void Load() {
    Scr_BeginLoadScripts(kInst);
    if (!Scr_LoadScript("fault/main", kInst)) Com_Error(ERR_DROP, "absent: fault/main");
    const int handle = Scr_GetFunctionHandle("fault/main", kInst, "main");
    Scr_EndLoadScripts(kInst);
    ASSERT_NE(handle, 0);
    Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(handle));
    EXPECT_EQ(Scr_StackTop(kInst)->u.intValue, 200 * 199 / 2 + 50 * 49 / 2);
    Scr_ReleaseParams(kInst);
  }

  std::optional<faultfix::FaultFiles> files_;
};

TEST_F(ScriptLoadFaults, EveryFailedReadOrBufferIsAnErrorNamingTheFile) {
  struct Case {
    const char *label;
    fault_site_t site;
    com_error_level_t level;
    const char *message;  // the start of the text; null: one that names the file
    int minHits;
  } cases[] = {
      {"archived script read", FAULT_FS_ARCHIVE_READ, ERR_DROP, nullptr, 4},
      // A loose file's read error is fatal by the file system's own rule.
      {"loose script read", FAULT_FS_READ, ERR_FATAL,
       "\x15"
       "FS_Read: -1 bytes read",
       1},
      {"source buffer", FAULT_HUNK_ALLOC, ERR_DROP, "Hunk_AllocateTempMemory: failed on", 3},  // one per file
  };
  for (const Case &c : cases) {
    faultfix::sweep_t sweep;
    sweep.label = c.label;
    sweep.site = c.site;
    sweep.load = Load;
    sweep.unload = Unload;
    sweep.checkFailure = [&c](int n, const outcome_t &failure) {
      const std::string &m = failure.message;
      EXPECT_EQ(failure.level, c.level) << c.label << " hit " << n << ": " << m;
      // A read error names the file; a member whose header cannot be read is not found, which
      // the including file's error or the caller reports with the name.
      const bool named = m.rfind("Read error of file 'fault/", 0) == 0 || m == "absent: fault/main" ||
                         m.find("Could not find script 'fault/") != std::string::npos;
      if (!c.message) EXPECT_TRUE(named) << c.label << " hit " << n << ": " << m;
      else EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.label << " hit " << n << ": " << m;
      EXPECT_EQ(vkfixture::OpenFileHandles(), "") << c.label << " hit " << n << ": left open";
      EXPECT_EQ(FS_LoadStack(), 0) << c.label << " hit " << n;
      EXPECT_EQ(g_hunk.lowTemp, g_hunk.lowPermanent) << c.label << " hit " << n << ": temporary memory held";
    };
    EXPECT_GE(faultfix::Sweep(sweep), c.minHits) << c.label;
  }
}

}  // namespace
