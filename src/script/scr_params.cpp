// The built-in side of calls: parameter getters with their conversions and errors, the result
// pushers, and the raising routines that built-ins use.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

// Scr_Error returns where nothing unwinds (a notification being delivered, a load pass): the
// getter then reads this undefined stand-in instead of a slot that is not there.
scr_value_t g_missingParam;

// The getters reach their slots through here. The pointer leads into the script stack, so it holds
// only until the parameters are released, which the first pushed result does.
scr_value_t *Param(scr_instance_t inst, unsigned int index) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (index >= (unsigned int)s.paramCount) {
    // Scripts count parameters from 1, so index 0 is reported as parameter 1.
    Scr_ErrorF(inst, false, "parameter %d does not exist", (int)index + 1);
    g_missingParam = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
    return &g_missingParam;
  }
  // Parameter 0 lies on top of the stack and later ones below it: with top at 10, index 2 reads
  // slot 8.
  return &s.stack[s.top - (int)index];
}

// Raises the getter's error; where that returns, the getter gives a zero value.
void TypeError(scr_instance_t inst, unsigned int index, const char *fmt, unsigned int type) {
  char text[128];
  // The format must contain exactly one %s for the type's name; overlong text is cut at the
  // buffer's size.
  snprintf(text, sizeof(text), fmt, Scr_TypeName(type));
  Scr_ParamError(index, text, inst);
}

// The parameter when it has the type; otherwise raises the getter's error and gives nullptr.
scr_value_t *TypedParam(scr_instance_t inst, unsigned int index, unsigned int type, const char *fmt) {
  scr_value_t *v = Param(inst, index);
  if (v->type == type) return v;
  TypeError(inst, index, fmt, v->type);
  return nullptr;
}

// Pushing the first result releases all parameters, so a built-in must finish reading them, and
// copy what it still needs, before it pushes. Later pushes find paramCount at 0 and only add
// slots.
scr_value_t *Push(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_ReleaseParams(inst);
  // The last slot that can be filled is SCR_VM_STACK_SIZE - 1, the end of the stack array.
  if (s.top >= SCR_VM_STACK_SIZE - 1) Sys_Error("Internal script stack overflow");
  s.resultCount++;
  return &s.stack[++s.top];
}

}  // namespace

int Scr_GetNumParam(scr_instance_t inst) { return Scr_Inst(inst).paramCount; }

// A float is not converted and raises an error, whereas Scr_GetFloat does accept an int.
int Scr_GetInt(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_INT, "type %s is not an int");
  return v ? v->u.intValue : 0;
}

float Scr_GetFloat(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = Param(inst, index);
  if (v->type == SCR_TYPE_FLOAT) return v->u.floatValue;
  if (v->type == SCR_TYPE_INT) return (float)v->u.intValue;
  TypeError(inst, index, "type %s is not a float", v->type);
  return 0.0f;
}

void Scr_GetVector(scr_instance_t inst, unsigned int index, float *out) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_VECTOR, "type %s is not a vector");
  if (!v) {
    // When the error returns, the output is still filled, so the caller never reads unset floats.
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  memcpy(out, Scr_VectorFloats(inst, v->u.vectorValue), 3 * sizeof(float));
}

// The id is borrowed: the parameter slot keeps the reference. Numbers and vectors are turned into
// strings in the slot itself, so a later Scr_GetType on the same index reports a string.
scr_string_t Scr_GetStringId(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = Param(inst, index);
  if (v->type == SCR_TYPE_STRING) return (scr_string_t)v->u.stringValue;
  const unsigned int type = v->type;
  if (type == SCR_TYPE_INT || type == SCR_TYPE_FLOAT || type == SCR_TYPE_VECTOR) {
    Scr_ToString(inst, v);  // the slot becomes the string, released with the parameters
    return (scr_string_t)v->u.stringValue;
  }
  TypeError(inst, index, "cannot cast %s to string", type);
  return 0;
}

// The text belongs to the parameter's string; use or copy it before pushing a result.
const char *Scr_GetString(scr_instance_t inst, unsigned int index) {
  return Scr_StringIdToText(Scr_GetStringId(inst, index), inst);
}

scr_string_t Scr_GetLowercaseStringId(scr_instance_t inst, unsigned int index) {
  scr_string_t id = Scr_GetStringId(inst, index);
  scr_value_t *v = Param(inst, index);
  // If Scr_GetStringId raised an error that returned, the slot is not a string and must not be
  // overwritten with an id.
  if (v->type != SCR_TYPE_STRING) return 0;
  scr_string_t lower = Scr_LowercaseStringId(inst, id, 0);  // takes over the slot's reference
  // The lowercase id replaces the old one in the slot, so the later release of the parameters
  // drops the right string.
  v->u.stringValue = lower;
  return lower;
}

// Only a parameter that was passed as undefined gives 0 quietly. An index past the last parameter
// still raises an error in Param.
scr_string_t Scr_GetOptionalStringId(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = Param(inst, index);
  if (v->type == SCR_TYPE_UNDEFINED) return 0;
  return Scr_GetStringId(inst, index);
}

const char *Scr_GetDebugString(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = Param(inst, index);
  if (v == &g_missingParam) return "";
  Scr_ToDebugString(inst, v);
  return Scr_StringIdToText((scr_string_t)v->u.stringValue, inst);
}

scr_string_t Scr_GetLocalizedStringId(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_ISTRING, "type %s is not a localized string");
  return v ? (scr_string_t)v->u.stringValue : 0;
}

uint32_t Scr_GetAnim(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_ANIMATION, "type %s is not an anim");
  return v ? v->u.uintValue : 0;
}

uint32_t Scr_GetFunction(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_FUNCTION, "type %s is not a function");
  return v ? v->u.codePosValue : 0;
}

scr_entref_t Scr_GetEntityRef(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = Param(inst, index);
  // For an object the object's own type is tested and named in the error, so passing an array
  // reports the array type instead of just object.
  const unsigned int objectType = v->type == SCR_TYPE_OBJECT ? Scr_GetObjectTypeById(inst, v->u.pointerValue) : v->type;
  if (objectType != SCR_TYPE_ENTITY) {
    TypeError(inst, index, "type %s is not an entity", objectType);
    return scr_entref_t{};
  }
  return Scr_GetEntityIdRef(inst, v->u.pointerValue);
}

unsigned int Scr_GetObject(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_OBJECT, "type %s is not an object");
  return v ? v->u.pointerValue : 0;
}

// Accepts any type without error, so a built-in can look at a parameter before choosing a getter.
unsigned int Scr_GetType(scr_instance_t inst, unsigned int index) { return Param(inst, index)->type; }

const char *Scr_GetTypeName(scr_instance_t inst, unsigned int index) { return Scr_TypeName(Param(inst, index)->type); }

unsigned int Scr_GetObjectType(scr_instance_t inst, unsigned int index) {
  scr_value_t *v = TypedParam(inst, index, SCR_TYPE_OBJECT, "type %s is not an object");
  return v ? Scr_GetObjectTypeById(inst, v->u.pointerValue) : 0;
}

// Releases from the top down and keeps top and paramCount in step. It assumes that the parameters
// are the topmost slots, which holds because Push calls this before adding a result.
void Scr_ReleaseParams(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  while (s.paramCount) {
    Scr_ReleaseValue(inst, &s.stack[s.top]);
    s.top--;
    s.paramCount--;
  }
}

// ---------------------------------------------------------------- result pushers

void Scr_PushInt(scr_instance_t inst, int value) {
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_INT;
  v->u.intValue = value;
}

void Scr_PushStringId(scr_instance_t inst, scr_string_t id) {
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_STRING;
  v->u.stringValue = id;
  // The caller keeps its own reference and the slot gets a second one. Scr_PushString instead
  // hands the slot the reference that interning gave it.
  Scr_AddRefToString(id, inst);
}

// The slot takes over the new array's reference, so none is added.
void Scr_PushNewArray(scr_instance_t inst) {
  unsigned int id = Scr_AllocArray(inst);
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_OBJECT;
  v->u.pointerValue = id;
}

void Scr_PushFloat(scr_instance_t inst, float value) {
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_FLOAT;
  v->u.floatValue = value;
}

void Scr_PushVector(scr_instance_t inst, const float *value) {
  // Copied before Push, because value may point at the floats of a vector parameter that Push is
  // about to release.
  uint32_t vec = Scr_AllocVectorFrom(inst, value);
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_VECTOR;
  v->u.vectorValue = vec;
}

void Scr_PushString(scr_instance_t inst, const char *text) {
  // Interned before Push for the same reason: text may come from a parameter string.
  scr_string_t id = Scr_InternString(text, inst, 0);
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_STRING;
  v->u.stringValue = id;
}

void Scr_PushIString(scr_instance_t inst, const char *text) {
  scr_string_t id = Scr_InternString(text, inst, 0);
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_ISTRING;
  v->u.stringValue = id;
}

void Scr_PushAnim(scr_instance_t inst, uint32_t anim) {
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_ANIMATION;
  v->u.uintValue = anim;
}

void Scr_PushUndefined(scr_instance_t inst) {
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_UNDEFINED;
  v->u.intValue = 0;
}

void Scr_PushObject(scr_instance_t inst, unsigned int id) {
  // The reference is added before Push, so an object held only by a parameter survives the release
  // of the parameters.
  Scr_AddRefToObject(inst, id);
  scr_value_t *v = Push(inst);
  v->type = SCR_TYPE_OBJECT;
  v->u.pointerValue = id;
}

// Stores the top value in the array just below it, under the given string key. After
// Scr_PushNewArray and Scr_PushInt there are two results; this call removes the int's slot and
// leaves the array as the single result.
void Scr_SetTopInArrayByString(scr_instance_t inst, scr_string_t id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // The value is copied out and its slot popped without a release, because its reference moves
  // into the array's variable.
  scr_value_t value = s.stack[s.top];
  s.top--;
  s.resultCount--;
  unsigned int arrayId = s.stack[s.top].u.pointerValue;
  Scr_SetVariableValue(inst, value, Scr_VariableIndex(inst, Scr_GetVariableId(inst, arrayId, id)));
}

void Scr_SetObjectField(unsigned int objectId, unsigned int name, scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_value_t *value = &s.stack[s.top];
  // An existing variable of that name wins. Without one, an entity's field goes to the entity
  // setter, and other objects get a new variable.
  unsigned int id = Scr_FindVariableId(inst, objectId, name);
  if (!id && Scr_GetObjectTypeById(inst, objectId) == SCR_TYPE_ENTITY) {
    Scr_SetEntityFieldValue(inst, objectId, name, value);
  } else {
    Scr_SetVariableValue(inst, *value, Scr_VariableIndex(inst, id ? id : Scr_GetVariableId(inst, objectId, name)));
  }
  s.top--;
  s.resultCount = 0;
}

// ---------------------------------------------------------------- raising errors

void Scr_ParamError(unsigned int index, const char *message, scr_instance_t inst) {
  Scr_SetErrorPos(inst, (int)index + 1);
  Scr_Error(message, inst, false);
}

void Scr_ObjectError(const char *message) {
  // Position -1 marks the object the method was called on, as opposed to a parameter, whose
  // positions start at 1.
  Scr_SetErrorPos(SCRIPTINSTANCE_SERVER, -1);
  Scr_Error(message, SCRIPTINSTANCE_SERVER, false);
}

void Scr_ParamErrorF(unsigned int index, scr_instance_t inst, const char *fmt, ...) {
  Scr_SetErrorPos(inst, (int)index + 1);
  va_list ap;
  va_start(ap, fmt);
  Scr_ErrorV(inst, false, fmt, ap);
  va_end(ap);
}

void Scr_ObjectErrorF(const char *fmt, ...) {
  Scr_SetErrorPos(SCRIPTINSTANCE_SERVER, -1);
  va_list ap;
  va_start(ap, fmt);
  Scr_ErrorV(SCRIPTINSTANCE_SERVER, false, fmt, ap);
  va_end(ap);
}

void Scr_TerminalError(const char *message, scr_instance_t inst) {
  // The threads are dumped first, because Scr_Error may leave by an exception.
  Scr_DumpScriptThreads(inst);
  Scr_Error(message, inst, true);
}

// Runs one built-in with the top paramCount slots as its parameters and returns how many results
// it left on the stack, which the caller then has to remove. If both pointers are set, function is
// the one called; with neither, the parameters are just released.
int Scr_CallBuiltin(scr_instance_t inst, scr_function_t function, scr_method_t method, scr_entref_t self,
                    int paramCount, char *error, int errorSize) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (error && errorSize > 0) error[0] = 0;
  // A count that is negative or larger than the stack's contents becomes 0, so parameter reads
  // cannot reach below the stack.
  if (paramCount < 0 || paramCount > s.top) paramCount = 0;
  s.paramCount = paramCount;
  s.resultCount = 0;
  {
    scr_exec_scope_t scope(inst);
    try {
      if (function) function();
      else if (method) method(self);
    } catch (const scr_error_exception_t &) {
      // The message is copied here because the pending error is cleared right after the scope
      // ends.
      const char *m = Scr_GetPendingError(inst);
      if (error && errorSize > 0) snprintf(error, static_cast<size_t>(errorSize), "%s", m && m[0] ? m : "<no message>");
    }
  }
  Scr_ClearPendingError(inst);
  // Parameters a raised error left behind go; a result stays for the caller.
  Scr_ReleaseParams(inst);
  // The count is read and reset so that the next call starts from 0, while the values themselves
  // stay on the stack.
  const int results = s.resultCount;
  s.resultCount = 0;
  return results;
}
