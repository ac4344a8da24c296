// Shader arguments: the argument blocks of technique files, binding by default, the pass's argument
// groups, and the literal and string tables they share.
#include <map>
#include <memory>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

namespace {
// Two tables that last for the whole process: four-float literals handed out by address, and names
// in an open-addressed hash table. The slot count has to stay a power of two, because the probing
// code wraps with a mask of 1023.
struct shader_tables_t {
  float literals[MATERIAL_MAX_LITERALS][4];
  int literalCount = 0;
  struct string_slot_t {
    std::string name;
    uint32_t hash = 0;
    bool used = false;
  } strings[1024];
  int stringCount = 0;
};
shader_tables_t &Tables() {
  static shader_tables_t *tables = new shader_tables_t;  // literals are pointed to until exit
  return *tables;
}

// Reads one token and then puts the parser back, so a caller can test for an optional token
// without consuming it.
bool PeekIs(const char **text, const char *match) {
  parse_state_t state;
  Com_ParseSaveState(&state, text);
  const bool is = !strcmp(Com_Parse(text), match);
  Com_ParseRestoreState(&state, text);
  return is;
}

// An optional "[" i ["," j] "]" over rows 0..max; false (printed) when it is out of range.
bool ParseRange(const char **text, int max, bool *given, int *first, int *last) {
  *given = false;
  // Without a bracket, first and last are left untouched: a caller either preloads them with a
  // default range or reads them only when given is true.
  if (!PeekIs(text, "[")) return true;
  Com_Parse(text);
  *given = true;
  *first = atoi(Com_Parse(text));
  *last = *first;
  // "[2]" gives rows 2 to 2, and "[1,3]" gives rows 1 to 3 with both ends included.
  const std::string next = Com_Parse(text);
  if (next == ",") {
    *last = atoi(Com_Parse(text));
    if (!Material_ExpectToken(text, "]")) return false;
  } else if (next != "]") {
    Material_ParseWarning("MatchToken: got '%s', expected '%s'\n", next.c_str(), "]");
    return false;
  }
  if (*first < 0 || *first > max) {
    Material_ParseWarning("index %i is not in the range [0, %i]\n", *first, max);
    return false;
  }
  // A reversed range such as "[3,1]" stops here, so a range that passes covers at least one row.
  if (*last < *first || *last > max) {
    Material_ParseWarning("ending index %i is not in the range [%i, %i]\n", *last, *first, max);
    return false;
  }
  return true;
}

const code_const_name_t *FindCodeConst(const char *name) {
  for (const code_const_name_t &row : codeConstNames)
    if (!strcmp(row.name, name)) return &row;
  return nullptr;
}

// Flips bit 1 of the offset from the first matrix constant: offsets 0 and 2 trade places, as do 1
// and 3, and 5 becomes 7. This relies on a matrix and its transpose sitting two apart in the
// constant numbering.
int Transposed(int index) { return ((index - CODE_CONST_FIRST_MATRIX) ^ 2) + CODE_CONST_FIRST_MATRIX; }

// One code-constant source: the constant's rows, or a fixed selection of them.
struct const_source_t {
  int index;
  bool isArray;
  bool isMatrix;
  int first, count;
  // When true, the destination must need exactly count rows; when false, it may take just the
  // leading rows of a longer source.
  bool fixed;
};

// Reads what follows the word "constant": a dot, a name, then either a member name or an optional
// row range. The source is meaningful only when this returns true.
bool ParseConstSource(const char **text, const_source_t *src) {
  if (!Material_ExpectToken(text, ".")) return false;
  const std::string name = Com_Parse(text);
  const code_const_name_t *row = FindCodeConst(name.c_str());
  if (!row) {
    Material_ParseWarning("unknown constant source '%s'\n", name.c_str());
    return false;
  }
  // A constant with members is bound through one of them, as a single fixed row, and no range is
  // read after it.
  if (row->members) {
    if (!Material_ExpectToken(text, ".")) return false;
    const std::string member = Com_Parse(text);
    for (int i = 0; i < row->memberCount; ++i) {
      if (member == row->members[i].name) {
        *src = {row->members[i].index, false, false, 0, 1, true};
        return true;
      }
    }
    Material_ParseWarning("unknown constant source '%s'\n", (name + "." + member).c_str());
    return false;
  }
  // With no range given, an array or matrix offers its rows from 0 and stays flexible, while a
  // plain constant is fixed at its own count.
  const bool isMatrix = row->index >= CODE_CONST_FIRST_MATRIX;
  *src = {row->index, row->isArray, isMatrix, 0, row->count, !(row->isArray || isMatrix)};
  if (row->isArray || isMatrix) {
    bool given;
    int first, last;
    if (!ParseRange(text, row->count - 1, &given, &first, &last)) return false;
    // An explicit range pins the selection: "[1,2]" sets first to 1 and count to 2, so the
    // destination must then need exactly two rows.
    if (given) {
      src->first = first;
      src->count = last - first + 1;
      src->fixed = true;
    }
  }
  return true;
}

// Finds a sampler by name, reading a further "." and member from the text when the source has
// members. Null with refused set means the dot was missing; null without it means the name or
// member is unknown, which the caller reports.
const code_name_t *FindSamplerSource(const char *name, const char **text, bool *refused) {
  *refused = false;
  for (const code_sampler_name_t &row : codeSamplerNames) {
    if (strcmp(row.name, name)) continue;
    if (!row.members) {
      // One shared static holds the result for a source without members, so the returned pointer
      // is good only until the next such match overwrites it.
      static code_name_t plain;
      plain = {row.name, row.index};
      return &plain;
    }
    if (!Material_ExpectToken(text, ".")) {
      *refused = true;
      return nullptr;
    }
    const std::string member = Com_Parse(text);
    for (int i = 0; i < row.memberCount; ++i)
      if (member == row.members[i].name) return &row.members[i];
    return nullptr;
  }
  return nullptr;
}

bool IsSampler(const shader_param_t &p) { return p.kind != SHADER_PARAM_FLOAT; }

// Working state for binding one shader's parameters. The parameter rows are a private copy, so
// marking them assigned leaves the shader's own list alone.
struct binder_t {
  const char *technique;
  loose_shader_t *shader;
  std::vector<shader_param_t> params;
  std::vector<material_shader_argument_t> records;
  // Register to parameter name, filled for vertex shaders only, to catch two differently named
  // parameters landing on one register.
  std::map<int, std::string> vertexRegisters;
  uint16_t *techFlags;

  // The gate that explicit and default bindings both pass through. It checks that the row is free
  // and its register is in range, then marks the row and appends a record; a refused row is
  // neither marked nor recorded.
  bool Add(shader_param_t &row, uint16_t type, uint32_t value) {
    if (row.assigned) {
      Material_ParseWarning("parameter %s index %i already assigned\n", row.name.c_str(), row.element);
      return false;
    }
    if (IsSampler(row)) {
      const int stage = row.reg;
      if (stage < 0 || stage > MATERIAL_MAX_SAMPLER_STAGE) {
        Material_ParseWarning("Invalid sampler index %d in '%s' for '%s'\n", stage, technique, row.name.c_str());
        return false;
      }
    } else if (!shader->isPixelShader) {
      if (row.reg > MATERIAL_MAX_VERTEX_REGISTER) {
        Material_ParseWarning("Invalid vertex register index %d in '%s' for '%s'\n", row.reg, technique,
                              row.name.c_str());
        return false;
      }
      // Sharing a register is refused only between different names; rows of the same name may meet
      // on one.
      auto taken = vertexRegisters.find(row.reg);
      if (taken != vertexRegisters.end() && taken->second != row.name) {
        Material_ParseWarning("Vertex register collision at index %d in '%s' between '%s' and '%s'\n", row.reg,
                              technique, taken->second.c_str(), row.name.c_str());
        return false;
      }
      vertexRegisters[row.reg] = row.name;
    } else if (row.reg > MATERIAL_MAX_PIXEL_REGISTER) {
      Material_ParseWarning("Invalid pixel register index %d in '%s' for '%s'\n", row.reg, technique, row.name.c_str());
      return false;
    }
    row.assigned = true;
    material_shader_argument_t arg{};
    arg.type = type;
    arg.dest = static_cast<uint16_t>(row.reg);
    arg.u.value = value;
    records.push_back(arg);
    return true;
  }
  // The value passed to Add is a placeholder. The literal's address replaces it afterwards through
  // records.back(), which is the new record only because Add has just succeeded.
  bool AddLiteral(shader_param_t &row, const float literal[4]) {
    const float *stored = Material_RegisterLiteral(literal);
    if (!Add(row, shader->isPixelShader ? MTL_ARG_LITERAL_PIXEL_CONST : MTL_ARG_LITERAL_VERTEX_CONST, 0)) return false;
    records.back().u.literalConst = stored;
    return true;
  }
  bool AddCodeConst(shader_param_t &row, int index, int firstRow, bool isArray, bool isMatrix) {
    // A column-major parameter takes the transposed constant, so the rows uploaded match the
    // layout the shader reads.
    if (isMatrix && row.columnMajor) index = Transposed(index);
    // An array steps through constant indices while a matrix keeps its index and steps through
    // rows: with firstRow 2, an array at index 20 binds constant 22, row 0, and a matrix binds its
    // own index, row 2.
    const int boundIndex = isArray ? index + firstRow : index;
    const int boundRow = isMatrix ? firstRow : 0;
    return Add(row, shader->isPixelShader ? MTL_ARG_CODE_PIXEL_CONST : MTL_ARG_CODE_VERTEX_CONST,
               CodeConstValue(boundIndex, boundRow, 1));
  }
};

// "material" "." name: one row bound to a material constant or texture by the name's hash.
bool BindMaterialValue(const char **text, binder_t *b, shader_param_t &row, int needed, uint16_t type) {
  if (!Material_ExpectToken(text, ".")) return false;
  const std::string name = Com_Parse(text);
  if (needed != 1) {
    Material_ParseWarning("Must assign material values one at a time\n");
    return false;
  }
  // The record keeps just the hash, so the name is registered to let Material_StringForHash turn
  // it back into text.
  Material_RegisterString(name.c_str());
  return b->Add(row, type, R_HashString(name.c_str()));
}

bool ParseStatement(const char **text, binder_t *b, const std::string &paramName) {
  // These pointers go into b->params, which must not grow while they are in use. Range numbers in
  // the statement count positions in this list.
  std::vector<shader_param_t *> rows;
  for (shader_param_t &p : b->params)
    if (p.name == paramName) rows.push_back(&p);
  // A parameter this shader does not have is no error: the rest of its line is skipped and parsing
  // goes on with the next statement.
  if (rows.empty()) {
    Com_SkipRestOfLine(text);
    return true;
  }
  for (shader_param_t *row : rows)
    if (row->kind != rows[0]->kind) Com_Error(ERR_DROP, "param type changed from %i to %i", rows[0]->kind, row->kind);
  bool given;
  // With no range on the left side, the statement covers all rows of the parameter.
  int first = 0, last = static_cast<int>(rows.size()) - 1;
  if (!ParseRange(text, static_cast<int>(rows.size()) - 1, &given, &first, &last)) return false;
  if (!Material_ExpectToken(text, "=")) return false;
  const int needed = last - first + 1;
  const std::string kind = Com_Parse(text);
  const bool pixel = b->shader->isPixelShader;
  if (!IsSampler(*rows[0])) {
    if (kind.size() == 6 && !kind.compare(0, 5, "float") && kind[5] >= '1' && kind[5] <= '4') {
      const int n = kind[5] - '0';
      // Components not written keep these defaults, so float2(3, 4) becomes 3, 4, 0, 1.
      float literal[4] = {0, 0, 0, 1};
      if (!Material_ExpectToken(text, "(")) return false;
      for (int i = 0; i < n; ++i) {
        if (i > 0 && !Material_ExpectToken(text, ",")) return false;
        literal[i] = Com_ParseFloat(text);
      }
      if (!Material_ExpectToken(text, ")")) return false;
      if (needed != 1) {
        Material_ParseWarning("Must assign literals to a constant one row at a time\n");
        return false;
      }
      if (!b->AddLiteral(*rows[first], literal)) return false;
    } else if (kind == "constant") {
      const_source_t src;
      if (!ParseConstSource(text, &src)) return false;
      // A flexible source may be longer than the destination: a three-row parameter given a
      // four-row matrix takes rows 0 to 2. A fixed one must match exactly.
      if (!src.fixed) {
        if (src.count < needed) {
          Material_ParseWarning("The destination needs %i entries, but the source can only provide %i\n", needed,
                                src.count);
          return false;
        }
      } else if (src.count != needed) {
        Material_ParseWarning("The destination needs %i entries, but the source provides %i\n", needed, src.count);
        return false;
      }
      for (int k = 0; k < needed; ++k)
        if (!b->AddCodeConst(*rows[first + k], src.index, src.first + k, src.isArray, src.isMatrix)) return false;
    } else if (kind == "material") {
      if (!BindMaterialValue(text, b, *rows[first], needed,
                             pixel ? MTL_ARG_MATERIAL_PIXEL_CONST : MTL_ARG_MATERIAL_VERTEX_CONST))
        return false;
    } else {
      Material_ParseWarning("expected 'float1' to 'float4', 'constant' or 'material', found '%s' instead\n",
                            kind.c_str());
      return false;
    }
  } else if (kind == "sampler") {
    if (!Material_ExpectToken(text, ".")) return false;
    const std::string name = Com_Parse(text);
    bool refused;
    const code_name_t *src = FindSamplerSource(name.c_str(), text, &refused);
    if (refused) return false;
    if (!src) {
      Material_ParseWarning("unknown sampler source '%s'\n", name.c_str());
      return false;
    }
    for (int k = 0; k < needed; ++k) {
      // Elements of a sampler array take consecutive sources: source 5 with element 2 gives 7. The
      // bound is tested for each element, since the named source may be valid while a later one
      // runs past the end.
      const int index = src->index + rows[first + k]->element;
      if (index >= CODE_SAMPLER_COUNT) {
        Material_ParseWarning("The destination needs %i entries, but the source can only provide %i\n", needed, k);
        return false;
      }
      if (!b->Add(*rows[first + k], MTL_ARG_CODE_PIXEL_SAMPLER, static_cast<uint32_t>(index))) return false;
      // Sampling one of these sources is noted in the technique's flags as the statement is
      // parsed.
      if (index == 10) *b->techFlags |= TECH_FLAG_RESOLVED_POST_SUN;
      if (index == 11) *b->techFlags |= TECH_FLAG_RESOLVED_SCENE;
      if (index >= 20 && index <= 22) *b->techFlags |= TECH_FLAG_FLOAT_Z;
    }
  } else if (kind == "material") {
    if (!BindMaterialValue(text, b, *rows[first], needed, MTL_ARG_MATERIAL_PIXEL_SAMPLER)) return false;
  } else {
    Material_ParseWarning("expected 'sampler' or 'material', found '%s' instead\n", kind.c_str());
    return false;
  }
  return Material_ExpectToken(text, ";");
}

// Binds by name every row still unassigned.
bool BindDefaults(binder_t *b) {
  // Names are gathered once each, in parameter order, because several rows can share a name.
  std::vector<std::string> names;
  for (const shader_param_t &p : b->params)
    if (!p.assigned && std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
  const bool pixel = b->shader->isPixelShader;
  for (const std::string &name : names) {
    std::vector<shader_param_t *> rows;
    for (shader_param_t &p : b->params)
      if (p.name == name) rows.push_back(&p);
    // Counts the rows already assigned too, so that a partly bound parameter can still match a
    // constant of its full size.
    const int count = static_cast<int>(rows.size());
    if (!IsSampler(*rows[0])) {
      int index = -1;
      bool isArray = false, isMatrix = false;
      const code_const_name_t *row = FindCodeConst(name.c_str());
      // The row counts must be equal here, unlike in an explicit statement. A single-row parameter
      // that finds no match falls back to the flat names.
      if (row && !row->members && row->count == count) {
        index = row->index;
        isArray = row->isArray;
        isMatrix = row->index >= CODE_CONST_FIRST_MATRIX;
      } else if (count == 1) {
        for (const code_name_t &flat : codeConstFlatNames)
          if (name == flat.name) index = flat.index;
      }
      if (index >= 0) {
        // The source row follows k even when rows are skipped: if row 0 was bound explicitly, row
        // 1 still receives source row 1.
        for (int k = 0; k < count; ++k)
          if (!rows[k]->assigned && !b->AddCodeConst(*rows[k], index, k, isArray, isMatrix)) return false;
        if (pixel && index == 4) *b->techFlags |= TECH_FLAG_SPOT_FACTORS;
        // The index tested is the one found by name; AddCodeConst swaps in the transpose on its
        // own copy.
        if (!pixel && ((index >= 62 && index <= 66) || (index >= 137 && index <= 140)))
          *b->techFlags |= TECH_FLAG_GRASS_OR_MODEL_MATRIX;
        if (!pixel && index == 100) *b->techFlags |= TECH_FLAG_MARKS_NORMAL;
      } else if (!name.compare(0, 2, "__")) {
        // A float parameter whose name starts with two underscores and matches no constant is
        // filled with zeros instead of being reported as undefined.
        const float zero[4] = {0, 0, 0, 0};
        for (shader_param_t *r : rows)
          if (!r->assigned && !b->AddLiteral(*r, zero)) return false;
      }
    } else if (count == 1) {
      // There is one row here and it is unassigned, or its name would not have been gathered.
      // Sampler arrays get no default, so elements left unbound count as undefined.
      for (const code_name_t &def : codeSamplerDefaultNames) {
        if (name != def.name) continue;
        if (!b->Add(*rows[0], MTL_ARG_CODE_PIXEL_SAMPLER, static_cast<uint32_t>(def.index))) return false;
        if (def.index >= 20 && def.index <= 22) *b->techFlags |= TECH_FLAG_FLOAT_Z;
      }
    }
  }
  int undefined = 0;
  // Counts rows, not names: a parameter with three unbound rows adds three and is printed three
  // times.
  for (const shader_param_t &p : b->params) undefined += !p.assigned;
  if (!undefined) return true;
  Material_Print(8, "^3Undefined shader parameter(s) in %s\n", b->technique);
  for (const shader_param_t &p : b->params)
    if (!p.assigned) Material_Print(8, "^3  %s\n", p.name.c_str());
  Material_Print(8, "^3%i parameter(s) were undefined\n", undefined);
  return false;
}

bool IsSamplerArg(const material_shader_argument_t &a) {
  return a.type == MTL_ARG_MATERIAL_PIXEL_SAMPLER || a.type == MTL_ARG_CODE_PIXEL_SAMPLER;
}
bool IsCodeConst(const material_shader_argument_t &a) {
  return a.type == MTL_ARG_CODE_VERTEX_CONST || a.type == MTL_ARG_CODE_PIXEL_CONST;
}
}  // namespace

// Parses a "{ ... }" block, fills the gaps by name, then sorts and merges the records. The pass's
// list is appended to only once everything has succeeded, but flag bits may already be set when
// this returns false.
bool Material_ParseShaderArgs(const char **text, const char *techniqueName, loose_shader_t *shader,
                              std::vector<material_shader_argument_t> *passArgs, uint16_t *techFlags) {
  binder_t b{techniqueName, shader, shader->params, {}, {}, techFlags};
  for (shader_param_t &p : b.params) p.assigned = false;
  if (!Material_ExpectToken(text, "{")) return false;
  for (;;) {
    const std::string token = Com_Parse(text);
    if (token == "}") break;
    if (token.empty()) {
      Material_ParseWarning("unexpected end-of-file\n");
      return false;
    }
    if (!ParseStatement(text, &b, token)) return false;
  }
  if (!BindDefaults(&b)) return false;
  // The limit is applied before merging, so a four-row matrix counts as four arguments here even
  // if it ends up as one record.
  if (passArgs->size() + b.records.size() > MATERIAL_MAX_PASS_ARGS) {
    Material_ParseWarning("more than %i total shader arguments\n", MATERIAL_MAX_PASS_ARGS);
    return false;
  }
  // Constants go before samplers and then by register, which puts rows of one matrix next to each
  // other as the merge below requires.
  std::stable_sort(b.records.begin(), b.records.end(),
                   [](const material_shader_argument_t &x, const material_shader_argument_t &y) {
                     if (IsSamplerArg(x) != IsSamplerArg(y)) return !IsSamplerArg(x);
                     return x.dest < y.dest;
                   });
  std::vector<material_shader_argument_t> merged;
  for (const material_shader_argument_t &arg : b.records) {
    if (!merged.empty()) {
      material_shader_argument_t &prev = merged.back();
      const int prevIndex = CodeConstIndex(prev.u.value);
      // Joins a row to the previous record when type and matrix agree and both register and row
      // carry straight on. Rows 0 to 3 in registers 4 to 7 collapse into one record at register 4
      // with a row count of 4.
      if (IsCodeConst(arg) && prev.type == arg.type && prevIndex >= CODE_CONST_FIRST_MATRIX &&
          prevIndex == CodeConstIndex(arg.u.value) && arg.dest == prev.dest + CodeConstRowCount(prev.u.value) &&
          CodeConstFirstRow(arg.u.value) == CodeConstFirstRow(prev.u.value) + CodeConstRowCount(prev.u.value)) {
        prev.u.value = CodeConstValue(prevIndex, CodeConstFirstRow(prev.u.value),
                                      CodeConstRowCount(prev.u.value) + CodeConstRowCount(arg.u.value));
        continue;
      }
    }
    merged.push_back(arg);
  }
  passArgs->insert(passArgs->end(), merged.begin(), merged.end());
  return true;
}

// Code constants and code samplers look up their group in a table, with the index clamped to the
// last entry; literals and material values are group 2. Results index a four-entry array in
// Material_GroupPassArgs, so the tables must hold 0 to 3.
int Material_ArgFrequency(const material_shader_argument_t &arg) {
  if (IsCodeConst(arg)) return codeConstFrequency[std::min<int>(CodeConstIndex(arg.u.value), CODE_CONST_COUNT - 1)];
  if (arg.type == MTL_ARG_CODE_PIXEL_SAMPLER)
    return codeSamplerFrequency[std::min<int>(arg.u.value, CODE_SAMPLER_COUNT - 1)];
  return 2;
}

// Sorts a pass's arguments into consecutive runs by frequency and stores the length of each run,
// so a reader finds a group by adding up the counts before it.
void Material_GroupPassArgs(std::vector<material_shader_argument_t> *args, material_pass_t *pass) {
  std::stable_sort(
      args->begin(), args->end(), [](const material_shader_argument_t &x, const material_shader_argument_t &y) {
        const int fx = Material_ArgFrequency(x), fy = Material_ArgFrequency(y);
        if (fx != fy) return fx < fy;
        if (x.type != y.type) return x.type < y.type;
        // Material arguments are ordered by name hash and the others by register. Literals hold an
        // address, so ordering them by register keeps the result independent of memory layout.
        const bool byValue = x.type == MTL_ARG_MATERIAL_VERTEX_CONST || x.type == MTL_ARG_MATERIAL_PIXEL_SAMPLER ||
                             x.type == MTL_ARG_MATERIAL_PIXEL_CONST;
        return byValue ? x.u.value < y.u.value : x.dest < y.dest;
      });
  int counts[4] = {};
  uint8_t custom = 0;
  std::vector<material_shader_argument_t> kept;
  for (const material_shader_argument_t &arg : *args) {
    const int f = Material_ArgFrequency(arg);
    ++counts[f];
    // Group 3 is taken out of the list: the pass keeps just a flag bit for the three sources
    // tested here.
    if (f == 3) {
      if (arg.u.value == 30) custom |= 1;
      if (arg.u.value == 4) custom |= 2;
      if (arg.u.value == 5) custom |= 4;
    } else {
      kept.push_back(arg);
    }
  }
  *args = kept;
  pass->perPrimArgCount = static_cast<uint8_t>(counts[0]);
  pass->perObjArgCount = static_cast<uint8_t>(counts[1]);
  pass->stableArgCount = static_cast<uint8_t>(counts[2]);
  pass->customSamplerFlags = custom;
  // The pass borrows the vector's storage, so the vector must outlive the pass and must not be
  // resized or reassigned afterwards.
  pass->args = args->data();
}

// Returns the address of a stored copy, reusing an entry with the same bytes. The comparison is
// bitwise, so 0 and -0 take separate entries.
const float *Material_RegisterLiteral(const float literal[4]) {
  shader_tables_t &t = Tables();
  for (int i = 0; i < t.literalCount; ++i)
    if (!memcmp(t.literals[i], literal, sizeof(t.literals[i]))) return t.literals[i];
  if (t.literalCount == MATERIAL_MAX_LITERALS)
    Com_Error(ERR_DROP, "more than %i shader literals used", MATERIAL_MAX_LITERALS);
  memcpy(t.literals[t.literalCount], literal, sizeof(t.literals[0]));
  return t.literals[t.literalCount++];
}
int Material_LiteralCount() { return Tables().literalCount; }

void Material_RegisterString(const char *name) {
  shader_tables_t &t = Tables();
  const uint32_t hash = R_HashString(name);
  int slot = hash & 1023;
  // Walks from the hash's home slot to a free one, wrapping from 1023 to 0. A name that differs
  // only in case but has the same hash counts as present, and the first spelling is kept.
  while (t.strings[slot].used) {
    if (t.strings[slot].hash == hash && !strcasecmp(t.strings[slot].name.c_str(), name)) return;
    slot = (slot + 1) & 1023;
  }
  // One slot is always left free, because the probing loop above ends only at a match or an unused
  // slot.
  if (t.stringCount == 1023) Com_Error(ERR_DROP, "More than %i string identifiers used by shaders", 1023);
  t.strings[slot] = {name, hash, true};
  ++t.stringCount;
}

// Follows the same probe path as registration and compares hashes alone, so of two names with one
// hash it returns the earlier on the path. The pointer lasts until the tables are reset.
const char *Material_StringForHash(uint32_t hash) {
  shader_tables_t &t = Tables();
  for (int slot = hash & 1023, probe = 0; probe < 1024 && t.strings[slot].used; ++probe, slot = (slot + 1) & 1023)
    if (t.strings[slot].hash == hash) return t.strings[slot].name.c_str();
  return "<unknown>";
}

void Material_ResetTechniqueTables();
void Material_ResetShaderObjects();
// Literal storage is reused from the first entry after this, so arguments built earlier must not
// be used any more: their pointers would read newly registered values.
void Material_ResetShaderTables() {
  shader_tables_t &t = Tables();
  t.literalCount = 0;
  for (auto &slot : t.strings) slot = {};
  t.stringCount = 0;
  Material_ResetStateMaps();
  Material_ResetTechniqueTables();
  Material_ResetShaderObjects();
}
