#pragma once
// A small assembler for script byte code, so that the interpreter can be tested (and measured) on
// exact byte sequences. One instruction per line: the opcode name without its "OP_" prefix, then
// its operands; "name:" defines a label; ";" starts a comment.
//
// Operands:
//   numbers            byte, ushort, int32, uint32 and float32 operands ("0x" allowed)
//   "text"             a string id (PushString, PushIString)
//   name               a name number (fields, locals); "#n" gives the number itself
//   label / @n         a code pointer (Call, Thread, PushFunction...): the label's offset, or n
//   label / +n / -n    a jump (JumpIf*, Jump, LoopBack, Switch): to the label, or the raw offset n
//   name               a built-in (CallBuiltin*, CallMethod*) registered with AddFunction/AddMethod;
//                      "#n" gives the index itself
//   SwitchTable        its cases follow on the same line: 5:label (int), "text":label, default:label
// Directives: ".byte n", ".u16 n", ".u32 n" emit raw bytes (for bad byte code).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/script_public.h"

class ScrAsm {
 public:
  explicit ScrAsm(scr_instance_t inst) : inst_(inst) { Scr_ClearBuiltins(inst); }

  // A full built-in table is the test's own fault: said at once, not assembled as an unknown index.
  void AddFunction(const std::string &name, scr_function_t fn) { Add(name, Scr_AddBuiltinFunction(inst_, fn)); }
  void AddMethod(const std::string &name, scr_method_t fn) { Add(name, Scr_AddBuiltinMethod(inst_, fn)); }

  // Assembles the text into the instance's program buffer; throws std::runtime_error on a
  // mistake in the text.
  void Load(const std::string &text) {
    code_.clear();
    labels_.clear();
    fixups_.clear();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      lineNo++;
      line_ = lineNo;
      Line(line);
    }
    for (const fixup_t &f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) Fail("unknown label " + f.label, f.line);
      int64_t target = (int64_t)it->second + f.bias;
      int64_t value = 0;
      switch (f.kind) {
        case FIX_ABS32:
          value = target;
          break;
        case FIX_REL16:
          value = target - (int64_t)(f.at + 2);
          break;
        case FIX_BACK16:
          value = (int64_t)(f.at + 2) - target;
          break;
        case FIX_REL32:
          value = target - (int64_t)(f.at + 4);
          break;
      }
      if ((f.kind == FIX_REL16 || f.kind == FIX_BACK16) && (value < 0 || value > 0xffff))
        Fail("jump out of reach: " + f.label, f.line);
      const int size = f.kind == FIX_REL16 || f.kind == FIX_BACK16 ? 2 : 4;
      for (int i = 0; i < size; i++) code_[f.at + i] = (uint8_t)((uint64_t)value >> (8 * i));
    }
    Scr_SetProgram(inst_, code_.data(), (uint32_t)code_.size());
  }

  // Offset of a label: a function handle for Scr_ExecThread.
  uint32_t Handle(const std::string &label) const {
    auto it = labels_.find(label);
    if (it == labels_.end()) throw std::runtime_error("unknown label " + label);
    return it->second;
  }
  const std::vector<uint8_t> &Code() const { return code_; }

 private:
  void Add(const std::string &name, int index) {
    if (index < 0) throw std::runtime_error("the built-in table is full: " + name);
    builtins_[name] = index;
  }
  enum operand_t {
    NONE,
    U8,
    U16,
    I32,
    U32,
    F32,
    STR,
    VEC,
    NAME,
    CODE,
    REL16,
    BACK16,
    REL32,
    SWITCH,
    BUILTIN,
    COUNT_BUILTIN,
    CODE_U32,
    TABLE,
    ENT,
    OBJ16
  };
  enum fix_kind_t { FIX_ABS32, FIX_REL16, FIX_BACK16, FIX_REL32 };
  struct fixup_t {
    size_t at;
    std::string label;
    fix_kind_t kind;
    int bias;
    int line;
  };
  struct op_info_t {
    const char *name;
    operand_t operand;
  };

  static const op_info_t *Ops() {
    static const op_info_t ops[OP_COUNT] = {
        {"End", NONE},
        {"Return", NONE},
        {"PushUndefined", NONE},
        {"PushZero", NONE},
        {"PushByte", U8},
        {"PushNegByte", U8},
        {"PushUShort", U16},
        {"PushNegUShort", U16},
        {"PushInt", I32},
        {"PushFloat", F32},
        {"PushString", STR},
        {"PushIString", STR},
        {"PushVector", VEC},
        {"SelectLevel", NONE},
        {"SelectAnim", NONE},
        {"PushSelf", NONE},
        {"PushLevel", NONE},
        {"PushGame", NONE},
        {"PushAnim", NONE},
        {"PushAnimation", U32},
        {"RefGame", NONE},
        {"PushFunction", CODE},
        {"NewLocal", NAME},
        {"DropLocals", U8},
        {"PushLocal0", NONE},
        {"PushLocal1", NONE},
        {"PushLocal2", NONE},
        {"PushLocal3", NONE},
        {"PushLocal4", NONE},
        {"PushLocal5", NONE},
        {"PushLocal", U8},
        {"PushLocalElement", U8},
        {"PushElement", NONE},
        {"RefLocalElement0", NONE},
        {"RefLocalElement", U8},
        {"RefElement", NONE},
        {"ClearElement", NONE},
        {"PushNewArray", NONE},
        {"SelectSelfChecked", NONE},
        {"PushLevelField", NAME},
        {"PushAnimField", NAME},
        {"PushSelfField", NAME},
        {"PushField", NAME},
        {"RefLevelField", NAME},
        {"RefAnimField", NAME},
        {"RefSelfField", NAME},
        {"RefField", NAME},
        {"ClearField", NAME},
        {"NewParamLocal", NAME},
        {"BindParam0", NONE},
        {"BindParam", U8},
        {"BindWaittillParam", U8},
        {"DropArgs", NONE},
        {"CheckNoExtraArgs", NONE},
        {"RefLocal0", NONE},
        {"RefLocal", U8},
        {"StoreLevelField", NAME},
        {"StoreRef", NONE},
        {"StoreAnimField", NAME},
        {"StoreSelfField", NAME},
        {"StoreLocal0", NONE},
        {"StoreLocal", U8},
        {"CallBuiltin0", BUILTIN},
        {"CallBuiltin1", BUILTIN},
        {"CallBuiltin2", BUILTIN},
        {"CallBuiltin3", BUILTIN},
        {"CallBuiltin4", BUILTIN},
        {"CallBuiltin5", BUILTIN},
        {"CallBuiltin", COUNT_BUILTIN},
        {"CallMethod0", BUILTIN},
        {"CallMethod1", BUILTIN},
        {"CallMethod2", BUILTIN},
        {"CallMethod3", BUILTIN},
        {"CallMethod4", BUILTIN},
        {"CallMethod5", BUILTIN},
        {"CallMethod", COUNT_BUILTIN},
        {"Wait", NONE},
        {"WaittillFrameEnd", NONE},
        {"PushCallMark", NONE},
        {"CallNoArgs", CODE},
        {"Call", CODE},
        {"CallPointer", NONE},
        {"CallOn", CODE},
        {"CallOnPointer", NONE},
        {"Thread", CODE_U32},
        {"ThreadPointer", U32},
        {"ThreadOn", CODE_U32},
        {"ThreadOnPointer", U32},
        {"Pop", NONE},
        {"SelectFieldObject", NONE},
        {"SelectLocalObject", U8},
        {"ToBool", NONE},
        {"Not", NONE},
        {"Complement", NONE},
        {"JumpIfFalse", REL16},
        {"JumpIfTrue", REL16},
        {"JumpIfFalseKeep", REL16},
        {"JumpIfTrueKeep", REL16},
        {"Jump", REL32},
        {"LoopBack", BACK16},
        {"Increment", NONE},
        {"Decrement", NONE},
        {"BitOr", NONE},
        {"BitXor", NONE},
        {"BitAnd", NONE},
        {"Equal", NONE},
        {"NotEqual", NONE},
        {"Less", NONE},
        {"Greater", NONE},
        {"LessEqual", NONE},
        {"GreaterEqual", NONE},
        {"ShiftLeft", NONE},
        {"ShiftRight", NONE},
        {"Add", NONE},
        {"Subtract", NONE},
        {"Multiply", NONE},
        {"Divide", NONE},
        {"Modulo", NONE},
        {"Size", NONE},
        {"WaittillMatch", U8},
        {"Waittill", NONE},
        {"Notify", NONE},
        {"Endon", NONE},
        {"PushArgsMark", NONE},
        {"Switch", SWITCH},
        {"SwitchTable", TABLE},
        {"MakeVector", NONE},
        {"Nop", NONE},
        {"Abort", NONE},
        {"PushEntityObject", ENT},
        {"PushObject", OBJ16},
        {"PushNamedLocal", NAME},
        {"RefNamedLocal", NAME},
        {"ProfileBegin", U8},
        {"ProfileEnd", U8},
    };
    return ops;
  }

  [[noreturn]] static void Fail(const std::string &what, int line) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
  }

  void Emit(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) code_.push_back((uint8_t)(v >> (8 * i)));
  }

  static std::vector<std::string> Tokens(const std::string &line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c == ';') break;
      if (isspace((unsigned char)c) || c == ',') {
        i++;
        continue;
      }
      std::string tok;
      while (i < line.size() && !isspace((unsigned char)line[i]) && line[i] != ',') {
        if (line[i] == '"') {
          tok += line[i++];
          while (i < line.size() && line[i] != '"') tok += line[i++];
          if (i < line.size()) tok += line[i++];
          continue;
        }
        tok += line[i++];
      }
      out.push_back(tok);
    }
    return out;
  }

  bool IsNumber(const std::string &t) const {
    if (t.empty()) return false;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return i < t.size() && (isdigit((unsigned char)t[i]) || t[i] == '.');
  }
  int64_t Int(const std::string &t) const {
    if (!IsNumber(t)) Fail("number expected: " + t, line_);
    return strtoll(t.c_str(), nullptr, 0);
  }
  float Float(const std::string &t) const {
    if (!IsNumber(t)) Fail("number expected: " + t, line_);
    return strtof(t.c_str(), nullptr);
  }
  uint32_t FloatBits(const std::string &t) const {
    float f = Float(t);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
  }
  std::string Text(const std::string &t) const {
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') Fail("string expected: " + t, line_);
    return t.substr(1, t.size() - 2);
  }
  unsigned int Name(const std::string &t) const {
    if (t.size() > 1 && t[0] == '#') return (unsigned int)strtoul(t.c_str() + 1, nullptr, 0);
    return Scr_CanonicalNameOfText(t.c_str(), inst_);
  }
  unsigned int Builtin(const std::string &t) const {
    if (t.size() > 1 && t[0] == '#') return (unsigned int)strtoul(t.c_str() + 1, nullptr, 0);
    auto it = builtins_.find(t);
    if (it == builtins_.end()) Fail("unknown built-in " + t, line_);
    return (unsigned int)it->second;
  }
  // A code pointer: a label (fixed up later) or "@n".
  void CodePointer(const std::string &t, int bias = 0) {
    if (t.size() > 1 && t[0] == '@') {
      Emit((uint64_t)strtoll(t.c_str() + 1, nullptr, 0), 4);
      return;
    }
    fixups_.push_back({code_.size(), t, FIX_ABS32, bias, line_});
    Emit(0, 4);
  }
  void Jump(const std::string &t, fix_kind_t kind, int bytes, int bias = 0) {
    if (IsNumber(t)) {
      Emit((uint64_t)Int(t), bytes);
      return;
    }
    fixups_.push_back({code_.size(), t, kind, bias, line_});
    Emit(0, bytes);
  }

  void Line(const std::string &line) {
    std::vector<std::string> tok = Tokens(line);
    if (tok.empty()) return;
    size_t k = 0;
    while (k < tok.size() && tok[k].back() == ':' && tok[k].find('"') == std::string::npos) {
      labels_[tok[k].substr(0, tok[k].size() - 1)] = (uint32_t)code_.size();
      k++;
    }
    if (k == tok.size()) return;
    const std::string &op = tok[k];
    auto arg = [&](size_t i) -> const std::string & {
      if (k + i >= tok.size()) Fail("missing operand of " + op, line_);
      return tok[k + i];
    };
    if (op == ".byte") return Emit((uint64_t)Int(arg(1)), 1);
    if (op == ".u16") return Emit((uint64_t)Int(arg(1)), 2);
    if (op == ".u32") return Emit((uint64_t)Int(arg(1)), 4);
    int number = -1;
    for (int i = 0; i < OP_COUNT; i++) {
      if (op == Ops()[i].name) number = i;
    }
    if (number < 0) Fail("unknown mnemonic " + op, line_);
    Emit((uint64_t)number, 1);
    switch (Ops()[number].operand) {
      case NONE:
        break;
      case U8:
        Emit((uint64_t)Int(arg(1)), 1);
        break;
      case U16:
        Emit((uint64_t)Int(arg(1)), 2);
        break;
      case I32:
        Emit((uint64_t)Int(arg(1)), 4);
        break;
      case U32:
        Emit((uint64_t)Int(arg(1)), 4);
        break;
      case F32:
        Emit(FloatBits(arg(1)), 4);
        break;
      case STR:
        Emit(Scr_InternString(Text(arg(1)).c_str(), inst_, 0), 2);
        break;
      case VEC:
        for (int i = 1; i <= 3; i++) Emit(FloatBits(arg((size_t)i)), 4);
        break;
      case NAME:
        Emit(Name(arg(1)), 2);
        break;
      case CODE:
        CodePointer(arg(1));
        break;
      case REL16:
        Jump(arg(1), FIX_REL16, 2);
        break;
      case BACK16:
        Jump(arg(1), FIX_BACK16, 2);
        break;
      case REL32:
        Jump(arg(1), FIX_REL32, 4);
        break;
      case SWITCH:
        Jump(arg(1), FIX_REL32, 4, 1);
        break;  // to the case count after the table's opcode
      case BUILTIN:
        Emit(Builtin(arg(1)), 2);
        break;
      case COUNT_BUILTIN:
        Emit((uint64_t)Int(arg(1)), 1);
        Emit(Builtin(arg(2)), 2);
        break;
      case CODE_U32:
        CodePointer(arg(1));
        Emit((uint64_t)Int(arg(2)), 4);
        break;
      case ENT:
        Emit((uint64_t)Int(arg(1)), 4);
        Emit((uint64_t)Int(arg(2)), 4);
        break;
      case OBJ16:
        Emit((uint64_t)Int(arg(1)), 2);
        break;
      case TABLE: {
        const size_t cases = tok.size() - k - 1;
        Emit(cases, 2);
        for (size_t i = k + 1; i < tok.size(); i++) {
          const std::string &c = tok[i];
          size_t colon = c.rfind(':');
          if (colon == std::string::npos) Fail("case expected: " + c, line_);
          std::string key = c.substr(0, colon), target = c.substr(colon + 1);
          uint32_t keyValue;
          if (key == "default") keyValue = 0;
          else if (!key.empty() && key[0] == '"') keyValue = Scr_InternString(Text(key).c_str(), inst_, 0);
          else keyValue = Scr_IntegerKeyName((int)Int(key));
          Emit(keyValue, 4);
          CodePointer(target);
        }
        break;
      }
    }
  }

  scr_instance_t inst_;
  std::vector<uint8_t> code_;
  std::map<std::string, uint32_t> labels_;
  std::vector<fixup_t> fixups_;
  std::map<std::string, int> builtins_;
  int line_ = 0;
};
