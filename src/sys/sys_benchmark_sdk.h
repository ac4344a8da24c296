#pragma once
// The benchmark harness interface: the client side of an outside harness's plugin. The program calls
// oaInit with the plugin's location and options, then talks to the plugin through its table of
// operations. Plugins are linked into the program and registered by path (OA_RegisterInProcessPlugin);
// loading a plugin from an outside library is not supported.
#include "universal/universal_public.h"

constexpr int OA_NAME_SIZE = 260;

// Commands the plugin hands out, by number.
enum oa_command_type_t : int {
  OA_CMD_EXIT = 0,
  OA_CMD_RUN = 1,
  OA_CMD_GET_ALL_OPTIONS = 2,
  OA_CMD_GET_CURRENT_OPTIONS = 3,
  OA_CMD_SET_OPTIONS = 4,
  OA_CMD_GET_BENCHMARKS = 5,
  OA_CMD_RUN_BENCHMARK = 6,
};

enum oa_option_type_t : int {
  OA_TYPE_STRING = 1,
  OA_TYPE_INT = 2,
  OA_TYPE_FLOAT = 3,
  OA_TYPE_ENUM = 4,
  OA_TYPE_BOOL = 5,
};

struct oa_command_t {
  int type;
  char benchmarkName[OA_NAME_SIZE];
};

// A value of one of the option types; text and list values use text.
struct oa_value_t {
  const char *text;
  int integer;
  float real;
  bool enabled;
};

// One published option: list options are published once per value; integer and real options carry
// their range.
struct oa_option_desc_t {
  const char *name;
  int type;
  const char *listValue;
  int intMin, intMax;
  float floatMin, floatMax;
};

// An option the plugin wants changed.
struct oa_changed_option_t {
  const char *name;
  int type;
  oa_value_t value;
};

// The plugin's table of operations; context is the plugin's own.
struct oa_plugin_ops_t {
  void (*getNextCommand)(void *context, oa_command_t *command);
  void (*addOption)(void *context, const oa_option_desc_t *option);
  void (*addOptionValue)(void *context, const char *name, int type, const oa_value_t *value);
  // False when no changed option is left.
  bool (*getNextOption)(void *context, oa_changed_option_t *option);
  void (*addBenchmark)(void *context, const char *name);
  void (*release)(void *context);
};

struct oa_plugin_t {
  int versionMajor;
  int versionMinor;
  const oa_plugin_ops_t *ops;
  void *context;
};

// A plugin's start: fills its version and table from its options; false when it cannot start.
typedef bool (*oa_plugin_init_t)(const char *options, oa_plugin_t *plugin);

constexpr int OA_MIN_VERSION_MAJOR = 0;
constexpr int OA_MIN_VERSION_MINOR = 6;

// Makes a plugin linked into the program reachable under a path.
void OA_RegisterInProcessPlugin(const char *path, oa_plugin_init_t init);
void OA_ClearInProcessPlugins();

// initText: the plugin's path, a ';' and the plugin's options; "%20" stands for a space. Finds and starts
// the plugin (its oaPluginInit) and keeps its table; false on failure.
bool oaInit(const char *initText);
bool oaIsInitialized();
// Releases the plugin.
void oaShutdown();
// Every call below before a successful oaInit prints "ERROR: OA not initialized." on standard error and
// does nothing (oaGetNextCommand then hands out OA_CMD_EXIT, oaGetNextOption none).
void oaGetNextCommand(oa_command_t *command);
void oaAddOption(const oa_option_desc_t *option);
void oaAddOptionValue(const char *name, int type, const oa_value_t *value);
bool oaGetNextOption(oa_changed_option_t *option);
void oaAddBenchmark(const char *name);
