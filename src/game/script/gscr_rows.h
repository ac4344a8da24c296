#pragma once
// Built-in tables with rows whose family is not built yet: such a row has a null handler and is
// answered by a placeholder of its own (the compiler keys built-ins by handler, and each error
// names its built-in).
#include <array>
#include <cstring>
#include <utility>

#include "game/script/game_script_public.h"

namespace gscr_rows {

template <const gscr_builtin_def_t *Rows, size_t I>
void FunctionPlaceholder() {
  GScr_BuiltinNotAvailable(Rows[I].name, false);
}
template <const gscr_method_def_t *Rows, size_t I>
void MethodPlaceholder(scr_entref_t) {
  GScr_BuiltinNotAvailable(Rows[I].name, true);
}
template <const gscr_builtin_def_t *Rows, size_t... I>
constexpr std::array<scr_function_t, sizeof...(I)> FunctionPlaceholders(std::index_sequence<I...>) {
  return {&FunctionPlaceholder<Rows, I>...};
}
template <const gscr_method_def_t *Rows, size_t... I>
constexpr std::array<scr_method_t, sizeof...(I)> MethodPlaceholders(std::index_sequence<I...>) {
  return {&MethodPlaceholder<Rows, I>...};
}

// The row of that exact name: its handler or placeholder, with the name pointer moved to the
// table's own text and the developer flag; null when no row has the name.
template <typename Row, typename Handler, size_t N>
Handler FindRow(const Row (&rows)[N], const std::array<Handler, N> &placeholders, const char **name, int *developer) {
  for (size_t i = 0; i < N; ++i) {
    if (strcmp(*name, rows[i].name) != 0) continue;
    *name = rows[i].name;
    if (developer) *developer = rows[i].developer;
    return rows[i].handler ? rows[i].handler : placeholders[i];
  }
  return nullptr;
}

}  // namespace gscr_rows
