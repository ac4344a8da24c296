// Generated programs of assignments, branches and loops with break and continue: each is compiled,
// run on the interpreter and compared with a direct evaluation of the same program. Reads only use
// variables assigned on every path, so every program must compile; a wrong local index shows up as
// a wrong result or a bad byte-code error. The environment variables RSEED, RROUNDS, RBUDGET and
// RDEPTH widen the search for a longer run by hand.
#include <functional>
#include <memory>

#include "compiler_test_util.h"
#include "interp_fixture.h"

namespace {

// Linear congruential generator: the state wraps modulo 2^32 and bits 16 to 30 give the result, so
// a seed fixes the whole sequence. Next(n) gives 0 to n - 1 and needs n above zero.
struct Rng {
  uint32_t x;
  int Next(int n) {
    x = x * 214013 + 2531011;
    return static_cast<int>((x >> 16) & 0x7fff) % n;
  }
};

struct Stmt;
using StmtList = std::vector<std::unique_ptr<Stmt>>;
enum StmtKind { ASSIGN, ADD_TO_SUM, IF, IF_ELSE, FOR, BREAK_IF, CONTINUE_IF, SWITCH, WHILE };
struct Stmt {
  StmtKind kind;
  // The meaning of c depends on the kind: the added constant of ASSIGN, the remainder tested by
  // the IF, break and continue kinds, the trip count of FOR and WHILE, and a has-default flag for
  // SWITCH.
  int target = 0, a = 0, b = 0, c = 0;  // variables and constants
  StmtList body, other;
  std::vector<StmtList> cases;  // SWITCH: cases 0, 1, ... and, with c set, the last is default
};

// How a statement list ended. Eval hands BROKE and CONTINUED upwards through branches until the
// nearest loop uses them up.
enum Flow { NORMAL, BROKE, CONTINUED };

// Print and Eval walk the same tree and must agree statement by statement. Both raise depth for
// loops only, so nested loops get counters of their own (i0, i1) while loops in sequence reuse
// one. Generate counts another depth, which also grows for branches and cases.
struct Program {
  StmtList body;
  std::string text;

  static std::string V(int i) { return "v" + std::to_string(i); }

  void Print(const StmtList &list, int depth, std::string &out) {
    for (const auto &s : list) {
      switch (s->kind) {
        case ASSIGN:
          // Values start at 1 and stay within 0 to 999, the largest intermediate being 999 * 3 +
          // 999 + 49 = 4045, so the remainders tested elsewhere are not negative.
          out += V(s->target) + " = ( " + V(s->a) + " * 3 + " + V(s->b) + " + " + std::to_string(s->c) + " ) % 1000; ";
          break;
        case ADD_TO_SUM:
          out += "s += " + V(s->a) + "; ";
          break;
        case IF:
        case IF_ELSE:
          out += "if ( " + V(s->a) + " % 3 == " + std::to_string(s->c) + " ) { ";
          Print(s->body, depth, out);
          out += "} ";
          if (s->kind == IF_ELSE) {
            out += "else { ";
            Print(s->other, depth, out);
            out += "} ";
          }
          break;
        case FOR: {
          const std::string i = "i" + std::to_string(depth);
          out += "for ( " + i + " = 0; " + i + " < " + std::to_string(s->c) + "; " + i + "++ ) { ";
          Print(s->body, depth + 1, out);
          out += "} ";
          break;
        }
        case BREAK_IF:
          out += "if ( " + V(s->a) + " % 4 == " + std::to_string(s->c) + " ) break; ";
          break;
        case CONTINUE_IF:
          out += "if ( " + V(s->a) + " % 4 == " + std::to_string(s->c) + " ) continue; ";
          break;
        case SWITCH:
          out += "switch ( " + V(s->a) + " % 4 ) { ";
          for (size_t k = 0; k < s->cases.size(); k++) {
            const bool isDefault = s->c && k + 1 == s->cases.size();
            out += isDefault ? "default: " : "case " + std::to_string(k) + ": ";
            Print(s->cases[k], depth, out);
            if (!isDefault) out += "break; ";
          }
          out += "} ";
          break;
        case WHILE: {
          const std::string w = "w" + std::to_string(depth);
          // The counter is raised before the body, so a continue cannot skip it. With c = 2 the
          // body runs for 1 and 2, and the break is taken at 3.
          out += w + " = 0; while ( 1 ) { " + w + "++; if ( " + w + " > " + std::to_string(s->c) + " ) break; ";
          Print(s->body, depth + 1, out);
          out += "} ";
          break;
        }
      }
    }
  }

  Flow Eval(const StmtList &list, int depth, std::map<std::string, int> &env) {
    for (const auto &s : list) {
      switch (s->kind) {
        case ASSIGN:
          // env inserts a zero for a name it has not seen, so a read of an unassigned variable
          // would pass unnoticed here; Generate must keep such reads out.
          env[V(s->target)] = (env[V(s->a)] * 3 + env[V(s->b)] + s->c) % 1000;
          break;
        case ADD_TO_SUM:
          env["s"] += env[V(s->a)];
          break;
        case IF:
        case IF_ELSE: {
          Flow f = NORMAL;
          if (env[V(s->a)] % 3 == s->c) f = Eval(s->body, depth, env);
          else if (s->kind == IF_ELSE) f = Eval(s->other, depth, env);
          if (f != NORMAL) return f;
          break;
        }
        case FOR: {
          const std::string i = "i" + std::to_string(depth);
          for (env[i] = 0; env[i] < s->c; env[i]++) {
            // CONTINUED needs no code: the body's Eval has already returned early, and the counter
            // step follows as in the script.
            if (Eval(s->body, depth + 1, env) == BROKE) break;
          }
          break;
        }
        case BREAK_IF:
          if (env[V(s->a)] % 4 == s->c) return BROKE;
          break;
        case CONTINUE_IF:
          if (env[V(s->a)] % 4 == s->c) return CONTINUED;
          break;
        case SWITCH: {
          const int value = env[V(s->a)] % 4;
          int chosen = -1;
          // Number of cases with a label of their own. Three cases with a default make it 2:
          // values 0 and 1 pick their case, 2 and 3 pick the last. Without a default, value 3
          // picks none.
          const int labelled = static_cast<int>(s->cases.size()) - (s->c ? 1 : 0);
          if (value < labelled) chosen = value;
          else if (s->c) chosen = static_cast<int>(s->cases.size()) - 1;
          // A case cannot give BROKE, because Generate places no loop break directly in a switch,
          // so CONTINUED is the one result to pass on.
          if (chosen >= 0 && Eval(s->cases[chosen], depth, env) == CONTINUED) return CONTINUED;
          break;
        }
        case WHILE: {
          const std::string w = "w" + std::to_string(depth);
          for (env[w] = 0;;) {
            env[w]++;
            if (env[w] > s->c) break;
            if (Eval(s->body, depth + 1, env) == BROKE) break;
          }
          break;
        }
      }
    }
    return NORMAL;
  }
};

// Statements that read only the variables in `assigned` and add what they surely assign.
void Generate(Rng &rng, StmtList &out, std::vector<int> &assigned, int depth, bool inLoop, int budget,
              bool inSwitch = false) {
  // budget is a copy that falls by one per pass; a body that is given 0 stays empty.
  const int count = 1 + rng.Next(4);
  for (int n = 0; n < count && budget > 0; n++, budget--) {
    auto s = std::make_unique<Stmt>();
    static const int maxDepth = getenv("RDEPTH") ? atoi(getenv("RDEPTH")) : 2;
    // Past maxDepth only plain assignments and sums are drawn, which ends the recursion: with the
    // default 2, lists at depth 3 hold no nested statements.
    const int pick = rng.Next(depth > maxDepth ? 3 : 12);
    auto any = [&] { return assigned[rng.Next(static_cast<int>(assigned.size()))]; };
    if (pick < 3 || pick == 9) {
      s->kind = pick == 2 ? ADD_TO_SUM : ASSIGN;
      s->target = rng.Next(8);
      s->a = any();
      s->b = any();
      s->c = rng.Next(50);
      // The target is added after a and b were drawn, so a first assignment cannot read its own
      // variable. The search keeps duplicates out.
      if (s->kind == ASSIGN && std::find(assigned.begin(), assigned.end(), s->target) == assigned.end())
        assigned.push_back(s->target);
    } else if (pick < 6) {
      s->kind = pick == 5 ? IF_ELSE : IF;
      s->a = any();
      s->c = rng.Next(3);
      // Each branch works on its own copy. Variables new in a lone if are dropped, as the
      // condition may be false; with an else, those assigned in both branches are kept.
      std::vector<int> thenVars = assigned, elseVars = assigned;
      Generate(rng, s->body, thenVars, depth + 1, inLoop, budget / 2, inSwitch);
      if (s->kind == IF_ELSE) {
        Generate(rng, s->other, elseVars, depth + 1, inLoop, budget / 2, inSwitch);
        for (int v : thenVars) {
          if (std::find(elseVars.begin(), elseVars.end(), v) != elseVars.end() &&
              std::find(assigned.begin(), assigned.end(), v) == assigned.end())
            assigned.push_back(v);
        }
      }
    } else if (pick == 10) {
      s->kind = SWITCH;
      s->a = any();
      s->c = rng.Next(2);
      const int n = 1 + rng.Next(3);
      std::vector<int> common;
      for (int k = 0; k < n; k++) {
        s->cases.emplace_back();
        std::vector<int> caseVars = assigned;
        Generate(rng, s->cases.back(), caseVars, depth + 1, inLoop, budget / 3, true);
        if (k == 0) {
          common = caseVars;
        } else {
          std::vector<int> both;
          for (int v : common) {
            if (std::find(caseVars.begin(), caseVars.end(), v) != caseVars.end()) both.push_back(v);
          }
          common = both;
        }
      }
      // Without a default a value may match no case, so nothing new is sure to be assigned. With
      // one, the intersection over the cases is.
      if (s->c) {
        for (int v : common) {
          if (std::find(assigned.begin(), assigned.end(), v) == assigned.end()) assigned.push_back(v);
        }
      }
    } else if (pick == 11) {
      s->kind = WHILE;
      s->c = rng.Next(4);
      // The copy is thrown away: the trip count may be 0, so assignments in the body cannot be
      // relied on after the loop. inSwitch falls back to false, since a break in this body belongs
      // to this loop.
      std::vector<int> inner = assigned;
      Generate(rng, s->body, inner, depth + 1, true, budget / 2);
    } else if (pick < 8) {
      s->kind = FOR;
      s->c = rng.Next(4);
      std::vector<int> inner = assigned;
      Generate(rng, s->body, inner, depth + 1, true, budget / 2);
    } else if (inLoop) {
      // A "break" in a case would leave the switch, not the loop: only "continue" there.
      s->kind = !inSwitch && rng.Next(2) ? BREAK_IF : CONTINUE_IF;
      s->a = any();
      s->c = rng.Next(4);
    } else {
      // Draw 8 outside a loop makes no statement. n-- cancels the loop's n++, so the draw is
      // repeated, but budget still falls, which keeps the retries finite.
      n--;
      continue;
    }
    out.push_back(std::move(s));
  }
}

class CompilerRandomTest : public InterpTest {};

TEST_F(CompilerRandomTest, GeneratedProgramsMatchTheirEvaluation) {
  Rng rng{getenv("RSEED") ? (uint32_t)atoi(getenv("RSEED")) : 12345u};
  int compared = 0;
  const int rounds = getenv("RROUNDS") ? atoi(getenv("RROUNDS")) : 300;
  for (int round = 0; round < rounds; round++) {
    Fresh();
    Program p;
    // v0 counts as assigned because the source below sets it first; env starts with the same two
    // values.
    std::vector<int> assigned = {0};
    Generate(rng, p.body, assigned, 0, false, getenv("RBUDGET") ? atoi(getenv("RBUDGET")) : 40);
    std::string body;
    p.Print(p.body, 0, body);
    const std::string source = "main() { s = 0; v0 = 1; " + body + "return s * 1000 + v0; }";
    std::map<std::string, int> env{{"s", 0}, {"v0", 1}};
    p.Eval(p.body, 0, env);
    // v0 stays below 1000, so one number carries both results: s = 12 and v0 = 345 give 12345.
    const int expected = env["s"] * 1000 + env["v0"];

    ScrCompileResult r = ScrCompile(kInst, source, {"main"});
    ASSERT_TRUE(r.ok) << r.error << "\n" << source;
    Scr_SetProgram(kInst, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    std::string error = EngineError([&] { Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(r.handles["main"])); });
    ASSERT_EQ(error, "") << source << "\n" << r.code;
    scr_value_t v = *Scr_StackTop(kInst);
    ASSERT_EQ(v.type, static_cast<unsigned>(SCR_TYPE_INT)) << source;
    EXPECT_EQ(v.u.intValue, expected) << source << "\n" << r.code;
    Scr_ReleaseParams(kInst);
    compared++;
  }
  EXPECT_EQ(compared, rounds);
}

}  // namespace
