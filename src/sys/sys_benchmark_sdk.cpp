/*
 * Connects the program to one benchmark plugin at a time. Plugins are registered under a path
 * first; oaInit looks the path up, starts the plugin, checks its version and keeps its table in
 * g_plugin. The command, option and benchmark calls then pass through that table, gated by
 * g_initialized, until oaShutdown releases the plugin's context.
 */
#include "sys/sys_benchmark_sdk.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct oa_registered_plugin_t {
  std::string path;
  oa_plugin_init_t init;
};

// Built on first use, so a plugin can register from another file's static initializer whatever the
// initialization order.
std::vector<oa_registered_plugin_t> &OA_Registry() {
  static std::vector<oa_registered_plugin_t> registry;
  return registry;
}

oa_plugin_t g_plugin;
bool g_initialized;

void OA_PrintError(const char *text) { fprintf(stderr, "ERROR: %s\n", text); }

bool OA_Ready() {
  if (g_initialized) return true;
  OA_PrintError("OA not initialized.");
  return false;
}

std::string OA_DecodeSpaces(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

void OA_RegisterInProcessPlugin(const char *path, oa_plugin_init_t init) { OA_Registry().push_back({path, init}); }

void OA_ClearInProcessPlugins() { OA_Registry().clear(); }

bool oaInit(const char *initText) {
  if (g_initialized) oaShutdown();
  const std::string text = initText;
  // The split comes before decoding, and only the first ';' counts: "my%20bench;a;b%20c" gives the
  // path "my bench" and the options "a;b c".
  const size_t split = text.find(';');
  const std::string path = OA_DecodeSpaces(text.substr(0, split));
  const std::string options = split == std::string::npos ? "" : OA_DecodeSpaces(text.substr(split + 1));

  oa_plugin_init_t init = nullptr;
  // The search runs to the end, so when a path is registered twice the later entry wins.
  for (const oa_registered_plugin_t &entry : OA_Registry())
    if (entry.path == path) init = entry.init;
  if (!init) {
    fprintf(stderr, "ERROR: No benchmark plugin at \"%s\".\n", path.c_str());
    return false;
  }
  oa_plugin_t plugin{};
  if (!init(options.c_str(), &plugin) || !plugin.ops) {
    OA_PrintError("The benchmark plugin did not start.");
    return false;
  }
  // With the minimum at 0.6, version 0.5 is refused while 0.6 and 1.0 pass.
  if (plugin.versionMajor < OA_MIN_VERSION_MAJOR ||
      (plugin.versionMajor == OA_MIN_VERSION_MAJOR && plugin.versionMinor < OA_MIN_VERSION_MINOR)) {
    char message[128];
    snprintf(message, sizeof(message), "Minimum required version is %d.%d.  Plugin version is %d.%d.",
             OA_MIN_VERSION_MAJOR, OA_MIN_VERSION_MINOR, plugin.versionMajor, plugin.versionMinor);
    OA_PrintError(message);
    // The plugin has already started but is not in g_plugin yet, so oaShutdown could not release
    // it later.
    if (plugin.ops->release) plugin.ops->release(plugin.context);
    return false;
  }
  g_plugin = plugin;
  g_initialized = true;
  return true;
}

bool oaIsInitialized() { return g_initialized; }

void oaShutdown() {
  if (!g_initialized) return;
  // Cleared before the release, so a plugin that calls back into oaShutdown does not get released
  // twice.
  g_initialized = false;
  if (g_plugin.ops->release) g_plugin.ops->release(g_plugin.context);
  g_plugin = {};
}

void oaGetNextCommand(oa_command_t *command) {
  memset(command, 0, sizeof(*command));
  if (!OA_Ready()) return;
  g_plugin.ops->getNextCommand(g_plugin.context, command);
  command->benchmarkName[OA_NAME_SIZE - 1] = 0;
}

void oaAddOption(const oa_option_desc_t *option) {
  if (OA_Ready()) g_plugin.ops->addOption(g_plugin.context, option);
}

void oaAddOptionValue(const char *name, int type, const oa_value_t *value) {
  if (OA_Ready()) g_plugin.ops->addOptionValue(g_plugin.context, name, type, value);
}

bool oaGetNextOption(oa_changed_option_t *option) {
  if (!OA_Ready()) return false;
  return g_plugin.ops->getNextOption(g_plugin.context, option);
}

void oaAddBenchmark(const char *name) {
  if (OA_Ready()) g_plugin.ops->addBenchmark(g_plugin.context, name);
}
