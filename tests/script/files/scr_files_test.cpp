// Script files: loading through the file system, includes and linking across files, the error
// reports with file, line, source line and marker, and field lists from key files.
#include <cstring>
#include <string>
#include <vector>

#include "../compiler_test_util.h"
#include "../interp_fixture.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "script/scr_debugreport.h"
#include "script/scr_load.h"

using vkfixture::CaptureOutput;
using vkfixture::FsSandbox;
using vkfixture::WriteFile;
using vkfixture::ZipMember;

namespace {

// Clears the developer flag before the name is compared, so a found and an unknown name both
// report an ordinary function. A null result tells the caller that the name is no builtin.
scr_function_t Lookup(const char **name, int *developerOnly) {
  *developerOnly = 0;
  // The lambda captures nothing, so it converts to the plain function pointer that scr_function_t
  // needs. That is also why it reaches the log and the instance through static members of
  // InterpTest.
  if (!strcmp(*name, "record")) return [] { InterpTest::Log().push_back(Scr_GetDebugString(InterpTest::kInst, 0)); };
  return nullptr;
}
scr_method_t NoMethods(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

// Tests work on the one instance kInst and follow a fixed order: StartWith mounts the files,
// SetDebug picks the switches, Load opens a pass and compiles, and handles are taken before the
// pass ends. A file mounted or a switch changed after Load has no effect on what was already
// compiled.
class ScrFilesTest : public InterpTest {
 protected:
  // The base fixture goes first because the lines after it configure the instance it prepares. A
  // null source provider leaves the file system as the source of scripts, so each test must mount
  // its own archive before loading.
  void SetUp() override {
    InterpTest::SetUp();
    Scr_SetScriptSourceProvider(nullptr);
    Scr_SetBuiltinLookups(kInst, Lookup, NoMethods);
  }
  void TearDown() override {
    Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
    // Load leaves its pass open, and a failed ASSERT can leave a test in mid-pass, so an open pass
    // is ended here before the scripts are freed. The base teardown comes last, as these calls
    // still use the instance.
    if (Scr_Inst(kInst).loadPassOpen) Scr_EndLoadScripts(kInst);
    Scr_FreeScripts(kInst);
    InterpTest::TearDown();
  }

  // The archive main/vk_00.vkd holds the given files; the file system starts on it.
  void StartWith(const std::vector<ZipMember> &files) {
    box_.WriteBaseArchive(files);
    box_.Start();
  }

  // Sets the first and third switch from `developer` and the second from `developerScript`. The
  // reports below show file and line only with `developer` on, while `developerScript` decides
  // whether /# ... #/ code exists.
  void SetDebug(bool developer, bool developerScript = false) {
    scrDebugSwitches[kInst] = {static_cast<uint8_t>(developer), static_cast<uint8_t>(developerScript),
                               static_cast<uint8_t>(developer)};
  }

  // Opens a pass and loads the file; "" when it loaded, else the engine error (0 found: "missing").
  std::string Load(const char *file) {
    // The pass stays open on success and on failure, since handles can be looked up only inside
    // it. The caller or TearDown ends it.
    Scr_BeginLoadScripts(kInst);
    unsigned int loaded = 0;
    // `loaded` keeps its 0 when an error is raised, so the error text has to be looked at as well:
    // 0 with no error means that the file itself was not found, while a raised error is returned
    // word for word.
    std::string error = EngineError([&] { loaded = Scr_LoadScript(file, kInst); });
    if (error.empty() && !loaded) return "missing";
    return error;
  }

  // Runs a function of a loaded file for its result as a debug string.
  std::string Call(const char *file, const char *function) {
    const int handle = Scr_GetFunctionHandle(file, kInst, function);
    if (!handle) return "<no handle>";
    Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(handle));
    scr_value_t v = *Scr_StackTop(kInst);
    // The copy needs its own reference before Scr_ReleaseParams drops the one held by the stack;
    // otherwise a string or object result could be gone before it is converted. Scr_ToDebugString
    // then turns `v` into a string in place, and the text is copied out before that string is
    // released.
    Scr_AddRefToValue(kInst, v.type, v.u);
    Scr_ReleaseParams(kInst);
    Scr_ToDebugString(kInst, &v);
    std::string text = Scr_StringIdToText(static_cast<scr_string_t>(v.u.stringValue), kInst);
    Scr_ReleaseValue(kInst, &v);
    return text;
  }

  // One sandbox serves a whole test. To mount a second archive in the same test, call Stop()
  // before the next StartWith, as the compile error test does for each of its cases.
  FsSandbox box_;
};

// ---------------------------------------------------------------- loading and linking

TEST_F(ScrFilesTest, IncludesLinkAcrossFilesFoundWhateverTheCaseAndSeparator) {
  // The first two files include each other, so loading must cope with a cycle. The third is stored
  // in mixed case and reached only through a qualified call, without an #include.
  StartWith(
      {{"maps/mp/a.gsc", "#include maps\\mp\\B;\nmain() { return helper( 2 ) + maps\\mp\\c::twice( 5 ); }\n"},
       {"maps/mp/b.gsc", "#include maps\\mp\\a;\nhelper( x ) { return x * 100 + back(); }\nback() { return 1; }\n"},
       {"Maps/MP/C.gsc", "twice( x ) { return x * 2; }\n"}});
  ASSERT_EQ(Load("MAPS\\mp\\A"), "");
  // Loading again in the pass compiles nothing more and gives the same table.
  const size_t size = Scr_CompileState(kInst).code.size();
  // Two spellings that differ in case and separator must yield the same nonzero-or-zero result,
  // and the unchanged code size proves that neither call compiled the file again.
  EXPECT_EQ(Scr_LoadScript("maps/mp/a", kInst), Scr_LoadScript("Maps\\MP\\a", kInst));
  EXPECT_EQ(Scr_CompileState(kInst).code.size(), size);
  EXPECT_NE(Scr_GetFunctionHandle("maps/mp/b", kInst, "helper"), 0);
  EXPECT_NE(Scr_GetFunctionHandle("maps\\mp\\c", kInst, "TWICE"), 0) << "names are looked up lower-cased";
  EXPECT_EQ(Scr_GetFunctionHandle("maps/mp/a", kInst, "helper"), 0) << "an included function is not the file's own";
  // This lookup has to run before the Scr_FindString check below it, which shows that a failed
  // search left no new string behind.
  EXPECT_EQ(Scr_GetFunctionHandle("maps/mp/a", kInst, "nosuchfunctionanywhere"), 0);
  EXPECT_EQ(Scr_FindString("nosuchfunctionanywhere", kInst), 0) << "the lookup interns nothing";
  EXPECT_EQ(Scr_GetFunctionHandle("maps/mp/none", kInst, "main"), 0);
  Scr_EndLoadScripts(kInst);
  EXPECT_EQ(Call("maps/mp/a", "main"), "<no handle>") << "handles are found only inside the pass";
  Scr_BeginLoadScripts(kInst);
  ASSERT_NE(Scr_LoadScript("maps/mp/a", kInst), 0u);
  // The handle is taken while the second pass is open and run after it has ended: the lookup needs
  // the pass, the compiled code does not.
  const int handle = Scr_GetFunctionHandle("maps/mp/a", kInst, "main");
  Scr_EndLoadScripts(kInst);
  Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(handle));
  // helper( 2 ) is 2 * 100 + back() = 201 and twice( 5 ) is 10, which makes 211.
  EXPECT_EQ(Scr_StackTop(kInst)->u.intValue, 211);
  Scr_ReleaseParams(kInst);
}

TEST_F(ScrFilesTest, FunctionHandlesPassedBetweenFiles) {
  // `::mine` names a function of the same file and `h\two::sq` one of another file, and both are
  // called by code in h/two. mine( 3 ) gives 1003 and sq( 4 ) gives 16, so the sum is 1019.
  StartWith({{"h/one.gsc", "#include h\\two;\nmain() { f = ::mine; return apply( f, 3 ) + apply( h\\two::sq, 4 ); }\n"
                           "mine( x ) { return x + 1000; }\n"},
             {"h/two.gsc", "apply( f, x ) { return [[ f ]]( x ); }\nsq( x ) { return x * x; }\n"}});
  ASSERT_EQ(Load("h/one"), "");
  EXPECT_EQ(Call("h/one", "main"), "1019");
}

TEST_F(ScrFilesTest, MissingScriptsAndFunctions) {
  StartWith({{"m/inc.gsc", "#include m\\gone;\nmain() {}\n"},
             {"m/far.gsc", "main() { m\\gone::f(); }\n"},
             {"m/nofn.gsc", "main() { m\\lib::nothere(); }\n"},
             {"m/lib.gsc", "here() {}\n"},
             {"m/dup.gsc", "#include m\\lib;\n#include m\\lib;\nmain() {}\n"},
             {"m/clash.gsc", "#include m\\lib;\nhere() {}\n"}});
  // A missing file asked for directly is a plain zero result. The same absence behind an #include
  // or a qualified call, as in the first two cases below, is a compile error that names the
  // missing script.
  EXPECT_EQ(Load("m/absent"), "missing");
  struct Case {
    const char *file, *message;
  } cases[] = {
      {"m/inc", "Could not find script 'm/gone'"},
      {"m/far", "Could not find script 'm/gone'"},
      {"m/nofn", "unknown function"},
      {"m/dup", "Duplicate #include"},
      {"m/clash", "function 'here' already defined in 'm/clash'"},
  };
  for (const Case &c : cases) {
    const std::string error = Load(c.file);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    // Link errors found at a code position leave out the blank after the marker byte.
    EXPECT_TRUE(error.rfind("\x15 Server script compile error\n", 0) == 0 ||
                error.rfind("\x15Server script compile error\n", 0) == 0)
        << error;
    // Each case gets a pass of its own, so scripts left half loaded by one error cannot influence
    // the next case.
    Scr_EndLoadScripts(kInst);
  }
}

TEST_F(ScrFilesTest, MoreIncludeRecordsThanTheListHoldsAreRefused) {
  std::string many = "main() {\n";
  // All the calls name the same function of the same file, so the limit counts references and not
  // distinct scripts: 1024 still fit and the 1025th is refused.
  for (int i = 0; i < 1025; i++) many += "  n\\lib::f();\n";
  many += "}\n";
  std::string fits = "main() {\n";
  for (int i = 0; i < 1024; i++) fits += "  n\\lib::f();\n";
  fits += "}\n";
  StartWith({{"n/many.gsc", many}, {"n/fits.gsc", fits}, {"n/lib.gsc", "f() {}\n"}});
  EXPECT_EQ(Load("n/fits"), "");
  Scr_EndLoadScripts(kInst);
  EXPECT_EQ(Load("n/many"), "MAX_PRECACHE_ENTRIES exceeded");
}

TEST_F(ScrFilesTest, EveryPassNumbersNamesFromOne) {
  StartWith({{"c/a.gsc", "main() { level.first = 1; }\n"}});
  for (int pass = 0; pass < 2; pass++) {
    ASSERT_EQ(Load("c/a"), "");
    // `first` is the script's sole field name, so the expected 1 also shows that `main` and
    // `level`, which stand before it in the text, took no number. The number is read while the
    // pass is still open.
    const unsigned int number = Scr_CanonicalNameOfText("first", kInst);
    EXPECT_EQ(number, 1u) << "pass " << pass;
    Scr_EndLoadScripts(kInst);
  }
}

TEST(ScrIdentifier, LettersDigitsAndUnderscoreOnly) {
  struct Case {
    // Empty text counts as an identifier because no character in it breaks the rule, so code that
    // needs a real name must test for emptiness itself. The byte \xe9 covers values above ASCII,
    // which are negative where char is signed.
    const char *text;
    bool identifier;
  } cases[] = {{"", true},     {"abc_DEF_09", true}, {"_", true},     {"a b", false},
               {"a-b", false}, {"a.b", false},       {"\xe9", false}, {"x\\y", false}};
  for (const Case &c : cases) EXPECT_EQ(Scr_IsIdentifier(c.text), c.identifier) << c.text;
}

TEST_F(ScrFilesTest, ScriptNamesThatLeaveTheGameFoldersAreRefused) {
  // The file really exists, directly under the sandbox root and beside the main folder, so a zero
  // for the names that lead to it means refusal and not absence.
  WriteFile(box_.root + "/outside.gsc", "main() { return 1; }\n");
  StartWith({});
  Scr_BeginLoadScripts(kInst);
  for (const char *name : {"../outside", "..\\outside", "main/../../outside", "a/../../../etc/passwd"})
    EXPECT_EQ(Scr_LoadScript(name, kInst), 0u) << name;
  // Written in a script, such a name is a compile error at its position.
  Scr_ClearLastCompileError();
  for (const char *name : {"../x", "/abs/x", "\\abs\\x", "c:/x"}) {
    // The 7 is an arbitrary source position. It must come back unchanged from
    // Scr_LastCompileErrorPos, which was cleared beforehand so that no earlier error could supply
    // it.
    const std::string error = EngineError([&] { Scr_CheckScriptName(kInst, name, 7); });
    EXPECT_NE(error.find("bad script name '" + std::string(name) + "'"), std::string::npos) << error;
    EXPECT_EQ(Scr_LastCompileErrorPos(), 7);
  }
  EXPECT_EQ(EngineError([&] { Scr_CheckScriptName(kInst, "maps\\mp\\ok", 0); }), "");
}

TEST_F(ScrFilesTest, ClientInstanceReadsClientScriptsAsCsc) {
  StartWith(
      {{"clientscripts/x.csc", "main() {}\n"}, {"clientscripts/y.gsc", "main() {}\n"}, {"maps/z.gsc", "main() {}\n"}});
  const scr_instance_t client = SCRIPTINSTANCE_CLIENT;
  // The fixture's setup and teardown shown here act on kInst, so this test resets the client
  // instance, ends its pass and frees its scripts itself.
  ScrTestResetInstance(client);
  Scr_BeginLoadScripts(client);
  EXPECT_NE(Scr_LoadScript("clientscripts/x", client), 0u);
  // The file exists only as .gsc, and under clientscripts the client looks for .csc. Outside that
  // folder it still reads .gsc, which is why maps/z is found.
  EXPECT_EQ(Scr_LoadScript("clientscripts/y", client), 0u);
  EXPECT_NE(Scr_LoadScript("maps/z", client), 0u);
  Scr_EndLoadScripts(client);
  Scr_FreeScripts(client);
  // The server instance reads every file as .gsc.
  Scr_BeginLoadScripts(kInst);
  EXPECT_EQ(Scr_LoadScript("clientscripts/x", kInst), 0u);
  EXPECT_NE(Scr_LoadScript("clientscripts/y", kInst), 0u);
}

TEST_F(ScrFilesTest, DeveloperFunctionsExistOnlyWithDeveloperScript) {
  StartWith({{"d/f.gsc", "main() { return 1; }\n/#\ndev() { return 2; }\n#/\n"}});
  for (bool on : {false, true}) {
    // The switch is set before the pass opens because it decides, while the file compiles, whether
    // the /# ... #/ block is kept. The same file is compiled once each way.
    SetDebug(false, on);
    Scr_BeginLoadScripts(kInst);
    ASSERT_NE(Scr_LoadScript("d/f", kInst), 0u);
    EXPECT_EQ(Scr_GetFunctionHandle("d/f", kInst, "dev") != 0, on);
    EXPECT_NE(Scr_GetFunctionHandle("d/f", kInst, "main"), 0);
    Scr_EndLoadScripts(kInst);
  }
}

// ---------------------------------------------------------------- reports
TEST_F(ScrFilesTest, NormalCodeCallingADeveloperFunction) {
  StartWith({{"d/g.gsc", "main()\n{\n  dev();\n}\n/#\ndev() {}\n#/\n"}});
  struct Case {
    bool developerScript;
    const char *report;
  } cases[] = {
      {false, "unknown function: (file 'd/g.gsc', line 3)\n  dev();\n     *\n"},
      {true,
       "normal script cannot reference a function in a /# ... #/ comment: (file 'd/g.gsc', line 3)\n  dev();\n     *\n"},
  };
  for (const Case &c : cases) {
    SetDebug(true, c.developerScript);
    const std::string out = CaptureOutput([&] { EXPECT_NE(Load("d/g"), ""); });
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    Scr_EndLoadScripts(kInst);
  }
}

TEST_F(ScrFilesTest, CompileErrorReportQuotesTheLineWithAMarker) {
  struct Case {
    const char *source;
    const char *position;  // the report's file and line
    const char *line;      // the quoted line and the marker line
  } cases[] = {
      // An offset on the third line, in its first column.
      {"main()\n{\n+\n}\n", "(file 'e/err.gsc', line 3)", "\n+\n*\n"},
      // A tab before the column is one space and one column.
      {"main()\n{\n\tx = ;\n}\n", "(file 'e/err.gsc', line 3)", "\n x = ;\n     *\n"},
      // CR LF line ends: no CR in the quoted line.
      {"main()\r\n{\r\n  x = ;\r\n}\r\n", "(file 'e/err.gsc', line 3)", "\n  x = ;\n      *\n"},
  };
  for (const Case &c : cases) {
    // Every case reuses the path e/err.gsc with other contents, so each needs a fresh archive, and
    // the Stop() at the end of the loop makes way for the next one.
    StartWith({{"e/err.gsc", c.source}});
    SetDebug(true);
    std::string error;
    const std::string out = CaptureOutput([&] { error = Load("e/err"); });
    EXPECT_NE(out.find("******* Server script compile error *******\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bad syntax: " + std::string(c.position) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out << error;
    EXPECT_NE(out.find("************************************\n"), std::string::npos) << out;
    // Cuts the quoted source line out of the expected text: it starts after the leading newline
    // and ends before the next. For "\n+\n*\n" the second newline is at index 2, so one character,
    // "+", is taken. The error text carries this line without the marker, which goes to the
    // console only.
    const std::string quoted = std::string(c.line).substr(1, std::string(c.line).find('\n', 1) - 1);
    EXPECT_EQ(error, "\x15 Server script compile error\nbad syntax\n" + quoted + "\n(see console for details)\n");
    Scr_EndLoadScripts(kInst);
    box_.Stop();
  }
}

TEST_F(ScrFilesTest, WithoutDebugInfoTheCompileErrorHasNoPosition) {
  StartWith({{"e/err.gsc", "main() {\n x = ;\n}\n"}});
  std::string error;
  const std::string out = CaptureOutput([&] { error = Load("e/err"); });
  EXPECT_NE(out.find("bad syntax\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("(file '"), std::string::npos) << out;
  // The quoted line is empty here, which leaves two newlines in a row after "bad syntax".
  EXPECT_EQ(error, "\x15 Server script compile error\nbad syntax\n\n(see console for details)\n");
}

TEST_F(ScrFilesTest, LinkErrorsPointIntoTheFileThatHoldsTheReference) {
  StartWith({{"l/top.gsc", "#include l\\lib;\n\nmain()\n{\n    l\\lib::missing();\n}\n"},
             {"l/lib.gsc", "a() {}\n"},
             {"l/inc.gsc", "main() {}\n#include l\\gone;\n"},
             {"l/inc2.gsc", "\n#include l\\gone;\nmain() {}\n"}});
  SetDebug(true);
  const std::string out = CaptureOutput([&] { EXPECT_NE(Load("l/top").find("unknown function"), std::string::npos); });
  EXPECT_NE(out.find("unknown function: (file 'l/top.gsc', line 5)\n    l\\lib::missing();\n                  *\n"),
            std::string::npos)
      << out;
  Scr_EndLoadScripts(kInst);
  const std::string missing = CaptureOutput([&] { Load("l/inc2"); });
  EXPECT_NE(missing.find("Could not find script 'l/gone': (file 'l/inc2.gsc', line 2)\n#include l\\gone;\n*\n"),
            std::string::npos)
      << missing;
}

TEST_F(ScrFilesTest, RuntimeErrorReportNamesFileLineAndCallers) {
  StartWith({{"r/run.gsc",
              "main()\n{\n  return inner( 1 );\n}\ninner( x )\n{\n  s = \"a\";\n  y = x + s * 2;\n  return y;\n}\n"}});
  SetDebug(true);
  ASSERT_EQ(Load("r/run"), "");
  const int handle = Scr_GetFunctionHandle("r/run", kInst, "main");
  Scr_EndLoadScripts(kInst);
  std::string error;
  const std::string out = CaptureOutput([&] {
    // EngineError sits inside CaptureOutput so that the raised error is caught there and the
    // capture can finish normally, leaving both the console text and the error to compare.
    error = EngineError([&] {
      Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(handle));
      Scr_ReleaseParams(kInst);
    });
  });
  EXPECT_NE(out.find("\n******* script runtime error *******\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(file 'r/run.gsc', line 8)\n  y = x + s * 2;\n            *\n"), std::string::npos) << out;
  EXPECT_NE(out.find("called from:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(file 'r/run.gsc', line 3)\n  return inner( 1 );\n"), std::string::npos) << out;
  EXPECT_NE(out.find("started from:\n(file 'r/run.gsc', line 1)\nmain()\n*\n"), std::string::npos) << out;
  EXPECT_NE(error.find("script runtime error\n(see console for details)\n"), std::string::npos) << error;
}

TEST_F(ScrFilesTest, PositionsOfTheProgramArePlacedInTheirFiles) {
  StartWith(
      {{"p/a.gsc", "#include p\\b;\nmain()\n{\n  return 1;\n}\n"}, {"p/b.gsc", "\n\nother()\n{\n  return 2;\n}\n"}});
  SetDebug(true);
  ASSERT_EQ(Load("p/a"), "");
  EXPECT_EQ(Scr_SourceBufferCount(kInst), 2);
  EXPECT_GT(Scr_OpcodeRecordCount(kInst), 0);
  struct Where {
    const char *function;
    const char *file;
    int line;
  } cases[] = {{"main", "p/a.gsc", 2}, {"other", "p/b.gsc", 3}};
  for (const Where &w : cases) {
    // The expected file carries its extension while the handle lookup takes a name without one, so
    // the script is chosen by function name.
    const bool own = !strcmp(w.function, "main");
    const int handle = Scr_GetFunctionHandle(own ? "p/a" : "p/b", kInst, w.function);
    ASSERT_NE(handle, 0);
    // The function's first opcode is placed at its name.
    std::string file;
    int line = 0, column = 0;
    ASSERT_TRUE(Scr_FindSourcePosOfCode(kInst, static_cast<uint32_t>(handle) + 1, 0, &file, &line, &column));
    EXPECT_EQ(file, w.file);
    EXPECT_EQ(line, w.line) << w.function;
  }
}

// ---------------------------------------------------------------- field lists

TEST_F(ScrFilesTest, FieldListsFromKeyFiles) {
  // Type and name are read as pairs regardless of line breaks, as `int count string name` shows.
  // The client files must stay out of the server's list, and notes.cfg is passed over for its
  // extension.
  StartWith({{"quorril/keys.txt", "float Speed\n// a comment\nint count string name\nvector origin2\n"},
             {"quorril/more.txt", "string target2\n"},
             {"quorril/client.txt", "int clientonly\n"},
             {"quorril/clientfx.txt", "float fxrate\n"},
             {"quorril/notes.cfg", "int ignored\n"}});
  Scr_BeginLoadScripts(kInst);
  ASSERT_EQ(EngineError([&] { Scr_LoadFieldFolder(kInst, "quorril", "txt"); }), "");
  struct Field {
    const char *key;
    int type;  // 0: absent
  } server[] = {{"speed", SCR_TYPE_FLOAT},
                {"SPEED", SCR_TYPE_FLOAT},
                {"count", SCR_TYPE_INT},
                {"name", SCR_TYPE_STRING},
                {"origin2", SCR_TYPE_VECTOR},
                {"target2", SCR_TYPE_STRING},
                {"clientonly", 0},
                {"fxrate", 0},
                {"ignored", 0}};
  for (const Field &f : server) {
    // -1 is a mark that no field type uses here, so finding it unchanged after a failed search
    // proves that nothing was written.
    int type = -1;
    const unsigned int number = Scr_FindField(kInst, f.key, &type);
    EXPECT_EQ(number != 0, f.type != 0) << f.key;
    if (f.type) EXPECT_EQ(type, f.type) << f.key;
    else EXPECT_EQ(type, -1) << "the type is stored only when found";
  }
  int type = 0;
  // A field's number is the canonical number of its lower-cased name, the same one that compiled
  // scripts use for that name.
  EXPECT_EQ(Scr_FindField(kInst, "speed", &type), Scr_CanonicalNameOfText("speed", kInst));
  Scr_EndLoadScripts(kInst);

  const scr_instance_t client = SCRIPTINSTANCE_CLIENT;
  ScrTestResetInstance(client);
  // No pass is opened for the client here, so its canonical names are cleared explicitly before
  // the field files add new ones.
  Scr_ClearCanonicalNames(client);
  ASSERT_EQ(EngineError([&] { Scr_LoadFieldFolder(client, "quorril", "txt"); }), "");
  EXPECT_NE(Scr_FindField(client, "clientonly", &type), 0u);
  EXPECT_NE(Scr_FindField(client, "fxrate", &type), 0u);
  EXPECT_EQ(Scr_FindField(client, "speed", &type), 0u);
}

TEST_F(ScrFilesTest, FieldFileErrors) {
  StartWith({{"q1/keys.txt", "int a\n"},
             {"q1/more.txt", "float A\n"},
             {"q2/keys.txt", "Int a\n"},
             {"q3/keys.txt", "int a\nfloat\n"},
             {"q4/keys.txt", "int a\nstring b\nvector c wrong d\n"}});
  struct Case {
    const char *folder, *error;
  } cases[] = {
      {"q1", "\x15"
             "duplicate key 'a' in 'q1/more.txt'"},
      {"q2", "\x15"
             "unknown type 'Int' in 'q2/keys.txt'"},
      {"q3", "\x15"
             "missing field name in 'q3/keys.txt'"},
      {"q4", "\x15"
             "unknown type 'wrong' in 'q4/keys.txt'"},
  };
  for (const Case &c : cases) {
    Scr_BeginLoadScripts(kInst);
    EXPECT_EQ(EngineError([&] { Scr_LoadFieldFolder(kInst, c.folder, "txt"); }), c.error) << c.folder;
    Scr_EndLoadScripts(kInst);
  }
  // The list keeps what came before the error.
  int type = 0;
  // These checks see the list of q4, the last folder loaded, and they run after its pass has
  // ended, so the fields outlive the pass.
  EXPECT_NE(Scr_FindField(kInst, "b", &type), 0u);
  EXPECT_EQ(type, SCR_TYPE_STRING);
  EXPECT_EQ(Scr_FindField(kInst, "d", &type), 0u);
  Scr_BeginLoadScripts(kInst);
  // Only the folder is passed, and the error shows that the file name keys.txt is added to it.
  EXPECT_EQ(EngineError([&] { Scr_LoadFieldFile(kInst, "q9", "txt"); }), "\x15"
                                                                         "cannot find 'q9/keys.txt'");
}

}  // namespace

// ---------------------------------------------------------------- the project's own scripts

namespace {
// Reads from the source tree whose path is fixed at build time, so the tests run the real content
// scripts and need that tree present.
std::string ReadContent(const char *relative) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + relative);
}

// Stand-ins for the game's spawnstruct and delete, which the content scripts call.
scr_function_t ContentLookup(const char **name, int *developerOnly) {
  *developerOnly = 0;
  if (!strcmp(*name, "spawnstruct")) {
    return [] {
      const unsigned int id = Scr_AllocObject(InterpTest::kInst);
      Scr_PushObject(InterpTest::kInst, id);
      // The pushed value holds its own reference, so the one from the allocation is dropped
      // afterwards. The other order could free the object before it reached the stack, and without
      // the release it would never be freed.
      Scr_RemoveRefToObject(InterpTest::kInst, id);
    };
  }
  return nullptr;
}
scr_method_t ContentMethods(const char **name, int *developerOnly) {
  *developerOnly = 0;
  // Does nothing with the entity; it exists so that the method name resolves when the delete
  // script is compiled.
  if (!strcmp(*name, "delete")) return [](scr_entref_t) {};
  return nullptr;
}
}  // namespace

TEST_F(ScrFilesTest, TheCodeScriptsOfTheContentLoadAndRun) {
  StartWith(
      {{"codescripts/struct.gsc", ReadContent("codescripts/struct.gsc")},
       {"codescripts/delete.gsc", ReadContent("codescripts/delete.gsc")},
       {"t/use.gsc", "main() { level codescripts\\struct::initstructs(); a = codescripts\\struct::createstruct(); "
                     "b = codescripts\\struct::createstruct(); a.x = 1; b.x = 2; "
                     "return level.struct.size * 10 + level.struct[ 0 ].x; }\n"}});
  // Replaces the fixture's lookups, which know neither spawnstruct nor delete, and must therefore
  // come before the first load. TearDown clears whichever pair is set.
  Scr_SetBuiltinLookups(kInst, ContentLookup, ContentMethods);
  Scr_BeginLoadScripts(kInst);
  std::string error = EngineError([&] {
    ASSERT_NE(Scr_LoadScript("codescripts/delete", kInst), 0u);
    ASSERT_NE(Scr_LoadScript("codescripts/struct", kInst), 0u);
    ASSERT_NE(Scr_LoadScript("t/use", kInst), 0u);
  });
  ASSERT_EQ(error, "");
  const int remove = Scr_GetFunctionHandle("codescripts/delete", kInst, "main");
  const int init = Scr_GetFunctionHandle("codescripts/struct", kInst, "initstructs");
  const int create = Scr_GetFunctionHandle("codescripts/struct", kInst, "createstruct");
  const int use = Scr_GetFunctionHandle("t/use", kInst, "main");
  Scr_EndLoadScripts(kInst);
  ASSERT_NE(remove, 0);
  ASSERT_NE(init, 0);
  ASSERT_NE(create, 0);
  Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(use));
  // Two structs were created, so size * 10 gives 20, and the first one's x adds 1. A result of 21
  // thus checks both the count and the order in level.struct.
  EXPECT_EQ(Scr_StackTop(kInst)->u.intValue, 21);
  Scr_ReleaseParams(kInst);
}
