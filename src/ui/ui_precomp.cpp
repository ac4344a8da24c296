// The source precompiler.
#include "ui/ui_precomp.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "database/database_public.h"

namespace {

// Turns script text into a stream of finished tokens, carrying out directives, macro calls and
// value expressions on the way. A source holds a stack of open scripts, a hash of defines, a stack
// of conditional blocks and a list of pending tokens. Raw reads take pending tokens first and then
// text from the top script. Macro expansions and computed values are put back on the pending list,
// so the next read meets them as if they stood in the text. Outside callers hold an index into
// this table; slot 0 stays unused because a handle of 0 means failure.
precomp_source_t *s_sources[PRECOMP_MAX_SOURCES];

bool IsPunct(const lex_token_t *t, const char *text) { return t->type == TT_PUNCTUATION && !strcmp(t->text, text); }

// The copy is cut loose from the list its original may sit in, so it can be appended elsewhere.
// The caller owns it and frees it with Lex_Free or as part of a list through FreeTokens.
lex_token_t *CopyToken(const lex_token_t *token) {
  auto *t = static_cast<lex_token_t *>(Lex_Alloc(sizeof(lex_token_t)));
  *t = *token;
  t->next = nullptr;
  return t;
}

void FreeTokens(lex_token_t *list) {
  while (list) {
    // The link is read before the token is freed, since its memory may not be touched afterwards.
    lex_token_t *next = list->next;
    Lex_Free(list);
    list = next;
  }
}

// Takes over t and puts it at the tail in constant time. Both pointers must start out null; an
// empty list is recognised by a null last, and first is then set once.
void Append(lex_token_t **first, lex_token_t **last, lex_token_t *t) {
  t->next = nullptr;
  if (*last) (*last)->next = t;
  else *first = t;
  *last = t;
}

void VPrint(precomp_source_t *source, bool error, const char *fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof(text), fmt, ap);
  const lex_script_t *script = source->scripts;
  const char *name = script ? script->name : source->name;
  const int line = script ? script->line : 0;
  if (error) Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "Error: file %s, line %d: %s\n", name, line, text);
  else Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "Warning: file %s, line %d: %s\n", name, line, text);
  for (const lex_script_t *below = script ? script->next : nullptr; below; below = below->next)
    Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "  From file %s, line %d\n", below->name, below->line);
}

// Takes over the script as the bottom of the stack. The pending list, the counters and the
// conditions are not set here, nor are the hash buckets, so the code relies on Lex_Alloc handing
// out zeroed memory.
precomp_source_t *NewSource(const char *name, lex_script_t *script) {
  auto *source = static_cast<precomp_source_t *>(Lex_Alloc(sizeof(precomp_source_t)));
  I_strncpyz(source->name, name, sizeof(source->name));
  source->scripts = script;
  source->defines = static_cast<precomp_define_t **>(Lex_Alloc(PRECOMP_DEFINE_HASH * sizeof(precomp_define_t *)));
  return source;
}

// Puts the define at the head of its chain without looking for an older one of the same name.
// Precomp_FindDefine walks from the head, so a later duplicate hides an earlier one.
void AddDefineToHash(precomp_source_t *source, precomp_define_t *define) {
  const int h = Precomp_NameHash(define->name);
  define->hashNext = source->defines[h];
  source->defines[h] = define;
}

// ---- Conditional blocks -------------------------------------------------------------------------

void PushCond(precomp_source_t *source, int kind, int skipState) {
  auto *cond = static_cast<precomp_cond_t *>(Lex_Alloc(sizeof(precomp_cond_t)));
  cond->kind = kind;
  cond->skipState = skipState;
  cond->script = source->scripts;
  cond->next = source->conditions;
  source->conditions = cond;
  // The skip field counts skipping blocks instead of being a flag. A live block nested in a
  // skipped one adds nothing, and the text stays skipped until the outer block is popped.
  if (skipState) source->skip++;
}

// The innermost block when it began in the current script (kind and state out); false otherwise.
bool PopCond(precomp_source_t *source, int *kind, int *skipState) {
  precomp_cond_t *cond = source->conditions;
  // An included file cannot end, or add an #else to, a block that its includer opened.
  if (!cond || cond->script != source->scripts) return false;
  *kind = cond->kind;
  *skipState = cond->skipState;
  // Mirrors the increment in PushCond; a missed decrement would leave the rest of the source
  // skipped.
  if (cond->skipState) source->skip--;
  source->conditions = cond->next;
  Lex_Free(cond);
  return true;
}

// Closes the blocks that began in the current script, which is ending.
void CloseScriptConds(precomp_source_t *source) {
  // The popped kind and state are not needed here. Popping still matters, because it takes back
  // the skip count, so an unclosed block in an included file does not swallow the text after the
  // #include.
  int kind, state;
  while (source->conditions && source->conditions->script == source->scripts) {
    Precomp_Warning(source, "missing #endif");
    PopCond(source, &kind, &state);
  }
}

// ---- Defines ------------------------------------------------------------------------------------

int FindDefineParm(const precomp_define_t *define, const char *name) {
  int i = 0;
  for (const lex_token_t *p = define->parameters; p; p = p->next, i++)
    if (!strcmp(p->text, name)) return i;
  return -1;
}

// The name after a directive, on its line; false after the error (a token that is no name is
// left to be read again).
bool ReadDirectiveName(precomp_source_t *source, lex_token_t *token, const char *missing, const char *notName) {
  // Macros are not expanded here, since the name itself is wanted: with A defined as B, "#undef A"
  // has to remove A and not B.
  if (!Precomp_ReadLine(source, token, false)) {
    Precomp_Error(source, "%s", missing);
    return false;
  }
  if (token->type != TT_NAME) {
    Precomp_UnreadSourceToken(source, token);
    Precomp_Error(source, notName, token->text);
    return false;
  }
  return true;
}

// Declared ahead because the line reader's callers and the expression code below depend on
// expansion, while its definition needs the helpers that follow.
bool ExpandDefineIntoSource(precomp_source_t *source, const lex_token_t *deftoken, precomp_define_t *define);

// Removes the define from its hash chain and frees it. A name that is not defined is accepted
// silently.
int DirectiveUndef(precomp_source_t *source) {
  // In skipped text the directive reports success without reading its line; the main read then
  // throws the remaining tokens away.
  if (source->skip > 0) return 1;
  lex_token_t token;
  if (!ReadDirectiveName(source, &token, "undef without name", "expected name, found %s")) return 0;
  // Walking with a pointer to the link lets the head of the chain and a later entry be unhooked by
  // the same assignment.
  precomp_define_t **link = &source->defines[Precomp_NameHash(token.text)];
  for (; *link; link = &(*link)->hashNext) {
    if (!strcmp((*link)->name, token.text)) {
      precomp_define_t *define = *link;
      *link = define->hashNext;
      Precomp_FreeDefine(define);
      break;
    }
  }
  return 1;
}

// Handles the name, an optional parameter list and the body, which are all read unexpanded. Macros
// in the body are therefore resolved when the macro is used and not when it is defined. An error
// in the parameters or a misplaced ## returns 0, which ends the read.
int DirectiveDefine(precomp_source_t *source) {
  if (source->skip > 0) return 1;
  lex_token_t token;
  if (!ReadDirectiveName(source, &token, "#define without name", "expected name after #define, found %s")) return 0;
  if (Precomp_FindDefine(source, token.text)) {
    Precomp_Warning(source, "redefinition of %s", token.text);
    // The name goes back on the pending list because DirectiveUndef reads it for itself. Without
    // this it would take the first token of the new definition as the name.
    Precomp_UnreadSourceToken(source, &token);
    if (!DirectiveUndef(source)) return 0;
  }
  const size_t nameLength = strlen(token.text);
  // Name and struct share one allocation, with the text directly behind the struct, so freeing the
  // define frees its name too.
  auto *define = static_cast<precomp_define_t *>(Lex_Alloc(sizeof(precomp_define_t) + nameLength + 1));
  define->name = reinterpret_cast<char *>(define + 1);
  memcpy(define->name, token.text, nameLength + 1);
  // The define enters the hash before its parameters and body are read. From here on the source
  // owns it, so the early error returns below need not free it.
  AddDefineToHash(source, define);

  // A name alone on its line is a valid define with an empty body; using it makes no tokens.
  if (!Precomp_ReadLine(source, &token, false)) return 1;
  // Only a "(" that touches the name opens a parameter list. "#define F(x) x" takes one parameter,
  // while "#define F (x)" has none and its body is the three tokens "(", "x" and ")".
  if (IsPunct(&token, "(") && token.whitespaceStart == token.whitespaceEnd) {
    lex_token_t *lastParm = nullptr;
    // Read as the other parameters are (not expanded), so a parameter may share a macro's name.
    if (!Precomp_ReadLine(source, &token, false)) {
      Precomp_Error(source, "expected define parameter");
      return 0;
    }
    if (!IsPunct(&token, ")")) {
      Precomp_UnreadSourceToken(source, &token);
      for (;;) {
        if (!Precomp_ReadLine(source, &token, false)) {
          Precomp_Error(source, "expected define parameter");
          return 0;
        }
        if (token.type != TT_NAME) {
          Precomp_Error(source, "invalid define parameter");
          return 0;
        }
        // Two parameters of one name could not be told apart in the body, as FindDefineParm
        // returns the first match.
        if (FindDefineParm(define, token.text) >= 0) {
          Precomp_Error(source, "two of the same define parameters");
          return 0;
        }
        Append(&define->parameters, &lastParm, CopyToken(&token));
        define->parameterCount++;
        if (!Precomp_ReadLine(source, &token, false)) {
          Precomp_Error(source, "define parameters not terminated");
          return 0;
        }
        if (IsPunct(&token, ")")) break;
        if (!IsPunct(&token, ",")) {
          Precomp_Error(source, "define not terminated");
          return 0;
        }
      }
    }
    // Nothing after the parameter list means an empty body. Otherwise this reads the first body
    // token for the loop below, which expects one in hand.
    if (!Precomp_ReadLine(source, &token, false)) return 1;
  }
  lex_token_t *last = nullptr;
  do {
    // The macro's own name is left out of its body, and the rest of the line is kept. The continue
    // goes to the loop condition, which reads the next token. Recursion through a second macro is
    // not seen here; the depth limit in ExpandDefineIntoSource stops that.
    if (token.type == TT_NAME && !strcmp(token.text, define->name)) {
      Precomp_Error(source, "recursive define (removed recursion)");
      continue;
    }
    lex_token_t *t = CopyToken(&token);
    // The position is cleared because the body will be replayed elsewhere. With linesCrossed at 0,
    // Precomp_ReadLine takes an expanded token as part of the line it is used on. The line number
    // is filled in by ExpandDefine.
    t->whitespaceStart = t->whitespaceEnd = 0;
    t->line = 0;
    t->linesCrossed = 0;
    t->expansionDepth = 0;
    Append(&define->body, &last, t);
  } while (Precomp_ReadLine(source, &token, false));
  // The ## operator needs a token on both sides, so it may be neither first nor last. The test for
  // a body comes first because last is null when nothing was kept.
  if (define->body && (IsPunct(define->body, "##") || IsPunct(last, "##"))) {
    Precomp_Error(source, "define with misplaced ##");
    return 0;
  }
  return 1;
}

// The arguments of a macro call: the raw tokens up to the matching ")".
bool ReadDefineParms(precomp_source_t *source, const precomp_define_t *define, lex_token_t **parms) {
  lex_token_t token;
  if (!Precomp_ReadSourceToken(source, &token)) {
    Precomp_Error(source, "define %s missing parms", define->name);
    return false;
  }
  if (define->parameterCount > PRECOMP_MAX_DEFINE_PARMS) {
    Precomp_Error(source, "define with more than %d parameters", PRECOMP_MAX_DEFINE_PARMS);
    return false;
  }
  if (!IsPunct(&token, "(")) {
    // The token that is not "(" belongs to the text after the macro name, so it goes back before
    // the error.
    Precomp_UnreadSourceToken(source, &token);
    Precomp_Error(source, "define %s missing parms", define->name);
    return false;
  }
  bool done = false;
  for (int index = 0; !done; index++) {
    if (index >= PRECOMP_MAX_DEFINE_PARMS) {
      Precomp_Error(source, "define %s with too many parms", define->name);
      return false;
    }
    if (index >= define->parameterCount) {
      Precomp_Warning(source, "define %s has too many parms", define->name);
      return false;
    }
    lex_token_t *last = nullptr;
    bool empty = true;
    // Counts the parentheses opened inside the argument. In F(a,(b,c)) the comma between b and c
    // is met at depth 1, so the second argument is the five tokens "(b,c)".
    int depth = 0;
    for (;;) {
      if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "define %s incomplete", define->name);
        return false;
      }
      if (depth == 0 && IsPunct(&token, ",")) {
        if (empty) Precomp_Warning(source, "too many comma's");
        break;
      }
      if (IsPunct(&token, "(")) {
        depth++;
      } else if (IsPunct(&token, ")")) {
        // At depth 0 this is the parenthesis that closes the call. It is not stored, unlike the
        // inner ones. The call has too few arguments if the last parameter's list is still empty.
        if (depth == 0) {
          if (!parms[define->parameterCount - 1]) Precomp_Warning(source, "too few define parms to %s", define->name);
          done = true;
          break;
        }
        depth--;
      }
      empty = false;
      Append(&parms[index], &last, CopyToken(&token));
    }
  }
  return true;
}

// One string token made of the argument's texts joined without spaces; false when too long.
bool Stringize(const lex_token_t *arg, lex_token_t *out) {
  memset(out, 0, sizeof(*out));
  out->type = TT_STRING;
  size_t len = 0;
  out->text[len++] = '"';
  for (const lex_token_t *t = arg; t; t = t->next) {
    const size_t n = strlen(t->text);
    // Leaves room for the closing quote and the terminator: the largest accepted text puts the
    // terminator in the last element of the buffer.
    if (len + n + 1 >= MAX_TOKEN) return false;
    memcpy(out->text + len, t->text, n);
    len += n;
  }
  out->text[len++] = '"';
  out->text[len] = 0;
  out->subtype = static_cast<int>(len);
  return true;
}

// a ## b into a; a failure text or null.
bool MergeTokens(precomp_source_t *source, lex_token_t *a, const lex_token_t *b) {
  const size_t la = strlen(a->text), lb = strlen(b->text);
  // A name followed by a name or number gives a longer name: item ## 12 becomes item12. A number
  // on the left is refused. The terminator is copied along with b, and the type of a stays
  // TT_NAME.
  if (a->type == TT_NAME && (b->type == TT_NAME || b->type == TT_NUMBER)) {
    if (la + lb >= MAX_TOKEN) {
      Precomp_Error(source, "merged name longer than MAX_TOKEN = %d", MAX_TOKEN);
      return false;
    }
    memcpy(a->text + la, b->text, lb + 1);
    a->subtype = static_cast<int>(la + lb);
    return true;
  }
  if (a->type == TT_STRING && b->type == TT_STRING && la >= 2 && lb >= 2) {
    // The first closing quote and the second opening quote go (a string that ends at its opening
    // quote, cut short by a NUL escape, has no closing quote and is not merged).
    if (la + lb - 2 >= MAX_TOKEN) {
      Precomp_Error(source, "merged string longer than MAX_TOKEN = %d", MAX_TOKEN);
      return false;
    }
    // Writes over the closing quote of a, starting behind the opening quote of b. With "ab" and
    // "cd", both 4 long with quotes, 4 bytes go to index 3, the last being the terminator. The
    // result is "abcd" with a length of 4 + 4 - 2 = 6.
    memcpy(a->text + la - 1, b->text + 1, lb);
    a->subtype = static_cast<int>(la + lb - 2);
    return true;
  }
  Precomp_Error(source, "can't merge %s with %s", a->text, b->text);
  return false;
}

// The expansion of one use of a macro (none after a runaway, which has been reported).
bool ExpandDefine(precomp_source_t *source, const lex_token_t *deftoken, const precomp_define_t *define,
                  lex_token_t **firstOut, lex_token_t **lastOut, int *countOut) {
  // Starts out null so that freeParms and the check for missing arguments work for lists that were
  // never filled.
  lex_token_t *parms[PRECOMP_MAX_DEFINE_PARMS] = {};
  auto freeParms = [&] {
    for (lex_token_t *&p : parms) {
      FreeTokens(p);
      p = nullptr;
    }
  };
  if (define->parameterCount && !ReadDefineParms(source, define, parms)) {
    freeParms();
    return false;
  }
  // Each token made here is one level deeper than the name that caused it. This number is what
  // stops macros that expand into each other.
  const int depth = deftoken->expansionDepth + 1;
  lex_token_t *first = nullptr, *last = nullptr;
  int count = 0;
  for (const lex_token_t *dt = define->body; dt; dt = dt->next) {
    const int parm = dt->type == TT_NAME ? FindDefineParm(define, dt->text) : -1;
    if (parm >= 0 && parm < PRECOMP_MAX_DEFINE_PARMS) {
      for (const lex_token_t *p = parms[parm]; p; p = p->next) {
        // Tokens already waiting count too. A body that repeats its parameter doubles the
        // argument, so nested calls of such a macro would otherwise grow without a limit.
        if (source->pendingCount + ++count > PRECOMP_MAX_PENDING_TOKENS) {
          Precomp_Error(source, "define %s expands into more than %d tokens", define->name, PRECOMP_MAX_PENDING_TOKENS);
          FreeTokens(first);
          freeParms();
          *firstOut = *lastOut = nullptr;
          *countOut = -1;
          return true;  // the caller drops the runaway expansion and reading goes on
        }
        Append(&first, &last, CopyToken(p));
      }
    } else if (IsPunct(dt, "#")) {
      // The operator is meant for the parameter right after it. If there is none, the # is dropped
      // with a warning, and the following token is handled as an ordinary body token.
      const int stringParm = dt->next && dt->next->type == TT_NAME ? FindDefineParm(define, dt->next->text) : -1;
      if (stringParm < 0 || stringParm >= PRECOMP_MAX_DEFINE_PARMS) {
        Precomp_Warning(source, "stringizing operator without define parameter");
        continue;
      }
      lex_token_t str;
      if (!Stringize(parms[stringParm], &str)) {
        Precomp_Error(source, "stringized define parameter longer than MAX_TOKEN = %d", MAX_TOKEN);
        FreeTokens(first);
        freeParms();
        return false;
      }
      str.line = deftoken->line;
      Append(&first, &last, CopyToken(&str));
      count++;
      // Steps onto the parameter name, which the string has replaced, so the loop does not also
      // insert the argument.
      dt = dt->next;
    } else {
      Append(&first, &last, CopyToken(dt));
      count++;
    }
  }
  // The expansion holds copies, so the arguments can go before the merge pass.
  freeParms();
  for (lex_token_t *t = first; t; t = t->next) {
    // Copied arguments are stamped as well, with the macro's line, so a name passed as an argument
    // also counts toward the depth limit.
    t->expansionDepth = depth;
    t->line = deftoken->line;
  }
  // Merging: a ## b becomes one token, again at the same place for a ## b ## c.
  for (lex_token_t *t = first; t;) {
    lex_token_t *op = t->next;
    if (op && IsPunct(op, "##") && op->next) {
      lex_token_t *b = op->next;
      if (!MergeTokens(source, t, b)) {
        FreeTokens(first);
        return false;
      }
      t->next = b->next;
      // If b was the tail, last has to move to the merged token. The caller links the pending list
      // behind last and would otherwise write to freed memory.
      if (last == b) last = t;
      Lex_Free(op);
      Lex_Free(b);
      // Three tokens became one. The count must stay exact because it is added to pendingCount.
      // The loop then stays on t, so the next ## in a chain sees the merged result.
      count -= 2;
      continue;
    }
    t = op;
  }
  *firstOut = first;
  *lastOut = last;
  *countOut = count;
  return true;
}

// Drops the pending tokens that macro expansions made (a runaway expansion) and keeps the text's.
void DropExpandedTokens(precomp_source_t *source) {
  lex_token_t **link = &source->pendingTokens;
  while (*link) {
    if ((*link)->expansionDepth > 0) {
      lex_token_t *t = *link;
      *link = t->next;
      Lex_Free(t);
      source->pendingCount--;
    } else {
      link = &(*link)->next;
    }
  }
}

// Puts the expansion in front of the pending tokens, where the next read finds it and expands the
// macros inside it. Three limits bound this: the depth of nesting, the tokens waiting at one time
// and the total made for the source. Passing one is reported, the unfinished expansion is dropped,
// and true is returned so that reading goes on.
bool ExpandDefineIntoSource(precomp_source_t *source, const lex_token_t *deftoken, precomp_define_t *define) {
  // With A defined as B and B as A, each step raises the depth by one, so the chain ends here
  // instead of looping forever.
  if (deftoken->expansionDepth >= PRECOMP_MAX_EXPANSION_DEPTH) {
    Precomp_Error(source, "define %s expands more than %d levels deep", define->name, PRECOMP_MAX_EXPANSION_DEPTH);
    DropExpandedTokens(source);
    return true;  // reading goes on after the runaway expansion
  }
  lex_token_t *first, *last;
  int count = 0;
  if (!ExpandDefine(source, deftoken, define, &first, &last, &count)) return false;
  // The total covers the whole life of the source. Depth alone does not bound the work: when each
  // macro holds the next one twice, ten levels already make 1024 uses of the last.
  if (first && source->expandedTokens + count > PRECOMP_MAX_EXPANDED_TOKENS) {
    Precomp_Error(source, "define %s: the source's expansions make more than %lld tokens", define->name,
                  static_cast<long long>(PRECOMP_MAX_EXPANDED_TOKENS));
    FreeTokens(first);
    DropExpandedTokens(source);
    return true;  // reading goes on after the runaway expansion
  }
  if (first) {
    source->expandedTokens += count;
    // The old pending tokens hang behind the expansion, since they come later in the text. An
    // empty expansion skips this step, as last is then null.
    last->next = source->pendingTokens;
    source->pendingTokens = first;
    source->pendingCount += count;
  } else if (count < 0) {
    DropExpandedTokens(source);
  }
  return true;
}

// ---- Expressions --------------------------------------------------------------------------------

struct eval_value_t {
  int intValue;
  double floatValue;
  int parentheses;
};
// The nesting level at which the operator stood replaces the parentheses themselves, which are not
// stored.
struct eval_operator_t {
  int op;
  int priority;
  int parentheses;
};

// A higher number binds tighter. ? and : share the value 5, so in a ? b : c the question mark,
// standing further left, is worked out first.
int OperatorPriority(int op) {
  switch (op) {
    case P_LOGIC_NOT:
    case P_BIN_NOT: return 16;
    case P_MUL:
    case P_DIV:
    case P_MOD: return 15;
    case P_ADD:
    case P_SUB: return 14;
    case P_LSHIFT:
    case P_RSHIFT: return 13;
    case P_LOGIC_LESS:
    case P_LOGIC_GREATER:
    case P_LOGIC_LEQ:
    case P_LOGIC_GEQ: return 12;
    case P_LOGIC_EQ:
    case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    case P_QUESTIONMARK:
    case P_COLON: return 5;
    default: return 0;
  }
}

// Sums, differences and products are formed as unsigned numbers, where overflow wraps, and then
// turned back: 2147483647 + 1 gives -2147483648. The same sum on signed integers would be
// undefined in C++.
int WrapInt(uint32_t v) { return static_cast<int>(v); }

// Works in two steps. The first checks the syntax and splits the tokens into a value array and an
// operator array, both in text order. The second repeatedly picks an operator that may go first,
// applies it to its neighbours and closes the gap, until no operator is left. There is room for 64
// values and 64 operators; more is an error.
bool EvaluateTokens(precomp_source_t *source, const lex_token_t *tokens, int *intOut, double *floatOut, bool integer) {
  eval_value_t values[64];
  eval_operator_t ops[64];
  int valueCount = 0, opCount = 0, parentheses = 0;
  // lastWasValue tells whether an operand has just ended, which separates a minus sign from a
  // subtraction. negative says that a sign is waiting for its number.
  bool lastWasValue = false, negative = false;
  auto pushValue = [&](int i, double f) {
    if (valueCount >= 64) {
      Precomp_Error(source, "out of value space\n");
      return false;
    }
    values[valueCount++] = {i, f, parentheses};
    return true;
  };
  for (const lex_token_t *t = tokens; t; t = t->next) {
    if (t->type == TT_NAME) {
      if (lastWasValue || negative) {
        Precomp_Error(source, "syntax error in #if/#elif");
        return false;
      }
      // Macros were expanded while the tokens were collected, so the operator defined, with its
      // operand, is the one name accepted here.
      if (strcmp(t->text, "defined")) {
        Precomp_Error(source, "undefined name %s in #if/#elif", t->text);
        return false;
      }
      t = t->next;
      bool brace = false;
      if (t && IsPunct(t, "(")) {
        brace = true;
        t = t->next;
      }
      if (!t || t->type != TT_NAME) {
        Precomp_Error(source, "defined without name in #if/#elif; got %s", t ? t->text : "end-of-file");
        return false;
      }
      const int defined = Precomp_FindDefine(source, t->text) ? 1 : 0;
      if (brace) {
        t = t->next;
        if (!t || !IsPunct(t, ")")) {
          Precomp_Error(source, "defined without ) in #if/#elif");
          return false;
        }
      }
      if (!pushValue(defined, defined)) return false;
      lastWasValue = true;
    } else if (t->type == TT_NUMBER) {
      if (lastWasValue) {
        Precomp_Error(source, "syntax error in #if/#elif");
        return false;
      }
      int i = static_cast<int>(t->intValue);
      double f = t->floatValue;
      // The sign is folded into the number instead of being stored as an operator, so 3 - -2 has
      // one operator and the values 3 and -2, giving 5. Negating as unsigned keeps the lowest
      // integer in range.
      if (negative) {
        i = WrapInt(0u - t->intValue);
        f = -f;
      }
      if (!pushValue(i, f)) return false;
      lastWasValue = true;
      negative = false;
    } else if (t->type == TT_PUNCTUATION) {
      // A minus sign must be followed directly by a number. Both -(1) and - -1 end here, and a
      // name after the sign fails in the branch above.
      if (negative) {
        Precomp_Error(source, "misplaced minus sign in #if/#elif");
        return false;
      }
      const int op = t->subtype;
      if (op == P_PARENTHESESOPEN) {
        parentheses++;
        continue;
      }
      if (op == P_PARENTHESESCLOSE) {
        if (--parentheses < 0) {
          Precomp_Error(source, "too many ) in #if/#elsif");
          return false;
        }
        continue;
      }
      // These operators work on integers alone, so floating point evaluation refuses them before
      // they are stored.
      if (!integer && (op == P_RSHIFT || op == P_LSHIFT || op == P_MOD || op == P_BIN_AND || op == P_BIN_OR ||
                       op == P_BIN_XOR || op == P_BIN_NOT)) {
        Precomp_Error(source, "illigal operator %s on floating point operands\n", t->text);
        return false;
      }
      switch (op) {
        case P_LOGIC_NOT:
        case P_BIN_NOT:
          if (lastWasValue) {
            Precomp_Error(source, "! or ~ after value in #if/#elif");
            return false;
          }
          break;
        case P_INC:
        case P_DEC: Precomp_Error(source, "++ or -- used in #if/#elif"); return false;
        case P_SUB:
          // With no value on the left this is a sign. Otherwise it falls through and is treated
          // like the other binary operators.
          if (!lastWasValue) {
            negative = true;
            break;
          }
          [[fallthrough]];
        case P_MUL:
        case P_DIV:
        case P_MOD:
        case P_ADD:
        case P_LOGIC_AND:
        case P_LOGIC_OR:
        case P_LOGIC_GEQ:
        case P_LOGIC_LEQ:
        case P_LOGIC_EQ:
        case P_LOGIC_UNEQ:
        case P_LOGIC_GREATER:
        case P_LOGIC_LESS:
        case P_RSHIFT:
        case P_LSHIFT:
        case P_BIN_AND:
        case P_BIN_OR:
        case P_BIN_XOR:
        case P_COLON:
        case P_QUESTIONMARK:
          if (!lastWasValue) {
            Precomp_Error(source, "operator %s after operator in #if/#elif", t->text);
            return false;
          }
          break;
        default: Precomp_Error(source, "invalid operator %s in #if/#elif", t->text); return false;
      }
      // A sign was already noted and must not enter the operator array.
      if (negative) continue;
      if (opCount >= 64) {
        Precomp_Error(source, "out of operator space\n");
        return false;
      }
      ops[opCount++] = {op, OperatorPriority(op), parentheses};
      lastWasValue = false;
    } else {
      Precomp_Error(source, "unknown %s in #if/#elif", t->text);
      return false;
    }
  }
  // An expression has to end in a value. This also catches a lone minus sign and an empty token
  // list.
  if (!lastWasValue) {
    Precomp_Error(source, "trailing operator in #if/#elif");
    return false;
  }
  if (parentheses) {
    Precomp_Error(source, "too many ( in #if/#elif");
    return false;
  }

  // The ? stores its condition here until the matching : is reached, so there is room for one open
  // question at a time.
  bool gotQuestion = false;
  int questionInt = 0;
  double questionFloat = 0;
  while (opCount > 0) {
    int o = 0, v = 0;
    // Finds the first operator that need not wait for its right neighbour: it is nested deeper, or
    // equally deep with at least the same priority, which makes equal operators group from the
    // left. In 2 + 3 * 4 the + has 14 against 15, so the search moves on to *.
    for (; o + 1 < opCount; o++) {
      if (ops[o].parentheses > ops[o + 1].parentheses) break;
      if (ops[o].parentheses == ops[o + 1].parentheses && ops[o].priority >= ops[o + 1].priority) break;
      // Keeps v at the operator's left operand. A binary operator passed over has one value on its
      // left, while ! and ~ have none, so they do not move the index.
      if (ops[o].op != P_LOGIC_NOT && ops[o].op != P_BIN_NOT) v++;
      if (v >= valueCount) {
        Precomp_Error(source, "mising values in #if/#elif");
        return false;
      }
    }
    const int op = ops[o].op;
    const bool unary = op == P_LOGIC_NOT || op == P_BIN_NOT;
    if (v >= valueCount || (!unary && v + 1 >= valueCount)) {
      Precomp_Error(source, "mising values in #if/#elif");
      return false;
    }
    eval_value_t &a = values[v];
    const eval_value_t b = unary ? eval_value_t{} : values[v + 1];
    const uint32_t ua = static_cast<uint32_t>(a.intValue), ub = static_cast<uint32_t>(b.intValue);
    switch (op) {
      case P_LOGIC_NOT:
        a.intValue = !a.intValue;
        a.floatValue = !a.floatValue;
        break;
      case P_BIN_NOT: a.intValue = ~a.intValue; break;
      case P_MUL:
        a.intValue = WrapInt(ua * ub);
        a.floatValue *= b.floatValue;
        break;
      case P_DIV:
        if (!b.intValue || !b.floatValue) {
          Precomp_Error(source, "divide by zero in #if/#elif\n");
          return false;
        }
        // The lowest integer divided by -1 does not fit in an int and would be undefined, so the
        // result is set to the lowest integer.
        a.intValue = (a.intValue == INT32_MIN && b.intValue == -1) ? INT32_MIN : a.intValue / b.intValue;
        a.floatValue /= b.floatValue;
        break;
      case P_MOD:
        if (!b.intValue) {
          Precomp_Error(source, "divide by zero in #if/#elif\n");
          return false;
        }
        // A remainder by -1 is zero for every integer; answering it directly avoids the same
        // overflow as in the division.
        a.intValue = b.intValue == -1 ? 0 : a.intValue % b.intValue;
        break;
      case P_ADD:
        a.intValue = WrapInt(ua + ub);
        a.floatValue += b.floatValue;
        break;
      case P_SUB:
        a.intValue = WrapInt(ua - ub);
        a.floatValue -= b.floatValue;
        break;
      case P_LOGIC_AND:
        a.intValue = a.intValue && b.intValue;
        a.floatValue = a.floatValue && b.floatValue;
        break;
      case P_LOGIC_OR:
        a.intValue = a.intValue || b.intValue;
        a.floatValue = a.floatValue || b.floatValue;
        break;
      case P_LOGIC_GEQ:
        a.intValue = a.intValue >= b.intValue;
        a.floatValue = a.floatValue >= b.floatValue;
        break;
      case P_LOGIC_LEQ:
        a.intValue = a.intValue <= b.intValue;
        a.floatValue = a.floatValue <= b.floatValue;
        break;
      case P_LOGIC_EQ:
        a.intValue = a.intValue == b.intValue;
        a.floatValue = a.floatValue == b.floatValue;
        break;
      case P_LOGIC_UNEQ:
        a.intValue = a.intValue != b.intValue;
        a.floatValue = a.floatValue != b.floatValue;
        break;
      case P_LOGIC_GREATER:
        a.intValue = a.intValue > b.intValue;
        a.floatValue = a.floatValue > b.floatValue;
        break;
      case P_LOGIC_LESS:
        a.intValue = a.intValue < b.intValue;
        a.floatValue = a.floatValue < b.floatValue;
        break;
      // The shift count is cut to 0 to 31, because shifting a 32-bit value further is undefined. A
      // count of 33 shifts by 1.
      case P_RSHIFT: a.intValue >>= (ub & 31); break;
      case P_LSHIFT: a.intValue = WrapInt(ua << (ub & 31)); break;
      case P_BIN_AND: a.intValue &= b.intValue; break;
      case P_BIN_OR: a.intValue |= b.intValue; break;
      case P_BIN_XOR: a.intValue ^= b.intValue; break;
      case P_QUESTIONMARK:
        if (gotQuestion) {
          Precomp_Error(source, "? after ? in #if/#elif");
          return false;
        }
        questionInt = a.intValue;
        questionFloat = a.floatValue;
        gotQuestion = true;
        break;
      case P_COLON:
        if (!gotQuestion) {
          Precomp_Error(source, ": without ? in #if/#elif");
          return false;
        }
        // By now the condition is gone and the two choices lie side by side. For 1 ? 2 : 3 the
        // stored condition is 1, so a keeps 2; for 0 ? 2 : 3 it takes over 3, and the right value
        // is then dropped.
        if (integer ? !questionInt : !questionFloat) {
          a.intValue = b.intValue;
          a.floatValue = b.floatValue;
        }
        gotQuestion = false;
        break;
      default: break;
    }
    if (!unary) {
      // ? drops its condition (the left value), every other binary operator its right value.
      const int drop = op == P_QUESTIONMARK ? v : v + 1;
      // Closing the gap keeps the values in text order, which the search for v depends on. The
      // operator array is closed up in the same way below.
      memmove(&values[drop], &values[drop + 1], sizeof(values[0]) * static_cast<size_t>(valueCount - drop - 1));
      valueCount--;
    }
    memmove(&ops[o], &ops[o + 1], sizeof(ops[0]) * static_cast<size_t>(opCount - o - 1));
    opCount--;
  }
  if (valueCount > 0) {
    *intOut = values[0].intValue;
    *floatOut = values[0].floatValue;
  } else {
    *intOut = 0;
    *floatOut = 0;
  }
  return true;
}

// Adds a name token of an expression: "defined" and its operand unchanged, a define expanded.
// Returns 0 on failure, 1 when added or expanded.
int CollectName(precomp_source_t *source, const lex_token_t *token, bool *defined, lex_token_t **first,
                lex_token_t **last) {
  if (*defined) {
    *defined = false;
    Append(first, last, CopyToken(token));
    return 1;
  }
  if (!strcmp(token->text, "defined")) {
    *defined = true;
    Append(first, last, CopyToken(token));
    return 1;
  }
  precomp_define_t *define = Precomp_FindDefine(source, token->text);
  if (!define) {
    Precomp_Error(source, "can't evaluate %s, not defined", token->text);
    return 0;
  }
  return ExpandDefineIntoSource(source, token, define) ? 1 : 0;
}

// Collects the rest of the line, with macros expanded, and has it worked out. The outputs are
// zeroed first, so they hold a defined value on failure as well. The collected list is freed on
// each way out.
bool Evaluate(precomp_source_t *source, int *intOut, double *floatOut, bool integer) {
  *intOut = 0;
  *floatOut = 0;
  lex_token_t token;
  if (!Precomp_ReadLine(source, &token, false)) {
    Precomp_Error(source, "no value after #if/#elif");
    return false;
  }
  lex_token_t *first = nullptr, *last = nullptr;
  bool defined = false;
  do {
    if (token.type == TT_NAME) {
      if (!CollectName(source, &token, &defined, &first, &last)) {
        FreeTokens(first);
        return false;
      }
    } else if (token.type == TT_NUMBER || token.type == TT_PUNCTUATION) {
      Append(&first, &last, CopyToken(&token));
    } else {
      Precomp_Error(source, "can't evaluate %s", token.text);
      FreeTokens(first);
      return false;
    }
  } while (Precomp_ReadLine(source, &token, false));
  const bool ok = EvaluateTokens(source, first, intOut, floatOut, integer);
  FreeTokens(first);
  return ok;
}

// The form for use in the middle of a line: the expression ends at its closing parenthesis and not
// at the end of the line, so it may run over several lines.
bool DollarEvaluate(precomp_source_t *source, int *intOut, double *floatOut, bool integer) {
  *intOut = 0;
  *floatOut = 0;
  lex_token_t token;
  if (!Precomp_ReadSourceToken(source, &token)) {
    Precomp_Error(source, "no leading ( after $evalint/$evalfloat");
    return false;
  }
  if (!Precomp_ReadSourceToken(source, &token)) {
    Precomp_Error(source, "nothing to evaluate");
    return false;
  }
  lex_token_t *first = nullptr, *last = nullptr;
  bool defined = false;
  // Starts at 1 for the parenthesis that opens the expression. In $evalint(2*(3+4)) it goes to 2
  // and back to 1, then reaches 0 at the last ")". The loop ends before that one is stored, and
  // the result is 14.
  int depth = 1;
  do {
    if (token.type == TT_NAME) {
      if (!CollectName(source, &token, &defined, &first, &last)) {
        FreeTokens(first);
        return false;
      }
    } else if (token.type == TT_NUMBER || token.type == TT_PUNCTUATION) {
      if (token.text[0] == '(') depth++;
      else if (token.text[0] == ')') depth--;
      if (depth <= 0) break;
      Append(&first, &last, CopyToken(&token));
    } else {
      Precomp_Error(source, "can't evaluate %s", token.text);
      FreeTokens(first);
      return false;
    }
  } while (Precomp_ReadSourceToken(source, &token));
  const bool ok = EvaluateTokens(source, first, intOut, floatOut, integer);
  FreeTokens(first);
  return ok;
}

// Puts the result in front of the pending tokens: its magnitude as a number, after a "-" when it
// is negative.
void UnreadNumber(precomp_source_t *source, int intValue, double floatValue, bool integer) {
  // Clearing the whole token leaves its expansion depth at 0, so DropExpandedTokens keeps a
  // computed number when it throws a runaway expansion away.
  lex_token_t token;
  memset(&token, 0, sizeof(token));
  token.type = TT_NUMBER;
  token.line = source->scripts ? source->scripts->line : 0;
  bool negative;
  if (integer) {
    negative = intValue < 0;
    // Negating as unsigned also works for the lowest integer, whose magnitude 2147483648 does not
    // fit in an int.
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(intValue) : static_cast<uint32_t>(intValue);
    snprintf(token.text, sizeof(token.text), "%u", magnitude);
    token.subtype = TT_DECIMAL | TT_INTEGER | TT_LONG;
    token.intValue = magnitude;
    token.floatValue = magnitude;
  } else {
    const float value = Lex_NarrowToFloat(floatValue);
    negative = value < 0;
    const float magnitude = std::fabs(value);
    if (std::isfinite(magnitude)) {
      // The text is rounded to two decimals, while floatValue below keeps the unrounded number:
      // 0.126 is written as 0.13. std::to_chars does not follow the locale, so the decimal
      // separator stays a point. It writes no terminator either, hence the element kept free for
      // one.
      const auto end = std::to_chars(token.text, token.text + sizeof(token.text) - 1, magnitude,
                                     std::chars_format::fixed, 2);
      *end.ptr = 0;
    } else {
      I_strncpyz(token.text, std::isnan(magnitude) ? "nan" : "inf", sizeof(token.text));
    }
    token.subtype = TT_DECIMAL | TT_FLOAT | TT_LONG;
    token.intValue = Lex_TruncToU32(magnitude);
    token.floatValue = magnitude;
  }
  // The number goes back first and the minus sign after it, because the token put back last is the
  // first to be read.
  Precomp_UnreadSourceToken(source, &token);
  if (negative) {
    lex_token_t minus;
    memset(&minus, 0, sizeof(minus));
    I_strncpyz(minus.text, "-", sizeof(minus.text));
    minus.type = TT_PUNCTUATION;
    minus.subtype = P_SUB;
    minus.line = token.line;
    Precomp_UnreadSourceToken(source, &minus);
  }
}

// ---- Directives ---------------------------------------------------------------------------------

int DirectiveIfCommon(precomp_source_t *source, int kind) {
  lex_token_t token;
  if (!ReadDirectiveName(source, &token, "#ifdef without name", "expected name after #ifdef, found %s")) return 0;
  const bool defined = Precomp_FindDefine(source, token.text) != nullptr;
  PushCond(source, kind, (kind == PRECOMP_COND_IFDEF) == defined ? 0 : 1);
  return 1;
}

int DirectiveIfdef(precomp_source_t *source) { return DirectiveIfCommon(source, PRECOMP_COND_IFDEF); }
int DirectiveIfndef(precomp_source_t *source) { return DirectiveIfCommon(source, PRECOMP_COND_IFNDEF); }

// A false condition pushes state 1 and not 2, which lets a following #elif or #else still be
// taken.
int DirectiveIf(precomp_source_t *source) {
  int value;
  double f;
  if (!Evaluate(source, &value, &f, true)) return 0;
  PushCond(source, PRECOMP_COND_IF, value == 0 ? 1 : 0);
  return 1;
}

// Replaces the innermost block by a new one instead of changing it, so the skip count stays right.
// State 1 lets the condition decide; 0 or 2 means that a branch was already taken and gives 2. For
// #if 0, #elif 1, #elif 1 the states are 1, 0 and 2, so only the middle part is read.
int DirectiveElif(precomp_source_t *source) {
  int kind, state;
  if (!PopCond(source, &kind, &state) || kind == PRECOMP_COND_ELSE) {
    Precomp_Error(source, "misplaced #elif");
    return 0;
  }
  int value;
  double f;
  if (!Evaluate(source, &value, &f, true)) return 0;
  PushCond(source, PRECOMP_COND_ELIF, state == 1 ? (value ? 0 : 1) : 2);
  return 1;
}

int DirectiveElse(precomp_source_t *source) {
  int kind, state;
  if (!PopCond(source, &kind, &state)) {
    Precomp_Error(source, "misplaced #else");
    return 0;
  }
  // The kind is kept in the block so that a second #else, or an #elif after #else, can be
  // recognised.
  if (kind == PRECOMP_COND_ELSE) {
    Precomp_Error(source, "#else after #else");
    return 0;
  }
  // Live only if no earlier branch was taken. After #else the difference between 1 and 2 no longer
  // matters, as no further branch is accepted.
  PushCond(source, PRECOMP_COND_ELSE, state == 1 ? 0 : 1);
  return 1;
}

int DirectiveEndif(precomp_source_t *source) {
  int kind, state;
  if (!PopCond(source, &kind, &state)) {
    Precomp_Error(source, "misplaced #endif");
    return 0;
  }
  return 1;
}

// Runs of '/' and '\' become one '/'; refuses absolute paths and ".." parts. False after the error.
bool ConvertIncludePath(precomp_source_t *source, char *path) {
  char *out = path;
  for (const char *in = path; *in; in++) {
    const bool separator = *in == '/' || *in == '\\';
    if (separator && out > path && out[-1] == '/') continue;
    *out++ = separator ? '/' : *in;
  }
  *out = 0;
  // The check follows the conversion, so a leading backslash has already become "/". A colon as
  // second character marks a path with a drive letter.
  if (path[0] == '/' || (path[0] && path[1] == ':')) {
    Precomp_Error(source, "#include of the absolute path %s refused", path);
    return false;
  }
  for (const char *part = path; *part;) {
    const char *end = strchr(part, '/');
    const size_t len = end ? static_cast<size_t>(end - part) : strlen(part);
    // Whole parts are compared, so a file name such as a..b is accepted.
    if (len == 2 && part[0] == '.' && part[1] == '.') {
      Precomp_Error(source, "#include of %s refused: it holds a \"..\" part", path);
      return false;
    }
    if (!end) break;
    part = end + 1;
  }
  return true;
}

// Names the file system opens as one file: "./" parts and runs of separators do not count, so a
// file cannot include itself again and again under ever longer names.
bool SameFile(const char *a, const char *b) {
  char cleanA[LEX_MAX_PATH], cleanB[LEX_MAX_PATH];
  if (!FS_SanitizeFilename(a, cleanA, sizeof(cleanA)) || !FS_SanitizeFilename(b, cleanB, sizeof(cleanB)))
    return !I_stricmp(a, b);
  // A leading "./" leaves a leading separator, which a folder's path takes as none.
  return !I_stricmp(cleanA + strspn(cleanA, "/"), cleanB + strspn(cleanB, "/"));
}

// The path is tried as written first, and then behind the source's include path if there is one. A
// joined name that does not fit is not tried, as the cut text would name a different file.
lex_script_t *LoadInclude(precomp_source_t *source, const char *path) {
  lex_script_t *script = Lex_LoadScriptFile(path);
  if (!script && source->includePath[0]) {
    char full[LEX_MAX_PATH];
    if (Com_sprintf(full, sizeof(full), "%s%s", source->includePath, path) < static_cast<int>(sizeof(full)))
      script = Lex_LoadScriptFile(full);
  }
  return script;
}

// Reads the name in quotes or angle brackets, cleans it and pushes the file on the script stack,
// from which the next raw read takes its text. The includer keeps its place and goes on when the
// new script ends. Most failures return 0 and end the read; a recursive include is reported and
// passed over.
int DirectiveInclude(precomp_source_t *source) {
  if (source->skip > 0) return 1;
  lex_token_t token;
  if (!Precomp_ReadSourceToken(source, &token)) {
    Precomp_Error(source, "#include without file name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    // The token stands on the next line and is not part of the directive, so it is put back.
    Precomp_UnreadSourceToken(source, &token);
    Precomp_Error(source, "#include without file name");
    return 0;
  }
  char path[MAX_TOKEN];
  if (token.type == TT_STRING) {
    Lex_StripQuotes(token.text);
    I_strncpyz(path, token.text, sizeof(path));
  } else if (IsPunct(&token, "<")) {
    // The lexer has split a name in angle brackets into tokens, so it is put together again behind
    // the include path. Spaces between the tokens are lost.
    size_t len = strlen(source->includePath);
    memcpy(path, source->includePath, len + 1);
    bool closed = false;
    while (Precomp_ReadSourceToken(source, &token)) {
      if (token.linesCrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        break;
      }
      if (IsPunct(&token, ">")) {
        closed = true;
        break;
      }
      const size_t n = strlen(token.text);
      if (len + n >= LEX_MAX_PATH) {
        Precomp_Error(source, "#include name longer than %d characters", LEX_MAX_PATH - 1);
        return 0;
      }
      memcpy(path + len, token.text, n + 1);
      len += n;
    }
    if (!closed) Precomp_Warning(source, "#include missing trailing >");
    if (!path[0]) {
      Precomp_Error(source, "#include without file name between < >");
      return 0;
    }
  } else {
    Precomp_Error(source, "#include without file name");
    return 0;
  }
  if (!ConvertIncludePath(source, path)) return 0;
  if (strlen(path) >= LEX_MAX_PATH) {
    Precomp_Error(source, "#include name longer than %d characters", LEX_MAX_PATH - 1);
    return 0;
  }
  lex_script_t *script = LoadInclude(source, path);
  if (!script) {
    Precomp_Error(source, "file %s not found", path);
    return 0;
  }
  // Compares with the scripts open at this moment, so a file may be included twice in a row but
  // not from within itself. The script was not pushed yet and has to be freed here.
  for (const lex_script_t *s = source->scripts; s; s = s->next) {
    if (SameFile(s->name, script->name)) {
      Precomp_Error(source, "%s recursively included", script->name);
      Lex_FreeScript(script);
      return 1;
    }
  }
  script->next = source->scripts;
  source->scripts = script;
  return 1;
}

int DirectiveLine(precomp_source_t *source) {
  Precomp_Error(source, "#line directive not supported");
  return 0;
}

int DirectiveError(precomp_source_t *source) {
  lex_token_t token;
  // A failed read may leave the token unfilled, so its text is emptied before it is printed.
  if (!Precomp_ReadSourceToken(source, &token)) token.text[0] = 0;
  if (source->skip > 0) return 1;
  Precomp_Error(source, "#error directive: %s", token.text);
  return 0;
}

int DirectivePragma(precomp_source_t *source) {
  lex_token_t token;
  Precomp_Warning(source, "#pragma directive not supported");
  // Drops the rest of the line, which would otherwise reach the caller as ordinary tokens.
  while (Precomp_ReadLine(source, &token, false)) {}
  return 1;
}

// #eval, #evalfloat, $evalint and $evalfloat: the value in front of the pending tokens.
template <bool dollar, bool integer>
int DirectiveEvalValue(precomp_source_t *source) {
  int value;
  double f;
  if (!(dollar ? DollarEvaluate(source, &value, &f, integer) : Evaluate(source, &value, &f, integer))) return 0;
  UnreadNumber(source, value, f, integer);
  return 1;
}

// A handler returns 1 when reading may go on and 0 when the read has to fail. It starts with the
// directive's name already consumed and reads its operands for itself.
struct directive_t {
  const char *name;
  int (*func)(precomp_source_t *source);
};

constexpr directive_t kDirectives[] = {
    {"if", DirectiveIf},           {"ifdef", DirectiveIfdef},     {"ifndef", DirectiveIfndef},
    {"elif", DirectiveElif},       {"else", DirectiveElse},       {"endif", DirectiveEndif},
    {"include", DirectiveInclude}, {"define", DirectiveDefine},   {"undef", DirectiveUndef},
    {"line", DirectiveLine},       {"error", DirectiveError},     {"pragma", DirectivePragma},
    {"eval", DirectiveEvalValue<false, true>}, {"evalfloat", DirectiveEvalValue<false, false>},
};
constexpr directive_t kDollarDirectives[] = {
    {"evalint", DirectiveEvalValue<true, true>},
    {"evalfloat", DirectiveEvalValue<true, false>},
};

// The name after "#" or "$" and its handler. After "$" an unknown name is left to be read again.
template <size_t N>
int ReadDirectiveOf(precomp_source_t *source, const directive_t (&table)[N], bool dollar) {
  // The name must stand on the line of its sign. Handlers run in skipped text too, because nested
  // conditional blocks must be counted there; those that should do nothing test the skip count
  // themselves.
  lex_token_t token;
  if (!Precomp_ReadSourceToken(source, &token)) {
    Precomp_Error(source, dollar ? "found $ without name" : "found # without name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    Precomp_UnreadSourceToken(source, &token);
    Precomp_Error(source, dollar ? "found $ at end of line" : "found # at end of line");
    return 0;
  }
  if (token.type == TT_NAME)
    for (const directive_t &d : table)
      if (!strcmp(d.name, token.text)) return d.func(source);
  if (dollar) Precomp_UnreadSourceToken(source, &token);
  Precomp_Error(source, "unknown precompiler directive %s", token.text);
  return 0;
}

int ReadDirective(precomp_source_t *source) { return ReadDirectiveOf(source, kDirectives, false); }
int ReadDollarDirective(precomp_source_t *source) { return ReadDirectiveOf(source, kDollarDirectives, true); }

// The main read without the joining of strings.
int ReadUnjoinedToken(precomp_source_t *source, lex_token_t *token) {
  for (;;) {
    if (!Precomp_ReadSourceToken(source, token)) return 0;
    // Directives are handled before the skip test; otherwise the #endif that ends a skipped part
    // would be skipped as well. Testing the second character keeps ## from being taken for a
    // directive.
    if (token->type == TT_PUNCTUATION && token->text[0] == '#' && !token->text[1]) {
      if (!ReadDirective(source)) return 0;
      continue;
    }
    if (token->type == TT_PUNCTUATION && token->text[0] == '$') {
      if (!ReadDollarDirective(source)) return 0;
      continue;
    }
    if (source->skip > 0) continue;
    if (token->type == TT_NAME) {
      if (precomp_define_t *define = Precomp_FindDefine(source, token->text)) {
        // The macro name is used up and the loop reads its expansion, whose own macros are
        // expanded in the same way.
        if (!ExpandDefineIntoSource(source, token, define)) return 0;
        continue;
      }
    }
    return 1;
  }
}

// Gives the caller a flat copy that stays valid after the source is freed. The quotes are stripped
// from the copy alone, because the joining of strings needs them in the lexer's token.
void FillHandleToken(const lex_token_t *token, precomp_token_t *out) {
  I_strncpyz(out->text, token->text, sizeof(out->text));
  out->type = token->type;
  out->subtype = token->subtype;
  out->intValue = static_cast<int>(token->intValue);
  out->floatValue = Lex_NarrowToFloat(token->floatValue);
  if (out->type == TT_STRING) Lex_StripQuotes(out->text);
}

// Refuses handles outside the table as well as slot 0, and gives null for an empty slot, so the
// handle functions need just one test.
precomp_source_t *SourceOf(int handle) {
  if (handle < 1 || handle >= PRECOMP_MAX_SOURCES) return nullptr;
  return s_sources[handle];
}

}  // namespace

// Characters are weighted by position, so "ab" and "ba" differ: 97 * 119 + 98 * 120 is 23303, the
// other order 23302. The signed char cast gives the same result on platforms where plain char is
// unsigned. The final mask needs a table size that is a power of two, and it also turns a negative
// sum into a valid index.
int Precomp_NameHash(const char *name) {
  uint32_t h = 0;
  for (int i = 0; name[i]; i++)
    h += static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(name[i])) * (119 + i));
  const int s = static_cast<int>(h);
  return (s ^ (s >> 10) ^ (s >> 20)) & (PRECOMP_DEFINE_HASH - 1);
}

precomp_define_t *Precomp_FindDefine(precomp_source_t *source, const char *name) {
  for (precomp_define_t *d = source->defines[Precomp_NameHash(name)]; d; d = d->hashNext)
    if (!strcmp(d->name, name)) return d;
  return nullptr;
}

// The define must be out of its hash chain by now, since the chain is not touched here. Null is
// accepted.
void Precomp_FreeDefine(precomp_define_t *define) {
  if (!define) return;
  FreeTokens(define->parameters);
  FreeTokens(define->body);
  Lex_Free(define);
}

void Precomp_Error(precomp_source_t *source, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VPrint(source, true, fmt, ap);
  va_end(ap);
}

void Precomp_Warning(precomp_source_t *source, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VPrint(source, false, fmt, ap);
  va_end(ap);
}

// Stores a copy, so the caller keeps its own token. Tokens return in reverse order: the last one
// put back is read first. Depth and crossed lines are kept, so a line reader stops at the same
// token again.
void Precomp_UnreadSourceToken(precomp_source_t *source, const lex_token_t *token) {
  lex_token_t *t = CopyToken(token);
  t->next = source->pendingTokens;
  source->pendingTokens = t;
  source->pendingCount++;
}

// The raw read beneath the others: it expands nothing and carries out no directives. Pending
// tokens come first, and then the text of the top script. When an included script ends, it is
// popped and freed and its includer continues.
int Precomp_ReadSourceToken(precomp_source_t *source, lex_token_t *token) {
  if (lex_token_t *t = source->pendingTokens) {
    source->pendingTokens = t->next;
    source->pendingCount--;
    *token = *t;
    token->next = nullptr;
    Lex_Free(t);
    return 1;
  }
  for (;;) {
    lex_script_t *script = source->scripts;
    if (!script) return 0;
    if (Lex_ReadToken(script, token)) return 1;
    const bool atEnd = !script->text[script->cursor];
    if (atEnd) CloseScriptConds(source);
    // The bottom script stays open at its end, so later messages can still give a file and line.
    // It is freed with the source.
    if (!script->next) return 0;
    // An included file ends here, also after a lexer error; its blocks cannot outlive it.
    CloseScriptConds(source);
    source->scripts = script->next;
    Lex_FreeScript(script);
  }
}

int Precomp_ReadToken(precomp_source_t *source, lex_token_t *token) {
  // The lookahead for a second string goes through the same read, so macros that expand to strings
  // join too, and directives between two strings are carried out during the joining.
  if (!ReadUnjoinedToken(source, token)) return 0;
  if (token->type != TT_STRING) return 1;
  // Adjacent strings join into one.
  lex_token_t next;
  while (ReadUnjoinedToken(source, &next)) {
    const size_t len = strlen(token->text), add = strlen(next.text);
    // A string with a NUL escape measures short; one that ends at its opening quote has no closing
    // quote to drop, and joining it would write before the text.
    if (next.type != TT_STRING || len < 2 || add < 2) {
      Precomp_UnreadSourceToken(source, &next);
      break;
    }
    if (len + add - 2 >= MAX_TOKEN) {
      Precomp_Error(source, "string longer than MAX_TOKEN %d\n", MAX_TOKEN);
      return 0;
    }
    // Overwrites the closing quote with the text behind the next opening quote, terminator
    // included. "abc" and "def" are 5 long each with quotes; 5 bytes go to index 4 and make
    // "abcdef" with a length of 8.
    memcpy(token->text + len - 1, next.text + 1, add);
    token->subtype = static_cast<int>(len + add - 2);
  }
  return 1;
}

// Reads the next token as long as it stands on the current line, and returns 0 both at the end of
// the line and at the end of the source. The first token of the next line is put back for later.
// Directives are not carried out here, and adjacent strings are not joined.
int Precomp_ReadLine(precomp_source_t *source, lex_token_t *token, bool expand) {
  int crossLines = 0;
  for (;;) {
    if (!Precomp_ReadSourceToken(source, token)) return 0;
    if (token->linesCrossed > crossLines) {
      Precomp_UnreadSourceToken(source, token);
      return 0;
    }
    crossLines = 0;
    if (expand && token->type == TT_NAME) {
      if (precomp_define_t *define = Precomp_FindDefine(source, token->text)) {
        if (!ExpandDefineIntoSource(source, token, define)) return 0;
        continue;
      }
    }
    if (IsPunct(token, "\\")) {
      // A backslash lets the next token cross one line break, which continues the directive on the
      // following line. The allowance is used up by that token.
      crossLines = 1;
      continue;
    }
    return 1;
  }
}

// Returns null if the file cannot be loaded. Otherwise the caller owns the source and frees it
// with Precomp_FreeSource.
precomp_source_t *Precomp_LoadSourceFile(const char *filename) {
  lex_script_t *script = Lex_LoadScriptFile(filename);
  if (!script) return nullptr;
  return NewSource(filename, script);
}

// Frees the scripts still open, the pending tokens, the defines and the conditions, and then the
// source itself. Defines taken out of the hash beforehand are left alone, which
// Precomp_DefineFromString relies on.
void Precomp_FreeSource(precomp_source_t *source) {
  if (!source) return;
  while (lex_script_t *script = source->scripts) {
    source->scripts = script->next;
    Lex_FreeScript(script);
  }
  FreeTokens(source->pendingTokens);
  for (int i = 0; i < PRECOMP_DEFINE_HASH; i++) {
    while (precomp_define_t *d = source->defines[i]) {
      source->defines[i] = d->hashNext;
      Precomp_FreeDefine(d);
    }
  }
  while (precomp_cond_t *cond = source->conditions) {
    source->conditions = cond->next;
    Lex_Free(cond);
  }
  Lex_Free(source->defines);
  Lex_Free(source);
}

// The text is what would follow #define, such as "NAME 1". It is parsed in a source made for the
// purpose, and the resulting define is taken out before that source is freed. The caller owns it;
// null means that the text was refused.
precomp_define_t *Precomp_DefineFromString(const char *text) {
  lex_script_t *script = Lex_LoadScriptMemory(text, static_cast<int>(strlen(text)));
  precomp_source_t *source = NewSource("*extern", script);
  const int ok = DirectiveDefine(source);
  FreeTokens(source->pendingTokens);
  // The list has just been freed, and Precomp_FreeSource frees it as well, so the pointer must be
  // cleared in between.
  source->pendingTokens = nullptr;
  source->pendingCount = 0;
  precomp_define_t *define = nullptr;
  for (int i = 0; i < PRECOMP_DEFINE_HASH && !define; i++) {
    // One directive makes at most one define, so the search ends at the first one found. Unhooking
    // it keeps it alive when the source goes.
    if ((define = source->defines[i])) source->defines[i] = define->hashNext;
  }
  Precomp_FreeSource(source);
  if (!ok) {
    Precomp_FreeDefine(define);
    return nullptr;
  }
  // The link still refers to the chain of the freed source's table, so it is cleared before the
  // define is handed out.
  if (define) define->hashNext = nullptr;
  return define;
}

// Opens a file under the lowest free handle; 0 means a full table or a file that did not load. The
// optional list of define texts ends with a null pointer. A text that does not parse is left out
// and the load goes on.
int Precomp_LoadSourceHandle(const char *filename, const char **defines) {
  int handle = 1;
  while (handle < PRECOMP_MAX_SOURCES && s_sources[handle]) handle++;
  if (handle >= PRECOMP_MAX_SOURCES) return 0;
  precomp_source_t *source = Precomp_LoadSourceFile(filename);
  if (!source) return 0;
  for (const char **d = defines; d && *d; d++) {
    if (precomp_define_t *define = Precomp_DefineFromString(*d)) AddDefineToHash(source, define);
  }
  // The slot is filled last, so a failed load leaves the table unchanged.
  s_sources[handle] = source;
  return handle;
}

int Precomp_ReadTokenHandle(int handle, precomp_token_t *out) {
  precomp_source_t *source = SourceOf(handle);
  if (!source) return 0;
  lex_token_t token;
  if (!Precomp_ReadToken(source, &token)) return 0;
  FillHandleToken(&token, out);
  return 1;
}

// Unlike Precomp_ReadTokenHandle this stops at the end of the line, so 0 does not have to mean
// that the source is finished.
int Precomp_ReadLineTokenHandle(int handle, precomp_token_t *out) {
  precomp_source_t *source = SourceOf(handle);
  if (!source) return 0;
  lex_token_t token;
  if (!Precomp_ReadLine(source, &token, true)) return 0;
  FillHandleToken(&token, out);
  return 1;
}

int Precomp_PeekLineTokenHandle(int handle, precomp_token_t *out) {
  precomp_source_t *source = SourceOf(handle);
  if (!source) return 0;
  lex_token_t token;
  if (!Precomp_ReadLine(source, &token, true)) return 0;
  // The token goes back after macro expansion, so the next line read returns the same token
  // without expanding it again.
  Precomp_UnreadSourceToken(source, &token);
  FillHandleToken(&token, out);
  return 1;
}

// The file is the innermost open one, which may be an include. The caller's buffer must hold
// LEX_MAX_PATH characters.
int Precomp_SourceFileAndLine(int handle, char *filename, int *line) {
  precomp_source_t *source = SourceOf(handle);
  if (!source) return 0;
  if (source->scripts) {
    I_strncpyz(filename, source->scripts->name, LEX_MAX_PATH);
    *line = source->scripts->line;
  } else {
    I_strncpyz(filename, source->name, LEX_MAX_PATH);
    *line = 0;
  }
  return 1;
}

void Precomp_FreeSourceHandle(int handle) {
  precomp_source_t *source = SourceOf(handle);
  if (!source) return;
  Precomp_FreeSource(source);
  // Emptying the slot lets the handle be given out again and makes later calls with the old number
  // fail instead of reaching freed memory.
  s_sources[handle] = nullptr;
}

// Counts from 1, like the search for a free handle. A count that does not return to its former
// value after a load points to a handle that was not freed.
int Precomp_OpenSourceCount() {
  int count = 0;
  for (int i = 1; i < PRECOMP_MAX_SOURCES; i++) count += s_sources[i] != nullptr;
  return count;
}
