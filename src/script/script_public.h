#pragma once
// The script runtime's face: memory tree, interned strings, values, variables and objects,
// entity objects, operators and arrays.
#include <atomic>

#include "universal/universal_public.h"

enum scr_instance_t : int {
  SCRIPTINSTANCE_SERVER = 0,
  SCRIPTINSTANCE_CLIENT = 1,
  SCRIPT_INSTANCE_MAX = 2,
};

// An interned string is named by the index of the first node of its memory-tree block.
typedef uint16_t scr_string_t;

enum scr_value_type_t : uint32_t {
  SCR_TYPE_UNDEFINED = 0,
  SCR_TYPE_OBJECT = 1,
  SCR_TYPE_STRING = 2,
  SCR_TYPE_ISTRING = 3,
  SCR_TYPE_VECTOR = 4,
  SCR_TYPE_FLOAT = 5,
  SCR_TYPE_INT = 6,
  SCR_TYPE_CODEPOS = 7,
  SCR_TYPE_PRECODEPOS = 8,
  SCR_TYPE_FUNCTION = 9,
  SCR_TYPE_STACK = 10,
  SCR_TYPE_ANIMATION = 11,
  SCR_TYPE_DEVELOPER_CODEPOS = 12,
  // Object types: never the type of a value.
  SCR_TYPE_THREAD = 13,
  SCR_TYPE_NOTIFY_THREAD = 14,
  SCR_TYPE_TIME_THREAD = 15,
  SCR_TYPE_CHILD_FRAME = 16,
  SCR_TYPE_STRUCT = 17,
  SCR_TYPE_REMOVED_ENTITY = 18,
  SCR_TYPE_ENTITY = 19,
  SCR_TYPE_ARRAY = 20,
  SCR_TYPE_REMOVED_THREAD = 21,
  SCR_TYPE_COUNT = 22,
};

// 8 bytes as the original layout: a 32-bit payload and a 32-bit type. Payloads that were
// addresses on 32-bit machines are 32-bit references of ours: a vector is a vector reference
// (see Scr_VectorFloats), code positions are offsets into the instance's program buffer.
union scr_payload_t {
  int32_t intValue;
  float floatValue;
  uint32_t stringValue;   // scr_string_t
  uint32_t vectorValue;   // vector reference
  uint32_t pointerValue;  // object id
  uint32_t codePosValue;  // program-buffer offset
  uint32_t uintValue;
};

struct scr_value_t {
  scr_payload_t u;
  uint32_t type;  // scr_value_type_t
};
static_assert(sizeof(scr_value_t) == 8, "script values stay 8 bytes");

struct scr_entref_t {
  uint16_t entnum;
  uint16_t classnum;
  uint16_t client;
};

// Built-in handlers: a function takes no arguments, a method the entity it is called on; both
// read their parameters with the getters and push at most one result.
typedef void (*scr_function_t)();
typedef void (*scr_method_t)(scr_entref_t entref);
constexpr int SCR_MAX_BUILTINS = 1024;

enum scr_class_num_t : int {
  CLASS_NUM_ENTITY = 0,
  CLASS_NUM_HUDELEM = 1,
  CLASS_NUM_PATHNODE = 2,
  CLASS_NUM_VEHICLENODE = 3,
  CLASS_NUM_COUNT = 4,
};

// Error raised by Scr_ThrowError while a script runs on the calling thread: it stands for the
// long jump to the interpreter's recovery point, and only that recovery point catches it.
struct scr_error_exception_t {
  scr_instance_t inst;
};

// ---------------------------------------------------------------- memory tree
constexpr int MT_NODE_COUNT = 65536;
constexpr int MT_NODE_SIZE = 12;
constexpr int MT_MAX_ALLOC = 65535;

void MT_Reset(scr_instance_t inst);
int MT_GetSize(int numBytes, scr_instance_t inst);
uint16_t MT_AllocIndex(scr_instance_t inst, int numBytes);
void MT_FreeIndex(int numBytes, scr_instance_t inst, unsigned int nodeNum);
// The same with the arguments in the order the engine core passes them.
void MT_FreeIndex(scr_instance_t inst, unsigned int nodeNum, int numBytes);
void MT_FreePointer(void *p, int numBytes, scr_instance_t inst);
// Address of the block that starts at the node (the 12-byte node array of the instance).
void *MT_NodeAddress(scr_instance_t inst, unsigned int nodeNum);
void MT_PrintFreeBlocks(scr_instance_t inst);

// ---------------------------------------------------------------- interned strings
enum scr_string_user_bits_t : unsigned int {
  SCR_STRING_USER_MAP = 1,
  SCR_STRING_USER_COMPILER = 2,
  SCR_STRING_USER_ASSETS = 4,
  SCR_STRING_USER_ASSETS_REREGISTER = 8,
};

void Scr_InitStrings(scr_instance_t inst);
bool Scr_StringsInitialised(scr_instance_t inst);
// Start-up's call: the string pools (memory tree and string table) of one instance.
void Scr_InitStringPools(scr_instance_t inst);
// Set once an instance's string pools are ready; cleared at quit.
extern std::atomic<bool> scrStringPoolsReady[SCRIPT_INSTANCE_MAX];
// Frees a string whose count the caller's own atomic decrement took to 0 (under the string lock
// or not); a string interned again meanwhile, or already freed, is left alone.
void Scr_FreeStringNode(scr_instance_t inst, scr_string_t id, void *node, unsigned int len);

scr_string_t Scr_FindStringOfSize(scr_instance_t inst, const char *str, unsigned int len);
scr_string_t Scr_FindString(const char *str, scr_instance_t inst);
scr_string_t Scr_FindLowercaseString(const char *str, scr_instance_t inst);

scr_string_t Scr_InternStringOfSize(scr_instance_t inst, const char *str, unsigned int user, unsigned int len);
scr_string_t Scr_InternString(const char *str, scr_instance_t inst, unsigned int user);
scr_string_t Scr_InternLowercaseStringOfSize(scr_instance_t inst, const char *str, unsigned int user, unsigned int len);
scr_string_t Scr_InternLowercaseString(const char *str);
scr_string_t Scr_InternMapString(const char *str, scr_instance_t inst);
scr_string_t Scr_IntToStringId(int value, scr_instance_t inst);
scr_string_t Scr_FloatToStringId(float value, scr_instance_t inst);
scr_string_t Scr_VectorToStringId(const float *vec, scr_instance_t inst);
scr_string_t Scr_InternCanonicalFileName(scr_instance_t inst, const char *filename);
scr_string_t Scr_LowercaseStringId(scr_instance_t inst, scr_string_t id, unsigned int user);

void Scr_AddRefToString(scr_string_t id, scr_instance_t inst);
void Scr_RemoveRefToString(scr_string_t id, scr_instance_t inst);
void Scr_SetStringSlot(scr_instance_t inst, scr_string_t id, uint16_t *slot);
void Scr_SetStringSlotFromText(const char *text, uint16_t *slot);
void Scr_TransferStringRefToUser(scr_string_t id, unsigned int user, scr_instance_t inst);
void Scr_AddAssetStringRef(scr_string_t id);
void Scr_ReleaseUserStrings(scr_instance_t inst, unsigned int user);
void Scr_ShiftAssetStringRefs();
inline void Scr_MoveAssetStringsToBit8() { Scr_ShiftAssetStringRefs(); }

const char *Scr_StringIdToText(scr_string_t id, scr_instance_t inst);
// Replaces the interned text held in a slot (server script strings).
void Com_SetInternedString(const char **slot, const char *text);
unsigned int Scr_StringLength(scr_string_t id, scr_instance_t inst) noexcept;
// The string's reference count and user bits (for reports and tests).
unsigned int Scr_StringRefCount(scr_string_t id, scr_instance_t inst);
unsigned int Scr_StringUserBits(scr_string_t id, scr_instance_t inst);

// Canonical file name into a buffer of at least 1,028 bytes.
void Scr_CanonicalFileName(const char *filename, char *out);
// Bucket of a text of the given length (terminator included).
unsigned int Scr_HashString(const char *str, unsigned int len);

// ---------------------------------------------------------------- values, variables, objects
constexpr unsigned int SCR_OBJECT_ID_MAX = 32765;
constexpr unsigned int SCR_CHILD_ID_MAX = 262141;
constexpr unsigned int SCR_OBJECT_KEY_BASE = 65536;
constexpr unsigned int SCR_NAME_NOTIFY_LIST = 98302;
constexpr unsigned int SCR_NAME_SAVED_STACK = 98303;
constexpr int SCR_ARRAY_INDEX_MIN = -8290306;
constexpr int SCR_ARRAY_INDEX_MAX = 8388607;
constexpr unsigned int SCR_CLIENT_ENTITY_KEY_STRIDE = 1536;

const char *Scr_TypeName(unsigned int type);
inline unsigned int Scr_IntegerKeyName(int key) { return (unsigned int)(key + 8388608) & 0xffffff; }

// All variable state of an instance: both free lists, class records, canonical names, instance state.
void Scr_InitVariables(scr_instance_t inst);
// Links slots first + 1 .. end - 1 into the free list headed by slot first.
void Scr_InitVariableFreeList(scr_instance_t inst, unsigned int first, unsigned int end);

unsigned int Scr_FindChildVariable(scr_instance_t inst, unsigned int name, unsigned int bucket);
unsigned int Scr_FindVariable(scr_instance_t inst, unsigned int parentId, unsigned int name);
unsigned int Scr_FindVariableId(scr_instance_t inst, unsigned int parentId, unsigned int name);
unsigned int Scr_FindArrayIndex(scr_instance_t inst, unsigned int parentId, int index);
unsigned int Scr_NewChildVariable(scr_instance_t inst, unsigned int parentId, unsigned int name, unsigned int bucket);
unsigned int Scr_NewChildVariableFirst(scr_instance_t inst, unsigned int parentId, unsigned int name,
                                       unsigned int bucket);
unsigned int Scr_GetVariable(scr_instance_t inst, unsigned int parentId, unsigned int name);
unsigned int Scr_GetVariableId(scr_instance_t inst, unsigned int parentId, unsigned int name);
unsigned int Scr_NewVariable(scr_instance_t inst, unsigned int parentId, unsigned int name);
unsigned int Scr_GetArrayIndexId(scr_instance_t inst, int index, unsigned int parentId);
unsigned int Scr_GetObjectKeyVariable(scr_instance_t inst, unsigned int keyObject, unsigned int parentId);
unsigned int Scr_NewObjectKeyVariable(scr_instance_t inst, unsigned int keyObject, unsigned int parentId);
void Scr_RemoveVariable(scr_instance_t inst, unsigned int name, unsigned int parentId);
void Scr_SafeRemoveVariable(scr_instance_t inst, unsigned int name, unsigned int parentId);
void Scr_RemoveChildById(scr_instance_t inst, unsigned int id, unsigned int parentId);
void Scr_RemoveLastChild(scr_instance_t inst, unsigned int parentId);
void Scr_RemoveAllChildren(scr_instance_t inst, unsigned int parentId);

// Contents index of a child id, and the child's name and value type.
unsigned int Scr_VariableIndex(scr_instance_t inst, unsigned int id) noexcept;
unsigned int Scr_VariableName(scr_instance_t inst, unsigned int index);
unsigned int Scr_VariableType(scr_instance_t inst, unsigned int index);
unsigned int Scr_FirstChild(unsigned int parentId, scr_instance_t inst);
unsigned int Scr_LastChild(unsigned int parentId, scr_instance_t inst);
unsigned int Scr_NextSibling(scr_instance_t inst, unsigned int id);
unsigned int Scr_PrevSibling(scr_instance_t inst, unsigned int id);

scr_value_t Scr_GetVariableValue(scr_instance_t inst, unsigned int index);
void Scr_SetVariableValue(scr_instance_t inst, scr_value_t value, unsigned int index);
scr_value_t Scr_EvalVariable(scr_instance_t inst, unsigned int id);
unsigned int Scr_GetFieldObject(scr_instance_t inst, unsigned int index);
unsigned int Scr_GetFieldVariableId(scr_instance_t inst, unsigned int name, unsigned int objectId);
scr_value_t Scr_GetObjectFieldValue(scr_instance_t inst, unsigned int objectId, unsigned int name);
void Scr_ClearObjectField(scr_instance_t inst, unsigned int objectId, unsigned int name);

unsigned int Scr_AllocChildVariable(scr_instance_t inst);
void Scr_FreeStandaloneVariable(scr_instance_t inst, unsigned int id);

unsigned int Scr_AllocObject(scr_instance_t inst);
unsigned int Scr_AllocStruct(scr_instance_t inst);
unsigned int Scr_AllocArray(scr_instance_t inst);
unsigned int Scr_AllocEntityObject(unsigned int classnum, scr_instance_t inst, int entnum, int localClient);
void Scr_AddRefToObject(scr_instance_t inst, unsigned int id);
// Raises no script error, as a value's release does not (see Scr_RemoveRefToValue).
void Scr_RemoveRefToObject(scr_instance_t inst, unsigned int id) noexcept;
// The object's extra reference count (references minus one).
unsigned int Scr_ObjectRefCount(scr_instance_t inst, unsigned int id);
unsigned int Scr_ObjectInfo(scr_instance_t inst, unsigned int id);
unsigned int Scr_ObjectName(scr_instance_t inst, unsigned int id);
bool Scr_IsObjectInUse(scr_instance_t inst, unsigned int id) noexcept;
void Scr_ClearObject(scr_instance_t inst, unsigned int id);
unsigned int Scr_GetObjectTypeById(scr_instance_t inst, unsigned int id) noexcept;
unsigned int Scr_GetArraySize(scr_instance_t inst, unsigned int id);

unsigned int Scr_GetCallerFrame(scr_instance_t inst, unsigned int id);
unsigned int Scr_GetThreadRootFrame(scr_instance_t inst, unsigned int id);
void Scr_ResetFrameSelf(scr_instance_t inst, unsigned int id);
void Scr_EndFrameObject(scr_instance_t inst, unsigned int id);
void Scr_FreeStructsAndRemovedEntities(scr_instance_t inst);

void Scr_AddRefToValue(scr_instance_t inst, unsigned int type, scr_payload_t u);
// A release raises no script error: the last reference frees the value and its children, and a
// free meets no limit. Declared so, the interpreter's calls of it need no path to its recovery.
void Scr_RemoveRefToValue(scr_instance_t inst, unsigned int type, scr_payload_t u) noexcept;

// Vectors: a 16-byte block (header, three floats). The 32-bit vector reference is the block's
// memory-tree node, or, with the top bit set, an entry of the instance's constant vector table.
uint32_t Scr_AllocVector(scr_instance_t inst);
uint32_t Scr_AllocVectorFrom(scr_instance_t inst, const float *v);
uint32_t Scr_AllocConstVector(scr_instance_t inst, const float *v);
void Scr_FreeConstVectors(scr_instance_t inst);
float *Scr_VectorFloats(scr_instance_t inst, uint32_t vec);
void Scr_AddRefToVector(scr_instance_t inst, uint32_t vec);
void Scr_RemoveRefToVector(scr_instance_t inst, uint32_t vec);
unsigned int Scr_VectorRefCount(scr_instance_t inst, uint32_t vec);

// ---------------------------------------------------------------- entity objects and classes
// Native field handlers of a class (the game's side). The reader stores the value it produces,
// with one reference, and says whether it produced one; the writer says whether it handled the
// field (the runtime releases the value afterwards).
typedef bool (*scr_native_field_reader_t)(scr_instance_t inst, int classnum, int entnum, int fieldIndex,
                                          int localClient, scr_value_t *out);
typedef bool (*scr_native_field_writer_t)(scr_instance_t inst, int classnum, int entnum, int fieldIndex,
                                          int localClient, const scr_value_t *value);
void Scr_SetNativeFieldHandlers(scr_instance_t inst, int classnum, scr_native_field_reader_t reader,
                                scr_native_field_writer_t writer);

void Scr_InitClassArrays(scr_instance_t inst, int classnum);
void Scr_ResetClassArrays(scr_instance_t inst);
unsigned int Scr_GetClassEntityArray(scr_instance_t inst, int classnum);
unsigned int Scr_GetClassFieldMap(scr_instance_t inst, int classnum);
const char *Scr_GetClassName(int classnum);
void Scr_AddClassField(int classnum, scr_instance_t inst, const char *name, unsigned int fieldIndex);
int Scr_FindClassFieldIndex(const char *name, scr_instance_t inst, int classnum);
unsigned int Scr_GetEntityObjectId(int entnum, scr_instance_t inst, int classnum, int localClient);
unsigned int Scr_FindEntityObjectId(int classnum, scr_instance_t inst, int key);
void Scr_FreeEntityNum(int classnum, scr_instance_t inst, int key);
void Scr_FreeRemovedEntities(scr_instance_t inst);
scr_value_t Scr_GetEntityNativeField(scr_instance_t inst, unsigned int objectId, unsigned int name);
void Scr_SetEntityFieldValue(scr_instance_t inst, unsigned int objectId, unsigned int name, scr_value_t *value);
void Scr_CopyObjectFields(unsigned int sourceId, unsigned int destId);
scr_entref_t Scr_GetEntityIdRef(scr_instance_t inst, unsigned int objectId);
scr_value_t Scr_CallNativeFieldReader(scr_instance_t inst, int classnum, int entnum, int fieldIndex, int localClient);
bool Scr_CallNativeFieldWriter(scr_instance_t inst, scr_value_t *value, unsigned int objectId, int fieldIndex);

// ---------------------------------------------------------------- operators and casts
void Scr_OpBitOr(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpBitXor(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpBitAnd(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpNotEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpLess(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpGreater(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpLessEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpGreaterEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpShiftLeft(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpShiftRight(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpAdd(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpSubtract(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpMultiply(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpDivide(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_OpModulo(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
void Scr_ApplyOperator(scr_instance_t inst, scr_value_t *left, int opcode, scr_value_t *right);
void Scr_OpSize(scr_instance_t inst, scr_value_t *value);
void Scr_OpComplement(scr_instance_t inst, scr_value_t *value);
void Scr_ToBool(scr_instance_t inst, scr_value_t *value);
bool Scr_ToString(scr_instance_t inst, scr_value_t *value);
void Scr_ToDebugString(scr_instance_t inst, scr_value_t *value);
// Three consecutive records, the lowest first: values[2] is x, values[1] y, values[0] z.
void Scr_MakeVectorValue(scr_instance_t inst, scr_value_t *values);
void Scr_TypePairError(scr_instance_t inst, scr_value_t *left, scr_value_t *right);
// Display name of an animation value, supplied by the animation trees.
typedef const char *(*scr_anim_name_fn_t)(scr_instance_t inst, uint32_t anim);
void Scr_SetAnimNameHandler(scr_anim_name_fn_t fn);

// ---------------------------------------------------------------- arrays
unsigned int Scr_FindArrayElement(scr_value_t *index, unsigned int arrayId, scr_instance_t inst);
void Scr_EvalElement(scr_instance_t inst, scr_value_t *index, scr_value_t *container);
unsigned int Scr_GetArrayForWrite(scr_instance_t inst, unsigned int id);
void Scr_ClearElement(scr_instance_t inst, scr_value_t *index, unsigned int id);
unsigned int Scr_GetStructInVariable(scr_instance_t inst, unsigned int id);
unsigned int Scr_GetArrayInVariable(scr_instance_t inst, unsigned int id);
void Scr_SetNewArray(scr_instance_t inst, unsigned int id);
unsigned int Scr_StoreFieldObject(scr_value_t *value, scr_instance_t inst, unsigned int id);
void Scr_CopyArray(scr_instance_t inst, unsigned int sourceId, unsigned int destId);
void Scr_PushArrayKeys(scr_instance_t inst, unsigned int arrayId);

// ---------------------------------------------------------------- errors and instance state
// Written by the engine from the developer, developer_script and logfile dvars.
struct scr_debug_switches_t {
  uint8_t developer;
  uint8_t developerScript;
  uint8_t debugInfo;  // developer or logfile on
};
extern scr_debug_switches_t scrDebugSwitches[SCRIPT_INSTANCE_MAX];
void Scr_InitInstance(scr_instance_t inst);
void Scr_ShutdownMemory(scr_instance_t inst);
void Scr_Error(const char *message, scr_instance_t inst, bool terminal);
// The error from a printf format, cut to the error's room: a script's long string in a message
// formatted through va() would end the map for everyone.
void Scr_ErrorF(scr_instance_t inst, bool terminal, const char *fmt, ...) VK_PRINTF(3, 4);
void Scr_ThrowError(scr_instance_t inst);
const char *Scr_GetPendingError(scr_instance_t inst);
void Scr_ClearPendingError(scr_instance_t inst);
void Scr_SetErrorPos(scr_instance_t inst, int pos);
int Scr_GetErrorPos(scr_instance_t inst);
bool Scr_IsTerminalError(scr_instance_t inst);
void Scr_DumpScriptThreads(scr_instance_t inst);

unsigned int Scr_CanonicalNameOfString(scr_instance_t inst, scr_string_t id);
unsigned int Scr_CanonicalNameOfText(const char *text, scr_instance_t inst);
void Scr_ClearCanonicalNames(scr_instance_t inst);

// Value stack used by the result pushers.
void Scr_PushInt(scr_instance_t inst, int value);
void Scr_PushStringId(scr_instance_t inst, scr_string_t id);
// Notetrack notifies of the animation trees: an entity event with the pushed arguments, and the
// due threads run between two notifies.
void Scr_NotifyEntityNum(scr_instance_t inst, int entnum, int classnum, scr_string_t event, int argCount);
void Scr_RunDueThreadsProfiled(scr_instance_t inst);
// Clears the script profile counter (each game frame).
void Scr_ClearThreadProfileMs(scr_instance_t inst);
// The milliseconds the instance's threads ran since that counter was last cleared.
int Scr_GetThreadProfileMs(scr_instance_t inst);
// The game frame's script step: the due threads, the objects of removed entities, the time tick.
void Scr_RunFrameThreads(scr_instance_t inst);
bool Scr_IsSystemActive();
void Scr_PushNewArray(scr_instance_t inst);
void Scr_AppendTopToArray(scr_instance_t inst);
void Scr_PopValue(scr_instance_t inst);
scr_value_t *Scr_StackTop(scr_instance_t inst);
int Scr_StackDepth(scr_instance_t inst);

// ---------------------------------------------------------------- byte code
// Opcode numbers are the contract between the compiler and the interpreter: never reorder.
enum scr_opcode_t : uint8_t {
  OP_End = 0,
  OP_Return,
  OP_PushUndefined,
  OP_PushZero,
  OP_PushByte,
  OP_PushNegByte,
  OP_PushUShort,
  OP_PushNegUShort,
  OP_PushInt,
  OP_PushFloat,
  OP_PushString,
  OP_PushIString,
  OP_PushVector,
  OP_SelectLevel,
  OP_SelectAnim,
  OP_PushSelf,
  OP_PushLevel,
  OP_PushGame,
  OP_PushAnim,
  OP_PushAnimation,
  OP_RefGame,
  OP_PushFunction,
  OP_NewLocal,
  OP_DropLocals,
  OP_PushLocal0,
  OP_PushLocal1,
  OP_PushLocal2,
  OP_PushLocal3,
  OP_PushLocal4,
  OP_PushLocal5,
  OP_PushLocal,
  OP_PushLocalElement,
  OP_PushElement,
  OP_RefLocalElement0,
  OP_RefLocalElement,
  OP_RefElement,
  OP_ClearElement,
  OP_PushNewArray,
  OP_SelectSelfChecked,
  OP_PushLevelField,
  OP_PushAnimField,
  OP_PushSelfField,
  OP_PushField,
  OP_RefLevelField,
  OP_RefAnimField,
  OP_RefSelfField,
  OP_RefField,
  OP_ClearField,
  OP_NewParamLocal,
  OP_BindParam0,
  OP_BindParam,
  OP_BindWaittillParam,
  OP_DropArgs,
  OP_CheckNoExtraArgs,
  OP_RefLocal0,
  OP_RefLocal,
  OP_StoreLevelField,
  OP_StoreRef,
  OP_StoreAnimField,
  OP_StoreSelfField,
  OP_StoreLocal0,
  OP_StoreLocal,
  OP_CallBuiltin0,
  OP_CallBuiltin1,
  OP_CallBuiltin2,
  OP_CallBuiltin3,
  OP_CallBuiltin4,
  OP_CallBuiltin5,
  OP_CallBuiltin,
  OP_CallMethod0,
  OP_CallMethod1,
  OP_CallMethod2,
  OP_CallMethod3,
  OP_CallMethod4,
  OP_CallMethod5,
  OP_CallMethod,
  OP_Wait,
  OP_WaittillFrameEnd,
  OP_PushCallMark,
  OP_CallNoArgs,
  OP_Call,
  OP_CallPointer,
  OP_CallOn,
  OP_CallOnPointer,
  OP_Thread,
  OP_ThreadPointer,
  OP_ThreadOn,
  OP_ThreadOnPointer,
  OP_Pop,
  OP_SelectFieldObject,
  OP_SelectLocalObject,
  OP_ToBool,
  OP_Not,
  OP_Complement,
  OP_JumpIfFalse,
  OP_JumpIfTrue,
  OP_JumpIfFalseKeep,
  OP_JumpIfTrueKeep,
  OP_Jump,
  OP_LoopBack,
  OP_Increment,
  OP_Decrement,
  OP_BitOr,
  OP_BitXor,
  OP_BitAnd,
  OP_Equal,
  OP_NotEqual,
  OP_Less,
  OP_Greater,
  OP_LessEqual,
  OP_GreaterEqual,
  OP_ShiftLeft,
  OP_ShiftRight,
  OP_Add,
  OP_Subtract,
  OP_Multiply,
  OP_Divide,
  OP_Modulo,
  OP_Size,
  OP_WaittillMatch,
  OP_Waittill,
  OP_Notify,
  OP_Endon,
  OP_PushArgsMark,
  OP_Switch,
  OP_SwitchTable,
  OP_MakeVector,
  OP_Nop,
  OP_Abort,
  OP_PushEntityObject,
  OP_PushObject,
  OP_PushNamedLocal,
  OP_RefNamedLocal,
  OP_ProfileBegin,
  OP_ProfileEnd,
  OP_COUNT
};
static_assert(OP_COUNT == 135, "135 opcodes");

// The instance's program buffer. Code positions inside byte code are 4-byte offsets from its
// base; function handles are the same offsets.
void Scr_SetProgram(scr_instance_t inst, const uint8_t *code, uint32_t size);
// Rewrites a 4-byte word of the linked program in place (the animation references patched once
// the trees are built, after the files were linked).
void Scr_PatchProgramWord(scr_instance_t inst, uint32_t offset, uint32_t value);
const uint8_t *Scr_ProgramBase(scr_instance_t inst);
uint32_t Scr_ProgramSize(scr_instance_t inst);
// The built-in table that call opcodes index; the compiler adds handlers in order of first use.
void Scr_ClearBuiltins(scr_instance_t inst);
int Scr_AddBuiltinFunction(scr_instance_t inst, scr_function_t fn);
int Scr_AddBuiltinMethod(scr_instance_t inst, scr_method_t fn);

// ---------------------------------------------------------------- loading scripts
// A load pass: open it, load script files by name (no extension, "/" or "\\"), look up function
// handles (code offsets, 0 when missing), close it; the scripts stay until freed.
void Scr_BeginLoadScripts(scr_instance_t inst);
unsigned int Scr_LoadScript(const char *filename, scr_instance_t inst);
int Scr_GetFunctionHandle(const char *filename, scr_instance_t inst, const char *name);
void Scr_EndLoadScripts(scr_instance_t inst);
void Scr_FreeScripts(scr_instance_t inst);
// Whether the scripts of the last load came from files outside the pure archives (a mod folder's
// loose files while fast files are in use); a load pass starts clear.
bool Scr_ImpureScriptsLoaded(scr_instance_t inst);
void Scr_SetImpureScriptsLoaded(scr_instance_t inst, bool impure);
// True when the text has only 0-9, A-Z, a-z and "_" (an empty text too).
bool Scr_IsIdentifier(const char *text);
// Animation trees of scripts. A load pass opens the registry (list 1 while the server runs, else
// list 0); after the scripts are loaded the trees are built from "animtrees/<name>.atr" and every
// placeholder is patched with (tree index << 16) | entry index; then the registry closes.
struct xanim_list_t;
typedef void *(*xanim_alloc_t)(int size);
// The flags of an animation-tree entry, kept in the animation list built from it.
constexpr uint16_t XANIM_FLAG_LOOPSYNC = 0x1;
constexpr uint16_t XANIM_FLAG_NONLOOPSYNC = 0x2;
constexpr uint16_t XANIM_FLAG_SYNCROOT = 0x4;
constexpr uint16_t XANIM_FLAG_COMPLETE = 0x8;
constexpr uint16_t XANIM_FLAG_ADDITIVE = 0x10;
constexpr uint16_t XANIM_FLAG_FORCELOAD = 0x20;
void Scr_BeginLoadAnimTrees(int list, scr_instance_t inst);
void Scr_EndLoadAnimTrees(scr_instance_t inst);
bool Scr_AnimTreesOpen(scr_instance_t inst);
// Builds the trees of the list of an instance's registry in order; checksum: accumulate the
// layouts while the server runs a game.
void Scr_BuildAnimTrees(scr_instance_t inst, int list, xanim_alloc_t alloc, bool checksum);
// The server instance's trees.
void Scr_PrecacheAnimTrees(int list, xanim_alloc_t alloc, bool checksum);
// A placeholder outside the code for the animation of the tree "multiplayer" of the list.
void Scr_AddMultiplayerAnimReference(uint32_t *placeholder, const char *name, int list);
xanim_list_t *Scr_FindAnimTreeList(const char *name);
// The built list of a tree index (as script animation values carry it), null when not built.
xanim_list_t *Scr_GetAnimTreeList(scr_instance_t inst, int list, int treeIndex);
// The trees built for a list: tree indices run 1 .. count (an index may be unbuilt: no name); each
// entry's name, the root's being "root"; null outside.
int Scr_GetAnimTreeCount(scr_instance_t inst, int list);
const char *Scr_GetAnimTreeName(scr_instance_t inst, int list, int treeIndex);
const char *Scr_GetAnimTreeEntryName(scr_instance_t inst, int list, int treeIndex, int entry);
uint32_t Scr_GetAnimTreeChecksum(scr_instance_t inst);
void Scr_ResetAnimTreeChecksum(scr_instance_t inst);
// What the runtime calls above it: the server instance's built-ins, whether a game runs, and the
// animated models that animation trees are built into. The host fills the table with constant
// entries (host/host_tables.cpp), so it works with or without start-up.
struct XAnimRecord;
struct scr_hooks_t {
  scr_function_t (*serverFunctionLookup)(const char **name, int *developerOnly);  // GScr_FindFunction
  scr_method_t (*serverMethodLookup)(const char **name, int *developerOnly);      // GScr_FindMethod
  bool (*serverGameRunning)();                                                    // serverState == 2
  bool (*animCheckEnabled)();                                                     // animCheckSwitch
  xanim_list_t *(*createAnims)(const char *name, int size, xanim_alloc_t alloc);
  void (*createAnim)(xanim_list_t *list, int index, const char *name);
  void (*blendAnims)(xanim_list_t *list, int index, const char *name, int firstChild, int count, uint16_t flags);
  void (*setupSyncNodes)(xanim_list_t *list, int index);
  XAnimRecord *(*findAnimData)(const char *name, xanim_alloc_t alloc);
  // The client instance's built-ins (the client game's tables).
  scr_function_t (*clientFunctionLookup)(const char **name, int *developerOnly);
  scr_method_t (*clientMethodLookup)(const char **name, int *developerOnly);
};
extern scr_hooks_t scr_hooks;
// Field lists of map-entity keys: built inside a load pass from the key files of a folder.
void Scr_LoadFieldFile(scr_instance_t inst, const char *folder, const char *extension);
void Scr_LoadFieldFolder(scr_instance_t inst, const char *folder, const char *extension);
void Scr_AddFields(scr_instance_t inst, const char *fileName);
// The canonical number of a declared key (ASCII case ignored) and its type, or 0.
unsigned int Scr_FindField(scr_instance_t inst, const char *key, int *type);

// ---------------------------------------------------------------- interpreter and threads
uint32_t Scr_ExecuteCode(scr_instance_t inst);
void Scr_AllocRootObjects(scr_instance_t inst);
void Scr_AllocGameVariable(scr_instance_t inst);
uint32_t Scr_StartThread(scr_instance_t inst, uint32_t threadId, uint32_t codeOffset, int argCount);
uint16_t Scr_ExecThread(scr_instance_t inst, uint32_t handle, int argCount);
uint16_t Scr_ExecEntThread(scr_instance_t inst, int entnum, uint32_t handle, int argCount, int localClient);
void Scr_ExecThreadForResult(scr_instance_t inst, uint32_t handle);
void Scr_FreeThread(scr_instance_t inst, uint16_t threadId);
void Scr_FreeAllThreads(scr_instance_t inst, bool freeGame);
void Scr_ResetLoopTimer(scr_instance_t inst);
int Scr_FrameCount(scr_instance_t inst);
// Map start (server instance) as the game sets and clears it.
void Scr_SetMapStart(scr_instance_t inst, bool mapStart);

// ---------------------------------------------------------------- built-in parameters and results
int Scr_GetNumParam(scr_instance_t inst);
int Scr_GetInt(scr_instance_t inst, unsigned int index);
float Scr_GetFloat(scr_instance_t inst, unsigned int index);
void Scr_GetVector(scr_instance_t inst, unsigned int index, float *out);
scr_string_t Scr_GetStringId(scr_instance_t inst, unsigned int index);
const char *Scr_GetString(scr_instance_t inst, unsigned int index);
scr_string_t Scr_GetLowercaseStringId(scr_instance_t inst, unsigned int index);
scr_string_t Scr_GetOptionalStringId(scr_instance_t inst, unsigned int index);
const char *Scr_GetDebugString(scr_instance_t inst, unsigned int index);
scr_string_t Scr_GetLocalizedStringId(scr_instance_t inst, unsigned int index);
uint32_t Scr_GetAnim(scr_instance_t inst, unsigned int index);
uint32_t Scr_GetFunction(scr_instance_t inst, unsigned int index);
scr_entref_t Scr_GetEntityRef(scr_instance_t inst, unsigned int index);
unsigned int Scr_GetObject(scr_instance_t inst, unsigned int index);
unsigned int Scr_GetType(scr_instance_t inst, unsigned int index);
const char *Scr_GetTypeName(scr_instance_t inst, unsigned int index);
unsigned int Scr_GetObjectType(scr_instance_t inst, unsigned int index);
void Scr_ReleaseParams(scr_instance_t inst);
void Scr_PushFloat(scr_instance_t inst, float value);
void Scr_PushVector(scr_instance_t inst, const float *value);
void Scr_PushString(scr_instance_t inst, const char *text);
void Scr_PushIString(scr_instance_t inst, const char *text);
void Scr_PushAnim(scr_instance_t inst, uint32_t anim);
void Scr_PushUndefined(scr_instance_t inst);
void Scr_PushObject(scr_instance_t inst, unsigned int id);
void Scr_SetTopInArrayByString(scr_instance_t inst, scr_string_t id);
void Scr_SetObjectField(unsigned int objectId, unsigned int name, scr_instance_t inst);
// Calls a built-in function (or, without one, the method on self) as a call opcode does, with the
// last paramCount pushed values as its parameters (parameter 0 pushed last). A script error it
// raises ends the call; its text goes into error ("" when none) and is cleared. The result, when
// the built-in gave one, is left on top of the stack for the caller to pop; the number of results
// is returned.
int Scr_CallBuiltin(scr_instance_t inst, scr_function_t function, scr_method_t method, scr_entref_t self,
                    int paramCount, char *error, int errorSize);

// ---------------------------------------------------------------- runtime errors
void Scr_ParamError(unsigned int index, const char *message, scr_instance_t inst);
void Scr_ObjectError(const char *message);
void Scr_ParamErrorF(unsigned int index, scr_instance_t inst, const char *fmt, ...) VK_PRINTF(3, 4);
void Scr_ObjectErrorF(const char *fmt, ...) VK_PRINTF(1, 2);
void Scr_TerminalError(const char *message, scr_instance_t inst);
// The report of a runtime error at a code position (program offset, or the shared removed-frame
// position); raises the engine error when developer is on or the error is terminal.
void Scr_RuntimeErrorReport(scr_instance_t inst, const uint8_t *codePos, int errorPos, const char *message);
void Scr_PrintCodePos(scr_instance_t inst, int channel, int posIndex, const uint8_t *codePos);

// ---------------------------------------------------------------- instance state
void Scr_ResetInstance(scr_instance_t inst);
void Scr_ShutdownInstanceVariables(scr_instance_t inst);
void Scr_ResetGameVariable(scr_instance_t inst, bool freeGame);
bool Scr_PruneGameArray(scr_instance_t inst, unsigned int objectId);
unsigned int Scr_GetScratchStruct(scr_instance_t inst);
unsigned int Scr_ClearFieldObjectHolder(scr_instance_t inst);
unsigned int Scr_GetLevelObject(scr_instance_t inst);
unsigned int Scr_GetGameVariable(scr_instance_t inst);

// The arithmetic built-ins both instances share.
#include "script/scr_math_builtins.h"
