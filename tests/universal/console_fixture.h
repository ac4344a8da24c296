#pragma once
// A fresh console (dvar registry, command lists and buffers, parser) for each test, and a runner
// that executes console text and returns what it printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "universal/universal_public.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Shutdown();
    Cmd_Shutdown();
    Cbuf_Init();
    Cmd_Init();
    Dvar_Init();
    Com_InitParse();
  }
  void TearDown() override {
    Dvar_Shutdown();
    Dvar_FreeRetiredStrings();
  }

  // Queues text for local client 0, drains the buffer once and returns the printed output.
  static std::string Run(const std::string &text) {
    return Capture([&] {
      Cbuf_AddText(0, (text + "\n").c_str());
      Cbuf_Execute(0, 0);
    });
  }

  // Output of a call, captured through the remote-console redirect: the console text exactly as
  // printed, colour codes included (the terminal console cleans them from standard output).
  template <typename F>
  static std::string Capture(F &&f) {
    static char buffer[8192];
    static std::string captured;
    captured.clear();
    Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { captured += text; });
    f();
    Com_EndRedirect();
    return captured;
  }
};
