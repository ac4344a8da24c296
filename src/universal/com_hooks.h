#pragma once
// What the engine core and the system layer need from the subsystems above them. Neither names a
// higher subsystem: they call through this table, which the host fills (host/host_hooks.cpp) with
// constant entries, so every program that links the engine gets the same calls with or without
// start-up; a test may point an entry elsewhere.
#include "universal/com_types.h"

struct client_ui_state_t;

struct com_hooks_t {
  // ---- Files, through the file system (command files, the log, configuration files, strings)
  bool (*fileSystemReady)();
  int (*readFile)(const char *path, void **buffer);  // the length, or negative when missing
  void (*freeFile)(void *buffer);
  const char **(*listFiles)(const char *path, const char *extension, int *count);
  void (*freeFileList)(const char **list);
  int (*openFileWrite)(const char *path);  // a handle, 0 when it failed
  int (*openFileAppend)(const char *path);
  int (*writeFile)(const void *buffer, int len, int file);
  void (*flushFile)(int file);
  void (*closeFile)(int file);
  int (*fileSystemLoadStack)();
  bool (*createPath)(const char *osPath);
  bool (*userDataFolder)(int folderId, char *out);
  bool (*isLanguageOnSearchPath)(int language);
  // The loaded fast files: a raw file's text, a localized entry's value (null when absent).
  const char *(*fastFileRawText)(const char *path);
  const char *(*localizeEntryValue)(const char *reference);

  // ---- Commands
  void (*runPendingServerFrame)();  // the server frame a server command waits for
  bool (*gameConsoleCommand)();     // the game's console commands while a level runs
  void (*forwardCommandToServer)(const char *text);
  void (*setServerConfigValue)(int start, int max, const char *key, const char *value);
  int (*controllerForLocalClient)(int localClientNum);

  // ---- The console and the menus (printing and errors)
  void (*consolePrint)(int localClientNum, int channel, const char *text, int duration, int pixelWidth, int flags);
  bool (*isChannelOpen)(int channel);
  bool (*isChannelVisibleInSystemConsole)(int channel);
  void (*terminateConsoleLine)();
  bool (*uiStarted)();
  void (*openMenuById)(int localClientNum, int menu);
  void (*showLoadErrorSummary)();  // the load-error menu over the others, when menus are loaded

  // ---- The renderer, sound and loading
  bool (*acquireDeviceLock)();
  bool (*releaseDeviceLock)();
  void (*renderWaitStep)();
  void (*soundStreamUpdate)();
  void (*sendLoadingKeepAlive)();
  // The keep-alive of long waits: the loading keep-alive and, at most every 500 ms, the network pumps.
  void (*keepAlivePump)();
  void (*registerReflectionProbeDvars)();
  bool (*adapterDescription)(char *out, int size);
  // Loose-file data the hunk drops (data kinds 2, 4 and 6), and the renderer's loaded records.
  void (*xanimClearList)(void *list);
  void (*xmodelReleaseStrings)(void *record);
  void (*xanimReleaseStrings)(void *record);
  void (*enumMaterials)(void (*callback)(void *asset, void *userData), void *userData);
  void (*enumTechsets)(void (*callback)(void *asset, void *userData), void *userData);
  void (*enumImages)(void (*callback)(void *asset, void *userData), void *userData);

  // ---- The client, for the system layer's window and input
  bool (*anyLocalClientActive)();
  int (*connectionState)(int localClientNum);
  int (*keyCatchers)(int localClientNum);
  void (*releaseAllKeys)(int localClientNum);
  void (*gamepadButtonEvent)(int localClientNum, int key, int down, int time);
  bool (*mouseEvent)(int dx, int dy);
  client_ui_state_t *(*clientUiState)(int localClientNum);

  // ---- The host
  void (*quit)();  // the orderly quit; does not return
  // A loose model the hunk drops (data kind 5): the renderer's buffers of its surfaces.
  void (*xmodelReleaseBuffers)(void *model);
};

extern com_hooks_t com_hooks;

// The orderly quit through the host's entry, which never returns.
[[noreturn]] inline void Com_QuitThroughHost() {
  com_hooks.quit();
  __builtin_unreachable();
}
