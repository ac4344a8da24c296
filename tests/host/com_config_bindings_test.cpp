// The configuration's binding lines: key and axis bindings written by the configuration writer
// read back to the same bindings, and a file's overlong binding lines stay within their limits.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "host/host_public.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so a failed write shows up as
// text that is not found.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The capture lives while the buffer executes, so the result holds what these commands printed and
// nothing from earlier calls.
std::string RunText(const std::string &text) {
  PrintCapture capture;
  Cbuf_AddText(0, text.c_str());
  Cbuf_Execute(0, 0);
  return capture.Text();
}

// A dedicated start with the client's binding commands, as a client registers them.
void StartWithBindingCommands() {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  std::string line = "+set dedicated 1";
  // The copy is a writable buffer without a terminator until the 0 is pushed.
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  Com_Init(commandLine.data());
  CL_RegisterKeyCommands();
  CL_RegisterGamepadCommands();
  CL_ResetGamepadAxisBindings();
  // Drops whatever the start-up and the axis reset bound, so a test's file holds the test's own
  // bindings.
  RunText("unbindall\nunbindallaxis\n");
}

TEST(ConfigBindings, WrittenBindingsReadBackToTheSameFile) {
  StartWithBindingCommands();
  // The input differs from the form that is written: lower-case names, missing quotes, a semicolon
  // and quote marks inside a command, and an axis without a curve, which is written as
  // MAP_SQUARED.
  RunText("bind w +forward\n"
      "bind2 MOUSE1 +attack\n"
      "bind SEMICOLON \"vstr one\"\n"
      "bind 0x22 +melee\n"
      "bind k say \"x; quit\" now\n"
      "bind BUTTON_A +gostand\n"
      "bindaxis a_lstick_y va_forward\n"
      "bindaxis A_RTRIGGER VA_ATTACK MAP_LINEAR\n");
  ASSERT_TRUE(Com_WriteConfiguration("first.cfg", 0));
  const std::string first = ReadFile("players/first.cfg");
  // Each expected text begins with the newline that ends the line before it, so it cannot match in
  // the middle of a line.
  for (const char *line :
       {"\nunbindall\n", "\nbind W \"+forward\"\n", "\nbind2 MOUSE1 \"+attack\"\n", "\nbind SEMICOLON \"vstr one\"\n",
        "\nbind 0x22 \"+melee\"\n", "\nbind K \"say \\\"x; quit\\\" now\"\n", "\nbind BUTTON_A \"+gostand\"\n",
        "\nunbindallaxis\nbindaxis A_LSTICK_Y VA_FORWARD MAP_SQUARED\nbindaxis A_RTRIGGER VA_ATTACK MAP_LINEAR\n"})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;

  // With everything unbound, what second.cfg holds can come only from executing first.cfg.
  RunText("unbindall\nunbindallaxis\n");
  static std::vector<std::string> quits;
  static cmd_function_s quitRecorder;
  // If the reader took the escaped quote mark in K's binding as the end of the value, the text
  // after the semicolon would run as a quit command. The recorder notes that instead of ending the
  // test process.
  Cmd_RemoveCommand("quit");
  Cmd_AddCommand("quit", [] { quits.push_back("quit"); }, &quitRecorder);
  RunText("exec first.cfg\n");
  EXPECT_TRUE(quits.empty()) << "a quoted binding runs nothing when read";
  ASSERT_TRUE(Com_WriteConfiguration("second.cfg", 0));
  EXPECT_EQ(ReadFile("players/second.cfg"), first);
  EXPECT_EQ(RunText("bind k\n"), "\"k\" = \"say \"x; quit\" now\"\n");
}

TEST(ConfigBindings, UnbindallaxisIsWrittenWithNoAxisBound) {
  StartWithBindingCommands();
  ASSERT_TRUE(Com_WriteConfiguration("none.cfg", 0));
  const std::string text = ReadFile("players/none.cfg");
  EXPECT_NE(text.find("\nunbindallaxis\n"), std::string::npos) << text;
  // The unbindallaxis line cannot match this search, because "all" stands between its "bind" and
  // "axis".
  EXPECT_EQ(text.find("bindaxis "), std::string::npos);
  EXPECT_EQ(text.find("\nbind "), std::string::npos);
}

TEST(ConfigBindings, OverlongBindingsFromAFileAreCutAndTheLinesStayInTheirBuffer) {
  StartWithBindingCommands();
  // Cut to 1024 characters each, the 26 values alone come to 26 * 1024 = 26624, far beyond the
  // 8188 checked below, so the writer has to leave out some lines.
  for (char key = 'a'; key <= 'z'; ++key) RunText(std::string("bind ") + key + " \"" + std::string(1500, 'x') + "\"\n");
  EXPECT_EQ(RunText("bind a\n"), "\"a\" = \"" + std::string(1024, 'x') + "\"\n");
  ASSERT_TRUE(Com_WriteConfiguration("long.cfg", 0));
  const std::string text = ReadFile("players/long.cfg");
  const size_t start = text.find("\nbind ");
  const size_t end = text.find("unbindallaxis\n");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // start is the newline before the first bind line and end is the first letter of unbindallaxis,
  // so the difference less 1 is the length of the binding lines with their last newline.
  EXPECT_LE(end - start - 1, 8188u);
  EXPECT_EQ(text[end - 1], '\n') << "whole lines only";
}

}  // namespace
