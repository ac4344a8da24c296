#pragma once
// Shared set-up of the engine-core tests: each test runs in its own process (CTest runs every
// case alone), so global engine state starts fresh.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "database/database_public.h"
#include "fixtures/net_fixture.h"
#include "sys/sys_public.h"
#include "universal/common.h"
#include "universal/universal_public.h"

// Parsing, dvars, the command buffer and commands with the common dvars registered.
inline void SpineTestInitCommandsAndDvars() {
  Com_InitParse();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  Dvar_AddCommands();
  Com_RegisterCommonDvars();
}

// The engine state the core needs before any subsystem runs.
inline void SpineTestInitCore() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  // The file system starts from the installation beside the game program (its packed content);
  // what the engine writes (log, configuration files, the player's configuration) goes below the
  // test's own folder.
  Dvar_SetCommand("fs_basepath", VK_GAME_DIR);
  char cwd[1024];
  if (getcwd(cwd, sizeof(cwd))) {
    Dvar_SetCommand("fs_homepath", cwd);
    Dvar_SetCommand("fs_localAppData", cwd);
  }
  Sys_SetMessageBoxAnswer(SYS_MB_ANSWER_NO);
  // A start-up that opens the network binds a port of its own, never the default one.
  Dvar_SetCommand("net_port", std::to_string(vkfixture::FreeUdpPort()).c_str());
}

// Moves the test into a fresh folder of its own (files that tests write do not collide).
inline std::string SpineTestEnterTempFolder() {
  char pattern[] = "/tmp/vkspine.XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir || chdir(dir) != 0) return "";
  return dir;
}

// Collects everything printed while it lives (through the remote-console redirect).
class PrintCapture {
 public:
  PrintCapture() {
    captured().clear();
    Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
  }
  ~PrintCapture() { Com_EndRedirect(); }
  std::string Text() {
    Flush(buffer_);
    buffer_[0] = 0;
    return captured();
  }

 private:
  static std::string &captured() {
    static std::string text;
    return text;
  }
  static void Flush(char *buffer) { captured() += buffer; }
  char buffer_[2032];
};
