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
    ::testing::internal::CaptureStdout();
    Cbuf_AddText(0, (text + "\n").c_str());
    Cbuf_Execute(0, 0);
    return ::testing::internal::GetCapturedStdout();
  }

  // Output of a call, captured.
  template <typename F>
  static std::string Capture(F &&f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }
};
