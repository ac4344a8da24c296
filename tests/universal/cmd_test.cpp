#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

using ::testing::HasSubstr;

namespace {
std::vector<std::vector<std::string>> g_calls;

void Record() {
  std::vector<std::string> args;
  for (int i = 0; i < Cmd_Argc(); ++i) args.push_back(Cmd_GetArg(i));
  g_calls.push_back(args);
}

void RecordServer() {
  std::vector<std::string> args;
  for (int i = 0; i < SV_Cmd_Argc(); ++i) args.push_back(SV_Cmd_Argv(i));
  g_calls.push_back(args);
}

cmd_function_s g_echoCmd, g_echoUpperCmd, g_serverPlaceholder, g_serverCmd, g_wideCmd;

int g_depth;
void Recurse() {
  ++g_depth;
  Cmd_ExecuteSingleCommand(0, 0, "recurse");
}

void Wide() {
  // Uses the whole rest of the budget with a nested tokenisation, then nests once more.
  g_calls.push_back({std::to_string(cmd_args.totalTokensUsed)});
  Cmd_ExecuteSingleCommand(0, 0, "echo nested");
}

// Tokenises text on the console stack and returns the tokens.
std::vector<std::string> Tokens(const char *text, int maxTokens = CMD_MAX_TOKENS) {
  Cmd_TokenizeStringToStack(&cmd_args, text, maxTokens);
  std::vector<std::string> out;
  for (int i = 0; i < Cmd_Argc(); ++i) out.push_back(Cmd_GetArg(i));
  Cmd_EndTokenizedString();
  return out;
}
}  // namespace

class CmdTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    g_calls.clear();
    Cmd_AddCommand("echo", Record, &g_echoCmd);
  }
};

TEST_F(CmdTest, Tokenising) {
  using V = std::vector<std::string>;
  struct Case {
    const char *text;
    int maxTokens;
    V tokens;
  } cases[] = {
      {"set a b", 512, {"set", "a", "b"}},
      {"  \t set   \"a b\"c", 512, {"set", "a b", "c"}},
      {"say \"he said \\\"hi\\\" \\n\"", 512, {"say", "he said \"hi\" \\n"}},
      {"a // comment", 512, {"a"}},
      {"a/* c */b", 512, {"a", "b"}},
      {"a /* open", 512, {"a"}},
      {"   first \"rest\" // kept", 1, {"first \"rest\" // kept"}},
      {"  // nothing", 1, {}},
      {"a b c d", 2, {"a", "b c d"}},
      {"x\x14y z", 512, {"x\x14y", "z"}},
      {"\"unterminated", 512, {"unterminated"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Tokens(c.text, c.maxTokens), c.tokens) << c.text;
  EXPECT_EQ(cmd_args.nesting, -1);
  EXPECT_EQ(cmd_args.totalTokensUsed, 0);
  EXPECT_EQ(cmd_args.totalTextUsed, 0);
}

TEST_F(CmdTest, TextPoolNeverOverruns) {
  const std::string text = std::string(9000, 'a') + " b";
  Cmd_TokenizeString(text.c_str());
  EXPECT_EQ(Cmd_Argc(), 2);
  EXPECT_EQ(strlen(Cmd_GetArg(0)), 8190u);
  EXPECT_STREQ(Cmd_GetArg(1), "");
  EXPECT_STREQ(Cmd_GetArg(5), "");
  Cmd_EndTokenizedString();
  EXPECT_EQ(cmd_args.totalTextUsed, 0);
}

TEST_F(CmdTest, NestingAndBudgetOverflowAreDropErrors) {
  static cmd_function_s rec;
  Cmd_AddCommand("recurse", Recurse, &rec);
  g_depth = 0;
  EXPECT_THROW(Cmd_ExecuteSingleCommand(0, 0, "recurse"), com_error_exception_t);
  EXPECT_EQ(g_depth, CMD_MAX_NESTING);
  EXPECT_EQ(cmd_args.nesting, -1);  // every level was popped while unwinding
  EXPECT_EQ(cmd_args.totalTokensUsed, 0);

  Cmd_AddCommand("wide", Wide, &g_wideCmd);
  std::string text = "wide";
  for (int i = 0; i < 510; ++i) text += " x";
  // One token is left for the nested command: the whole text, which names no command.
  const std::string out = Capture([&] { Cmd_ExecuteSingleCommand(0, 0, text.c_str()); });
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0][0], "511");
  EXPECT_THAT(out, HasSubstr("Unknown command \"echo nested\""));
  text += " x";
  g_calls.clear();
  EXPECT_THROW(Cmd_ExecuteSingleCommand(0, 0, text.c_str()), com_error_exception_t);
  EXPECT_EQ(cmd_args.nesting, -1);
  EXPECT_EQ(cmd_args.totalTokensUsed, 0);
}

TEST_F(CmdTest, BufferSplitting) {
  Run("echo a;echo \"b;c\";echo d\necho e\recho f");
  ASSERT_EQ(g_calls.size(), 5u);
  EXPECT_EQ(g_calls[1], (std::vector<std::string>{"echo", "b;c"}));
  EXPECT_EQ(g_calls[4], (std::vector<std::string>{"echo", "f"}));

  g_calls.clear();
  const std::string longLine = "echo " + std::string(4995, 'x');  // 5000 characters
  Run(longLine);
  ASSERT_EQ(g_calls.size(), 1u);  // the 904-character rest is no command
  EXPECT_EQ(g_calls[0][1].size(), 4090u);
  g_calls.clear();
  const std::string two = "echo " + std::string(4090, 'x') + "Yecho " + std::string(898, 'z');
  Run(two);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1][0], "echo");
  EXPECT_EQ(g_calls[1][1].size(), 898u);
}

TEST_F(CmdTest, AnEscapedQuoteInsideQuotesKeepsTheSemicolonInTheCommand) {
  // The tokeniser reads a backslash and a quote inside quotes as a quote of the text; the splitter
  // agrees, so a quoted binding line written with escaped quotes reads back as one command.
  Run("echo \"say \\\"a; echo b\\\" c\";echo d");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], (std::vector<std::string>{"echo", "say \"a; echo b\" c"}));
  EXPECT_EQ(g_calls[1], (std::vector<std::string>{"echo", "d"}));
  // Outside quotes a backslash is plain text.
  g_calls.clear();
  Run("echo a\\\";echo e");
  ASSERT_EQ(g_calls.size(), 1u) << "the quote opens a quoted part that takes the rest";
}

TEST_F(CmdTest, PrefixAndOverflow) {
  Cbuf_AddText(3, "p0   echo one\n");
  Cbuf_Execute(0, 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], (std::vector<std::string>{"echo", "one"}));
  g_calls.clear();
  const std::string out = Run("p1 echo two");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_THAT(out, HasSubstr("Unknown command \"p1\""));

  const std::string huge(CMD_BUFFER_SIZE, 'x');
  std::string printed = Capture([&] { Cbuf_AddText(0, huge.c_str()); });
  EXPECT_THAT(printed, HasSubstr("Cbuf_AddText: overflow\n"));
  EXPECT_FALSE(Cbuf_HasText(0));
  printed = Capture([&] { Cbuf_InsertText(0, huge.c_str()); });
  EXPECT_THAT(printed, HasSubstr("Cbuf_InsertText overflowed\n"));
  Cbuf_AddText(0, "echo second\n");
  Cbuf_InsertText(0, "echo first");
  Cbuf_Execute(0, 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0][1], "first");
}

TEST_F(CmdTest, WaitCountsCallsThatFindText) {
  Cbuf_AddText(0, "wait 3;echo later\n");
  for (int call = 1; call <= 3; ++call) {
    Cbuf_Execute(0, 0);
    EXPECT_TRUE(g_calls.empty()) << call;
  }
  Cbuf_Execute(0, 0);
  EXPECT_EQ(g_calls.size(), 1u);
  g_calls.clear();
  Run("wait -5;echo now");
  EXPECT_EQ(g_calls.size(), 1u);
  g_calls.clear();
  Cbuf_AddText(0, "wait;echo next\n");
  Cbuf_Execute(0, 0);
  EXPECT_TRUE(g_calls.empty());
  Cbuf_Execute(0, 0);
  EXPECT_EQ(g_calls.size(), 1u);

  // Text inserted while a buffer waits half-consumed runs first, then the rest in order.
  g_calls.clear();
  Cbuf_AddText(0, "wait;echo a;echo b\n");
  Cbuf_Execute(0, 0);
  Cbuf_InsertText(0, "echo first");
  Cbuf_AddText(0, "echo last\n");
  Cbuf_Execute(0, 0);
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[0][1], "first");
  EXPECT_EQ(g_calls[1][1], "a");
  EXPECT_EQ(g_calls[3][1], "last");
  // A buffer filled to its limit through many small additions never loses text.
  g_calls.clear();
  for (int i = 0; i < 20000; ++i) {
    Cbuf_AddText(0, "echo x\n");
    if (i % 7 == 0) Cbuf_Execute(0, 0);
  }
  Cbuf_Execute(0, 0);
  EXPECT_EQ(g_calls.size(), 20000u);
}

TEST_F(CmdTest, RegistryCaseRulesAndOrder) {
  Run("ECHO upper");
  ASSERT_EQ(g_calls.size(), 1u);
  const std::string out = Capture([] { Cmd_AddCommand("ECHO", Record, &g_echoUpperCmd); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(Cmd_FindCommand("ECHO"), &g_echoUpperCmd);
  static cmd_function_s dup;
  EXPECT_THAT(Capture([] { Cmd_AddCommand("echo", Record, &dup); }),
              HasSubstr("Cmd_AddCommand: echo already defined\n"));
  EXPECT_EQ(Capture([] { Cmd_AddCommand("echo", nullptr, &dup); }), "");
  Cmd_RemoveCommand("ECHO");
  EXPECT_EQ(Cmd_FindCommand("ECHO"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("echo"), &g_echoCmd);

  const std::string list = Run("cmdlist e*c");
  EXPECT_THAT(list, HasSubstr("echo\n"));
  EXPECT_THAT(list, HasSubstr("exec\n"));
  EXPECT_THAT(list, HasSubstr("2 commands\n"));
  Cmd_SetAutoComplete("exec", "maps/mp", "d3dbsp");
  EXPECT_STREQ(Cmd_FindCommand("exec")->autoCompleteDir, "maps/mp");
}

TEST_F(CmdTest, ServerCommandPlaceholdersRouteToTheServerList) {
  Cmd_AddCommand("map_rotate", Com_DoNothing, &g_serverPlaceholder);
  Cmd_AddServerCommand("map_rotate", RecordServer, &g_serverCmd);
  static cmd_function_s dup;
  EXPECT_THAT(Capture([] { Cmd_AddServerCommand("map_rotate", RecordServer, &dup); }),
              HasSubstr("Cmd_AddServerCommand: map_rotate already defined\n"));
  serverFramePending = 1;
  Run("MAP_ROTATE now");
  EXPECT_EQ(serverFramePending, 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], (std::vector<std::string>{"MAP_ROTATE", "now"}));
  g_calls.clear();
  Cbuf_AddText(-1, "map_rotate later\n");
  EXPECT_FALSE(Cbuf_HasText(0));
  Cbuf_ExecuteServerBuffer();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(sv_cmd_args.nesting, -1);
}

TEST_F(CmdTest, ArgsBuffers) {
  Cmd_TokenizeString("cmd alpha beta gamma");
  char buf[11];
  Cmd_ArgsBuffer(1, buf, sizeof(buf));
  EXPECT_STREQ(buf, "alpha beta");
  char small[7];
  Cmd_ArgsBuffer(1, small, sizeof(small));
  EXPECT_STREQ(small, "alpha");  // no space with one byte left
  Cmd_EndTokenizedString();
  SV_Cmd_TokenizeString("srv longargument");
  char sv[5];
  SV_Cmd_ArgvBuffer(1, sv, sizeof(sv));
  EXPECT_STREQ(sv, "long");
  SV_Cmd_ArgvBuffer(9, sv, sizeof(sv));
  EXPECT_STREQ(sv, "");
  SV_Cmd_EndTokenizedString();
}

TEST_F(CmdTest, VstrAndExec) {
  const char *choices[] = {"echo enum", "other", nullptr};
  Dvar_RegisterEnum("t_vstr_enum", choices, 0, 0, "");
  Dvar_RegisterInt("t_vstr_int", 1, 0, 2, 0, "");
  Run("set t_vstr \"echo from vstr\"");
  Run("vstr t_vstr");
  Run("vstr t_vstr_enum");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], (std::vector<std::string>{"echo", "from", "vstr"}));
  EXPECT_EQ(g_calls[1], (std::vector<std::string>{"echo", "enum"}));
  EXPECT_THAT(Run("vstr t_vstr_int"), HasSubstr("t_vstr_int is not a string-based dvar\n"));
  EXPECT_THAT(Run("vstr nothing_here"), HasSubstr("nothing_here doesn't exist\n"));
  EXPECT_THAT(Run("vstr"), HasSubstr("vstr <variablename> : execute a variable command\n"));

  // exec reads through the file system: a loose file in the base game folder of a sandbox.
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  const std::string name = "cmdtest_exec_" + std::to_string(getpid());
  const std::string osPath = sandbox.base + "/main/" + name + ".cfg";
  vkfixture::WriteFile(osPath, "// a configuration\necho one\r\nset t_exec 5; echo two\n");
  g_calls.clear();
  const std::string out = Run("exec " + name);
  EXPECT_THAT(out, HasSubstr("execing " + name + ".cfg from disk\n"));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(Dvar_GetIntByName("t_exec"), 5);
  remove(osPath.c_str());
  EXPECT_THAT(Run("exec " + name), HasSubstr("couldn't exec " + name + "\n"));
  EXPECT_THAT(Run("exec"), HasSubstr("exec <filename> : execute a script file\n"));
}

TEST_F(CmdTest, CompletionFileListComesFromTheSearchPath) {
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive({{"maps/mp/packed.d3dbsp", "x"}, {"maps/mp/other.txt", "x"}});
  sandbox.Start();
  vkfixture::WriteFile(sandbox.base + "/main/maps/mp/loose.d3dbsp", "x");
  static cmd_function_s mapCmd, plainCmd;
  Cmd_AddCommand("t_map", Record, &mapCmd);
  Cmd_AddCommand("t_plain", Record, &plainCmd);
  Cmd_SetAutoComplete("t_map", "maps/mp", "d3dbsp");

  int count = -1;
  const char **files = Cmd_CompletionFileList("t_map", &count);
  ASSERT_TRUE(files);
  std::vector<std::string> names(files, files + count);
  FS_FreeFileList(files);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"loose.d3dbsp", "packed.d3dbsp"}));

  // Without both folder and extension, or without a record, no list and a count of 0.
  for (const char *name : {"t_plain", "t_missing"}) {
    count = -1;
    EXPECT_EQ(Cmd_CompletionFileList(name, &count), nullptr) << name;
    EXPECT_EQ(count, 0) << name;
  }
  Cmd_RemoveCommand("t_map");
  Cmd_RemoveCommand("t_plain");
  sandbox.Stop();
}

// A config line longer than a command can be runs nothing, not even its tail; the lines around it
// run as usual.
TEST_F(CmdTest, AnOverlongConfigLineIsRefusedWhole) {
  g_calls.clear();
  const std::string text = "echo before\r\necho cut; echo " + std::string(5000, 'x') + "; echo tail\necho after;echo two\n" +
                           std::string(CMD_MAX_LINE - 1, 'e') + "\necho last";
  const std::string out = Capture([&] { Cmd_ExecuteLines(0, 0, text.c_str()); });
  EXPECT_THAT(out, HasSubstr("config line of 5026 characters refused: the limit is 4095\n"));
  std::vector<std::vector<std::string>> echoes;
  for (const auto &call : g_calls)
    if (call[0] == "echo") echoes.push_back(call);
  EXPECT_EQ(echoes, (std::vector<std::vector<std::string>>{
                        {"echo", "before"}, {"echo", "after"}, {"echo", "two"}, {"echo", "last"}}));
  EXPECT_EQ(out.find("4095 characters refused"), std::string::npos) << "a line at the limit runs";
}

namespace {
void ExecuteNested() { Cbuf_Execute(0, 0); }
}  // namespace

// A command that runs the buffer itself (the demo command, when the demo ends at once and the next
// one is queued) is one nested execution: the frames after it still start the vstr guards afresh.
TEST_F(CmdTest, AfterANestedExecutionEachFrameHasItsOwnVstrBudget) {
  static cmd_function_s nestCmd;
  Cmd_AddCommand("t_nest", ExecuteNested, &nestCmd);
  Run("t_nest; echo inner");
  ASSERT_EQ(g_calls.size(), 1u);
  Run("set t_long \"echo " + std::string(1000, 'x') + "\"");
  // 300 frames of 1007 bytes each are past one frame's budget, and each frame holds only one.
  ASSERT_GT(300 * 1007, CMD_VSTR_FRAME_BUDGET);
  std::string out;
  for (int frame = 0; frame < 300; ++frame) out += Run("vstr t_long");
  EXPECT_EQ(out.find("the loop is stopped"), std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(g_calls.size(), 301u);
}

// Self-calling, waiting and doubling vstr loops each end with one error, and what was queued
// behind them (here a typed quit) still runs.
TEST_F(CmdTest, VstrLoopsEndWithOneErrorAndQuitStillRuns) {
  static cmd_function_s quitCmd;
  Cmd_AddCommand("quit", Record, &quitCmd);
  struct Case {
    std::string name;
    std::string value;
    std::string error;
    int filler = 0;  // bytes of other queued text behind the loop
  };
  const Case cases[] = {
      {"loop", "vstr loop", "vstr loop: more than 32 nested vstr calls; the loop is stopped\n"},
      {"l2", "vstr l2; vstr l2", "vstr l2: more than 32 nested vstr calls; the loop is stopped\n"},
      // A doubling loop of long texts that fills the buffer before the depth limit.
      {"big", "vstr big; vstr big; echo " + std::string(990, 'p'),
       "vstr big: the command buffer is full; the loop is stopped\n", 56000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.value.size(), 1024u) << "a dvar holds at most 1023 characters";
    g_calls.clear();
    Run("set " + c.name + " \"" + c.value + "\"");
    std::string out = Capture([&] {
      Cbuf_AddText(0, ("vstr " + c.name + "\n").c_str());
      for (int i = 0; i < c.filler / 8; ++i) Cbuf_AddText(0, "wait 0\n");
      Cbuf_AddConsoleLine(0, "echo typed");
      Cbuf_AddConsoleLine(0, "quit");
      for (int frame = 0; frame < 200 && Cbuf_HasText(0); ++frame) Cbuf_Execute(0, 0);
    });
    EXPECT_FALSE(Cbuf_HasText(0));
    size_t count = 0;
    for (size_t at = out.find(c.error); at != std::string::npos; at = out.find(c.error, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_EQ(out.find("overflowed"), std::string::npos);
    // The waiting loop lets the typed quit jump ahead of it (a real quit would end there).
    const std::vector<std::string> typed{"echo", "typed"}, quit{"quit"};
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), typed), g_calls.end());
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back(), quit);
  }

  // A loop that waits a frame between its steps nests nothing: it runs on, frame after frame,
  // and a typed quit still jumps ahead of it.
  g_calls.clear();
  Run("set w \"wait; echo step; vstr w\"");
  std::string out = Capture([&] {
    Cbuf_AddText(0, "vstr w\n");
    Cbuf_AddConsoleLine(0, "quit");
    for (int frame = 0; frame < 200; ++frame) Cbuf_Execute(0, 0);
  });
  EXPECT_EQ(out.find("the loop is stopped"), std::string::npos) << out;
  EXPECT_GE(std::count(g_calls.begin(), g_calls.end(), std::vector<std::string>{"echo", "step"}), 90);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.front(), (std::vector<std::string>{"quit"}));
  Cbuf_Init();
  Run("wait 0");

  // A fan-out that stays below the depth limit is stopped by the per-frame text budget.
  g_calls.clear();
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "vstr f1;";
  Run("set f0 \"" + wide + "\"");
  for (int level = 1; level < 6; ++level) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "vstr f" + std::to_string(level + 1) + ";";
    Run("set f" + std::to_string(level) + " \"" + text + "\"");
  }
  Run("set f6 \"echo leaf\"");
  out = Capture([] {
    Cbuf_AddText(0, "vstr f0\necho after\n");
    Cbuf_Execute(0, 0);
  });
  EXPECT_THAT(out, HasSubstr("bytes of vstr text in one frame; the loop is stopped\n"));
  EXPECT_FALSE(Cbuf_HasText(0));
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back(), (std::vector<std::string>{"echo", "after"}));

  // A quit typed while the buffer is held by a long wait runs at once.
  g_calls.clear();
  Cbuf_AddText(0, "wait 100000; echo never\n");
  Cbuf_Execute(0, 0);
  Cbuf_AddConsoleLine(0, "quit");
  Cbuf_Execute(0, 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], (std::vector<std::string>{"quit"}));
  Cbuf_Init();
  Run("wait 0");
}
