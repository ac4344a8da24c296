// Every token of any text through the precompiler, with included files held in memory: the input
// splits at bytes 1 into "main.menu", "a.txt", "ui/b.txt" and a define text. The numbers and
// operators read also go through the constant-expression evaluator. Nothing may crash, leak a
// source or trip the sanitizers.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "ui/ui_const_expr.h"
#include "ui/ui_precomp.h"

namespace {

std::map<std::string, std::string> g_files;

bool ReadFile(const char *name, std::string *text) {
  auto it = g_files.find(name);
  if (it == g_files.end()) return false;
  *text = it->second;
  return true;
}

void FeedEvaluator(const_expr_t *state, const precomp_token_t &t) {
  const_expr_result_t r{};
  int id;
  if (t.type == TT_NUMBER) {
    r = (t.subtype & TT_FLOAT) ? ConstExpr_PushFloat(state, t.floatValue) : ConstExpr_PushInt(state, t.intValue);
  } else if (t.type == TT_PUNCTUATION && ConstExpr_ParseOperator(t.text, &id)) {
    r = ConstExpr_PushOperator(state, id);
  } else {
    if (!ConstExpr_IsIncomplete(state)) ConstExpr_Finish(state);
    ConstExpr_Reset(state);
    return;
  }
  if (r.error || !r.accepted) ConstExpr_Reset(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Lex_SetFileReader(ReadFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);
  static const char *kNames[] = {"main.menu", "a.txt", "ui/b.txt"};
  std::string parts[4];
  size_t start = 0;
  for (int i = 0; i < 4; i++) {
    const size_t split = i < 3 ? input.find('\x01', start) : std::string::npos;
    parts[i] = input.substr(start, split == std::string::npos ? std::string::npos : split - start);
    if (split == std::string::npos) break;
    start = split + 1;
  }
  g_files.clear();
  for (int i = 0; i < 3; i++) g_files[kNames[i]] = parts[i];
  const std::string defineText = parts[3].substr(0, parts[3].find('\0'));
  const char *defines[] = {"PC", defineText.c_str(), nullptr};

  const int handle = Precomp_LoadSourceHandle("main.menu", defines);
  if (!handle) abort();
  auto state = std::make_unique<const_expr_t>();
  ConstExpr_Reset(state.get());
  precomp_token_t token;
  char name[LEX_MAX_PATH];
  int line;
  // Expansions can multiply tokens; a bounded number of reads keeps each run short. A failed read
  // is not the end of the text, so reading goes on for a while after one.
  int failures = 0;
  for (int reads = 0; reads < 20000 && failures < 64; reads++) {
    const bool lineRead = (reads & 7) == 7;
    const int got = lineRead ? Precomp_ReadLineTokenHandle(handle, &token) : Precomp_ReadTokenHandle(handle, &token);
    if (!got) {
      failures++;
      continue;
    }
    FeedEvaluator(state.get(), token);
    if (!Precomp_SourceFileAndLine(handle, name, &line)) abort();
  }
  Precomp_FreeSourceHandle(handle);
  if (Precomp_OpenSourceCount() != 0) abort();
  return 0;
}
