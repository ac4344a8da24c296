/*
 * Compiles script text held in memory and turns the byte code into text that a test can compare.
 * ScrCompile puts the source into a shared map, installs a provider that answers file requests
 * from that map, loads the file between a begin and an end call, and returns copies of the code,
 * its disassembly and function positions. The disassembler decodes one opcode at a time and must
 * know the exact operand size of each, since one wrong size shifts everything after it. It looks
 * up names in the instance, so code should be read with the instance that compiled it.
 */
#pragma once
// Shared set-up of the compiler tests: in-memory script files, a compile helper that catches the
// compile error, and a byte-code reader that prints the code as "Opcode operand; ..." text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/script_public.h"
#include "script_test_util.h"
#include "universal/universal_public.h"

// A static inside an inline function is one object for all test files that include this header.
// Entries stay until overwritten or cleared, so a file added by one test is still there for the
// next.
inline std::map<std::string, std::string> &ScrTestSources() {
  static std::map<std::string, std::string> sources;
  return sources;
}

inline bool ScrTestProvider(scr_instance_t, const char *name, std::string *text) {
  auto it = ScrTestSources().find(name);
  // An unknown name is reported as false, with *text left alone.
  if (it == ScrTestSources().end()) return false;
  *text = it->second;
  return true;
}

// Indexed by the opcode's numeric value, so the names must stand in the order of the OP_
// constants. Values from OP_COUNT up give "?", which lets stray bytes be printed too.
inline const char *ScrOpcodeName(unsigned int op) {
  static const char *names[] = {"End",
                                "Return",
                                "PushUndefined",
                                "PushZero",
                                "PushByte",
                                "PushNegByte",
                                "PushUShort",
                                "PushNegUShort",
                                "PushInt",
                                "PushFloat",
                                "PushString",
                                "PushIString",
                                "PushVector",
                                "SelectLevel",
                                "SelectAnim",
                                "PushSelf",
                                "PushLevel",
                                "PushGame",
                                "PushAnim",
                                "PushAnimation",
                                "RefGame",
                                "PushFunction",
                                "NewLocal",
                                "DropLocals",
                                "PushLocal0",
                                "PushLocal1",
                                "PushLocal2",
                                "PushLocal3",
                                "PushLocal4",
                                "PushLocal5",
                                "PushLocal",
                                "PushLocalElement",
                                "PushElement",
                                "RefLocalElement0",
                                "RefLocalElement",
                                "RefElement",
                                "ClearElement",
                                "PushNewArray",
                                "SelectSelfChecked",
                                "PushLevelField",
                                "PushAnimField",
                                "PushSelfField",
                                "PushField",
                                "RefLevelField",
                                "RefAnimField",
                                "RefSelfField",
                                "RefField",
                                "ClearField",
                                "NewParamLocal",
                                "BindParam0",
                                "BindParam",
                                "BindWaittillParam",
                                "DropArgs",
                                "CheckNoExtraArgs",
                                "RefLocal0",
                                "RefLocal",
                                "StoreLevelField",
                                "StoreRef",
                                "StoreAnimField",
                                "StoreSelfField",
                                "StoreLocal0",
                                "StoreLocal",
                                "CallBuiltin0",
                                "CallBuiltin1",
                                "CallBuiltin2",
                                "CallBuiltin3",
                                "CallBuiltin4",
                                "CallBuiltin5",
                                "CallBuiltin",
                                "CallMethod0",
                                "CallMethod1",
                                "CallMethod2",
                                "CallMethod3",
                                "CallMethod4",
                                "CallMethod5",
                                "CallMethod",
                                "Wait",
                                "WaittillFrameEnd",
                                "PushCallMark",
                                "CallNoArgs",
                                "Call",
                                "CallPointer",
                                "CallOn",
                                "CallOnPointer",
                                "Thread",
                                "ThreadPointer",
                                "ThreadOn",
                                "ThreadOnPointer",
                                "Pop",
                                "SelectFieldObject",
                                "SelectLocalObject",
                                "ToBool",
                                "Not",
                                "Complement",
                                "JumpIfFalse",
                                "JumpIfTrue",
                                "JumpIfFalseKeep",
                                "JumpIfTrueKeep",
                                "Jump",
                                "LoopBack",
                                "Increment",
                                "Decrement",
                                "BitOr",
                                "BitXor",
                                "BitAnd",
                                "Equal",
                                "NotEqual",
                                "Less",
                                "Greater",
                                "LessEqual",
                                "GreaterEqual",
                                "ShiftLeft",
                                "ShiftRight",
                                "Add",
                                "Subtract",
                                "Multiply",
                                "Divide",
                                "Modulo",
                                "Size",
                                "WaittillMatch",
                                "Waittill",
                                "Notify",
                                "Endon",
                                "PushArgsMark",
                                "Switch",
                                "SwitchTable",
                                "MakeVector",
                                "Nop",
                                "Abort",
                                "PushEntityObject",
                                "PushObject",
                                "PushNamedLocal",
                                "RefNamedLocal",
                                "ProfileBegin",
                                "ProfileEnd"};
  // Checks the number of names, not their order: a new opcode needs its name at the matching
  // place.
  static_assert(sizeof(names) / sizeof(names[0]) == OP_COUNT, "one name per opcode");
  return op < OP_COUNT ? names[op] : "?";
}

// Prints byte code: opcodes with their operands; names by their text, strings quoted, code
// pointers as @offset. Reading past the end prints "<truncated>".
inline std::string ScrDisassemble(scr_instance_t inst, const std::vector<uint8_t> &code, size_t from = 0,
                                  size_t to = SIZE_MAX) {
  // Name operands hold canonical ids, not string ids. The instance maps string id to canonical id,
  // so the loop reverses that over all non-zero 16-bit ids; a zero entry means the string has no
  // canonical name.
  std::map<unsigned int, std::string> names;
  const scr_instance_state_t &st = Scr_Inst(inst);
  for (unsigned int id = 1; id < 65536; id++) {
    if (st.canonicalNames[id]) names[st.canonicalNames[id]] = Scr_StringIdToText(static_cast<scr_string_t>(id), inst);
  }
  std::ostringstream out;
  size_t pc = from;
  // The default end is cut to the size of the code. need() tests against this end, so an operand
  // that crosses a requested end counts as truncated even when its bytes exist.
  to = std::min(to, code.size());
  auto need = [&](size_t n) { return pc + n <= to; };
  // The readers advance pc without a check of their own; need() must have passed for the full
  // operand first.
  auto u8 = [&]() { return static_cast<unsigned int>(code[pc++]); };
  auto u16 = [&]() {
    // Low byte first: 34 12 is read as 0x1234.
    unsigned int v = code[pc] | (code[pc + 1] << 8);
    pc += 2;
    return v;
  };
  auto u32 = [&]() {
    // The top byte is widened to uint32_t before the shift; as an int, a byte of 0x80 or more
    // would reach the sign bit.
    uint32_t v = code[pc] | (code[pc + 1] << 8) | (code[pc + 2] << 16) | (static_cast<uint32_t>(code[pc + 3]) << 24);
    pc += 4;
    return v;
  };
  auto f32 = [&]() {
    uint32_t b = u32();
    float f;
    memcpy(&f, &b, 4);
    return f;
  };
  bool firstOp = true;
  while (pc < to) {
    const unsigned int op = code[pc++];
    // The separator goes before every opcode but the first, so the text has no trailing one.
    // ScrBody searches for this exact separator.
    if (!firstOp) out << "; ";
    firstOp = false;
    out << ScrOpcodeName(op);
    auto name = [&]() {
      unsigned int n = u16();
      // An id without a known name prints as a number, such as #12; the count() test avoids adding
      // an empty entry through names[n].
      out << " " << (names.count(n) ? names[n] : "#" + std::to_string(n));
    };
    // Operand bytes for the opcodes printed by the last switch. It stays 0 both for opcodes
    // without an operand and for those the second switch reads itself.
    size_t width = 0;
    switch (op) {
      case OP_PushByte:
      case OP_PushNegByte:
      case OP_DropLocals:
      case OP_PushLocal:
      case OP_PushLocalElement:
      case OP_RefLocalElement:
      case OP_BindParam:
      case OP_BindWaittillParam:
      case OP_RefLocal:
      case OP_StoreLocal:
      case OP_SelectLocalObject:
      case OP_WaittillMatch:
      case OP_ProfileBegin:
      case OP_ProfileEnd:
        width = 1;
        break;
      case OP_PushUShort:
      case OP_PushNegUShort:
      case OP_JumpIfFalse:
      case OP_JumpIfTrue:
      case OP_JumpIfFalseKeep:
      case OP_JumpIfTrueKeep:
      case OP_LoopBack:
      case OP_PushObject:
        width = 2;
        break;
      case OP_PushInt:
      case OP_PushFloat:
      case OP_PushAnimation:
      case OP_PushFunction:
      case OP_CallNoArgs:
      case OP_Call:
      case OP_CallOn:
      case OP_ThreadPointer:
      case OP_ThreadOnPointer:
      case OP_Jump:
      case OP_Switch:
        width = 4;
        break;
      case OP_Thread:
      case OP_ThreadOn:
      case OP_PushEntityObject:
        width = 8;
        break;
      case OP_PushVector:
        width = 12;
        break;
      case OP_CallBuiltin:
      case OP_CallMethod:
        width = 3;
        break;
      // The numbered call opcodes carry their count in the opcode and leave two bytes; CallBuiltin
      // and CallMethod store it as a byte in front, making three. The range tests need the
      // numbered constants to be consecutive.
      default:
        if ((op >= OP_CallBuiltin0 && op <= OP_CallBuiltin5) || (op >= OP_CallMethod0 && op <= OP_CallMethod5))
          width = 2;
        break;
    }
    // Opcodes whose operand is a string id, a name or of variable length. Each checks its own size
    // and uses continue to go on to the next opcode, past the width check below.
    switch (op) {
      case OP_PushString:
      case OP_PushIString:
        if (!need(2)) return out.str() + " <truncated>";
        out << " \"" << Scr_StringIdToText(static_cast<scr_string_t>(u16()), inst) << "\"";
        continue;
      case OP_NewLocal:
      case OP_PushLevelField:
      case OP_PushAnimField:
      case OP_PushSelfField:
      case OP_PushField:
      case OP_RefLevelField:
      case OP_RefAnimField:
      case OP_RefSelfField:
      case OP_RefField:
      case OP_ClearField:
      case OP_NewParamLocal:
      case OP_StoreLevelField:
      case OP_StoreAnimField:
      case OP_StoreSelfField:
      case OP_PushNamedLocal:
      case OP_RefNamedLocal:
        if (!need(2)) return out.str() + " <truncated>";
        name();
        continue;
      // A two-byte count, then eight bytes per entry for key and target. Each entry is checked
      // before it is read, so a count larger than the remaining code ends in <truncated>. Two
      // entries print like SwitchTable 2 [1 @40] [2 @52].
      case OP_SwitchTable: {
        if (!need(2)) return out.str() + " <truncated>";
        unsigned int count = u16();
        out << " " << count;
        for (unsigned int i = 0; i < count; i++) {
          if (!need(8)) return out.str() + " <truncated>";
          uint32_t key = u32();
          uint32_t target = u32();
          out << " [" << key << " @" << target << "]";
        }
        continue;
      }
      default:
        break;
    }
    // One check covers every fixed-size operand, so the reads below need none.
    if (!need(width)) return out.str() + " <truncated>";
    switch (op) {
      case OP_PushFloat:
        out << " " << f32();
        break;
      case OP_PushVector: {
        float a = f32(), b = f32(), c = f32();
        out << " (" << a << ", " << b << ", " << c << ")";
        break;
      }
      case OP_PushInt:
      case OP_Jump:
      case OP_Switch:
        // Shown as signed: 0xFFFFFFFE prints as -2. The @ operands below stay unsigned.
        out << " " << static_cast<int32_t>(u32());
        break;
      case OP_PushFunction:
      case OP_CallNoArgs:
      case OP_Call:
      case OP_CallOn:
        out << " @" << u32();
        break;
      case OP_Thread:
      case OP_ThreadOn: {
        // Read into a variable first, so the order of the two reads does not hang on how the <<
        // chain is evaluated; the other two-part operands below do the same.
        uint32_t target = u32();
        out << " @" << target << " " << u32();
        break;
      }
      case OP_PushEntityObject: {
        uint32_t a = u32();
        out << " " << a << " " << u32();
        break;
      }
      case OP_CallBuiltin:
      case OP_CallMethod: {
        unsigned int count = u8();
        out << " " << count << " " << u16();
        break;
      }
      // Widths 3, 8 and 12 are all handled by cases above. An opcode given such a width without a
      // case here would leave its operand unread, and the next pass would take those bytes for
      // opcodes.
      default:
        if (width == 1) out << " " << u8();
        else if (width == 2) out << " " << u16();
        else if (width == 4) out << " " << u32();
        break;
    }
  }
  return out.str();
}

// One compile of in-memory files; "test" is the file compiled unless another is named.
struct ScrCompileResult {
  bool ok = false;
  std::string error;  // the compile error's message, "" when none
  int errorPos = -1;
  std::string code;  // disassembly of the whole pass
  // A copy, so it stays usable after the load ends; the interpreter tests hand it to
  // Scr_SetProgram.
  std::vector<uint8_t> bytes;
  // Filled only for the functions named in the call; indexing it with another name adds a 0.
  std::map<std::string, int> handles;  // function name -> code position (file "test")
};

// The source is stored and the provider installed before the load, which needs both to find its
// text. A compile error is caught and reported in the result, so a test can also expect one.
inline ScrCompileResult ScrCompile(scr_instance_t inst, const std::string &source,
                                   const std::vector<std::string> &functions = {}, const char *file = "test") {
  ScrTestSources()[file] = source;
  Scr_SetScriptSourceProvider(ScrTestProvider);
  ScrCompileResult r;
  Scr_BeginLoadScripts(inst);
  try {
    RecoveryPoint recovery;
    // A return of 0 without an exception leaves ok false and error empty.
    r.ok = Scr_LoadScript(file, inst) != 0;
  } catch (const com_error_exception_t &) {
    r.ok = false;
    r.error = Scr_LastCompileErrorText();
    r.errorPos = Scr_LastCompileErrorPos();
    const char *message = Com_GetErrorMessage();
    // The general message fills in only when there is no compile error text. It is copied before
    // Com_ResetErrorState, as message is just a pointer.
    if (r.error.empty() && message) r.error = message;
    Com_ResetErrorState();
  }
  // A load that went through has handed on or dropped every reference its trees took.
  if (r.ok) {
    EXPECT_TRUE(Scr_CompileRefsSettled(inst)) << source;
  }
  // This part runs after a failed load too, so look at ok before using the code. Bytes, text and
  // positions are all taken before Scr_EndLoadScripts.
  r.bytes = Scr_CompileState(inst).code;
  r.code = ScrDisassemble(inst, r.bytes);
  for (const std::string &f : functions) r.handles[f] = Scr_GetFunctionHandle(file, inst, f.c_str());
  Scr_EndLoadScripts(inst);
  return r;
}

// The disassembly of a one-function file "f() { body }" without the leading End.
inline std::string ScrBody(scr_instance_t inst, const std::string &body, std::string *error = nullptr) {
  ScrCompileResult r = ScrCompile(inst, "f() { " + body + " }");
  // Set on success as well, where it becomes empty, so a caller can reuse one string.
  if (error) *error = r.error;
  if (!r.ok) return "error: " + r.error;
  // Drops everything up to the first separator: "End; PushZero; Return" becomes "PushZero;
  // Return".
  return r.code.substr(r.code.find("; ") + 2);
}
