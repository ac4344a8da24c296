// The script interpreter against Lua 5.4 on programs in the shapes game scripts have, measured in
// the same run. The script programs are compiled from source through the loader, as the game
// loads its game types; each Lua twin is written as a Lua programmer would write it. Every result
// is checked against Lua's: a run whose result differs is reported as an error. Script ints wrap at
// 32 bits; Lua's integers have 64, so an int result is compared with Lua's wrapped to 32 bits (only
// "sum_wrap" wraps, on purpose). Float results are compared after rounding Lua's to a float; the
// programs keep their floats exact in both.
//
// BM_Scr_<name> runs with the interpreter's fast paths, BM_ScrGeneral_<name> with every one of them
// off, BM_Lua_<name> the Lua twin, and BM_Floor_<name> only the store work the program prescribes.
// bench/script_vm_ratios.py runs the set and prints the ratios.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <map>
#include <string>

#include "../tests/script/scr_shared.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "sys/sys_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kEntities = 16;
constexpr int kFrames = 50;

const char *const kScript = R"(
fib( n )
{
	if ( n < 2 )
		return n;
	return fib( n - 1 ) + fib( n - 2 );
}

fib27()
{
	return fib( 27 );
}

fiblocal( n )
{
	if ( n < 2 )
		return n;
	a = fiblocal( n - 1 );
	b = fiblocal( n - 2 );
	return a + b;
}

fib_locals()
{
	return fiblocal( 25 );
}

fibparam( n, limit )
{
	if ( n < limit )
		return n;
	return fibparam( n - 1, limit ) + fibparam( n - 2, limit );
}

fib_params()
{
	return fibparam( 25, 2 );
}

mix( a, b, c, d )
{
	t = a * b + c;
	u = t - d;
	if ( u > 100000 )
		u = u - 100000;
	return u;
}

calls()
{
	s = 0;
	for ( i = 0; i < 300000; i++ )
		s = mix( i & 255, 3, s, i & 7 );
	return s;
}

sum_wrap()
{
	s = 0;
	for ( i = 0; i < 1000000; i++ )
		s = s + i * 2;
	return s;
}

addscore( k )
{
	self.score = self.score + k;
	self.hits++;
}

methods()
{
	o = spawnstruct();
	o.score = 0;
	o.hits = 0;
	for ( i = 0; i < 300000; i++ )
		o addscore( i & 15 );
	return o.score + o.hits;
}

entities()
{
	ents = [];
	for ( i = 0; i < 16; i++ )
	{
		e = getbenchent( i );
		e.health = 100;
		e.kills = 0;
		ents[ i ] = e;
	}
	for ( r = 0; r < 10000; r++ )
	{
		for ( i = 0; i < ents.size; i++ )
		{
			e = ents[ i ];
			e.health = e.health - ( i + 1 );
			if ( e.health <= 0 )
			{
				e.health = 100;
				e.kills++;
			}
		}
	}
	total = 0;
	for ( i = 0; i < ents.size; i++ )
		total = total + ents[ i ].kills * 1000 + ents[ i ].health;
	return total;
}

strings()
{
	n = 0;
	for ( i = 0; i < 200000; i++ )
	{
		s = "player_" + ( i & 63 );
		if ( s == "player_7" )
			n = n + 100;
		n = n + s.size;
	}
	return n;
}

string_build()
{
	total = 0;
	for ( r = 0; r < 20000; r++ )
	{
		line = "r" + r;
		for ( j = 0; j < 10; j++ )
			line = line + "," + j;
		total = total + line.size;
	}
	return total;
}

array_fill_read()
{
	sum = 0;
	for ( pass = 0; pass < 4; pass++ )
	{
		a = [];
		for ( i = 0; i < 60000; i++ )
			a[ i ] = i & 1023;
		for ( i = 0; i < 60000; i++ )
			sum = sum + a[ i ];
	}
	return sum;
}

array_nested()
{
	grid = [];
	for ( x = 0; x < 64; x++ )
	{
		row = [];
		for ( y = 0; y < 64; y++ )
			row[ y ] = x * y;
		grid[ x ] = row;
	}
	for ( r = 0; r < 10; r++ )
		for ( x = 0; x < 64; x++ )
			for ( y = 0; y < 64; y++ )
				grid[ x ][ y ] = grid[ x ][ y ] + r;
	total = 0;
	for ( x = 0; x < 64; x++ )
		for ( y = 0; y < 64; y++ )
			total = total + grid[ x ][ y ];
	return total;
}

array_string_keys()
{
	names = [];
	for ( i = 0; i < 32; i++ )
		names[ i ] = "key" + i;
	t = [];
	for ( i = 0; i < 32; i++ )
		t[ names[ i ] ] = 0;
	for ( r = 0; r < 4000; r++ )
	{
		for ( i = 0; i < 32; i++ )
		{
			k = names[ i ];
			t[ k ] = t[ k ] + i + r;
		}
	}
	return t[ "key5" ] + t[ "key31" ] + t.size;
}

sumarray( a )
{
	s = 0;
	for ( i = 0; i < a.size; i++ )
		s = s + a[ i ];
	return s;
}

array_copy_pass()
{
	a = [];
	for ( i = 0; i < 100; i++ )
		a[ i ] = i;
	total = 0;
	for ( r = 0; r < 3000; r++ )
	{
		b = a;
		b[ r % 100 ] = r;
		total = total + sumarray( b ) + a[ r % 100 ];
	}
	return total;
}

state_machine()
{
	state = "idle";
	ticks = 0;
	score = 0;
	for ( i = 0; i < 200000; i++ )
	{
		ev = i % 7;
		if ( state == "idle" )
		{
			if ( ev == 0 )
				state = "moving";
		}
		else if ( state == "moving" )
		{
			if ( ev == 3 )
				state = "firing";
			else if ( ev == 5 )
				state = "idle";
		}
		else if ( state == "firing" )
		{
			score++;
			if ( ev == 6 )
				state = "reloading";
		}
		else
		{
			ticks++;
			if ( ticks > 3 )
			{
				ticks = 0;
				state = "idle";
			}
		}
		switch ( ev )
		{
			case 0:
				score += 2;
				break;
			case 1:
			case 2:
				score += 1;
				break;
			case 4:
				score -= 1;
				break;
			default:
				break;
		}
		switch ( state )
		{
			case "firing":
				score += 3;
				break;
			case "reloading":
				score -= 1;
				break;
		}
	}
	return score * 10 + ticks;
}

vectors()
{
	p = ( 0, 0, 0 );
	v = ( 1, 2, 3 );
	for ( i = 0; i < 100000; i++ )
	{
		p = p + v * 0.5;
		if ( p[ 2 ] > 1000 )
			p = p - ( 500, 1000, 1500 );
	}
	return p[ 0 ] + p[ 1 ] + p[ 2 ];
}

ticker( id )
{
	level endon( "stop" );
	for ( ;; )
	{
		wait 0.05;
		level.total = level.total + ( id & 3 );
	}
}

listener( id )
{
	level endon( "stop" );
	for ( ;; )
	{
		level waittill( "ping", v );
		level.total = level.total + v + ( id & 1 );
	}
}

startthreads()
{
	level.total = 0;
	for ( i = 0; i < 500; i++ )
	{
		thread ticker( i );
		thread listener( i );
	}
}

ping( v )
{
	level notify( "ping", v );
}

stopthreads()
{
	total = level.total;
	level notify( "stop" );
	return total;
}
)";

const char *const kLua = R"(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function fib27() return fib(27) end

function fiblocal(n)
  if n < 2 then return n end
  local a = fiblocal(n - 1)
  local b = fiblocal(n - 2)
  return a + b
end
function fib_locals() return fiblocal(25) end

function fibparam(n, limit)
  if n < limit then return n end
  return fibparam(n - 1, limit) + fibparam(n - 2, limit)
end
function fib_params() return fibparam(25, 2) end

local function mix(a, b, c, d)
  local t = a * b + c
  local u = t - d
  if u > 100000 then u = u - 100000 end
  return u
end
function calls()
  local s = 0
  for i = 0, 299999 do s = mix(i & 255, 3, s, i & 7) end
  return s
end

function sum_wrap()
  local s = 0
  for i = 0, 999999 do s = s + i * 2 end
  return s
end

local function addscore(self, k)
  self.score = self.score + k
  self.hits = self.hits + 1
end
function methods()
  local o = {score = 0, hits = 0}
  for i = 0, 299999 do addscore(o, i & 15) end
  return o.score + o.hits
end

function entities()
  local ents = {}
  for i = 1, 16 do ents[i] = {health = 100, kills = 0} end
  for r = 0, 9999 do
    for i = 1, #ents do
      local e = ents[i]
      e.health = e.health - i
      if e.health <= 0 then
        e.health = 100
        e.kills = e.kills + 1
      end
    end
  end
  local total = 0
  for i = 1, #ents do total = total + ents[i].kills * 1000 + ents[i].health end
  return total
end

function strings()
  local n = 0
  for i = 0, 199999 do
    local s = "player_" .. (i & 63)
    if s == "player_7" then n = n + 100 end
    n = n + #s
  end
  return n
end

function string_build()
  local total = 0
  for r = 0, 19999 do
    local line = "r" .. r
    for j = 0, 9 do line = line .. "," .. j end
    total = total + #line
  end
  return total
end

function array_fill_read()
  local sum = 0
  for pass = 0, 3 do
    local a = {}
    for i = 0, 59999 do a[i] = i & 1023 end
    for i = 0, 59999 do sum = sum + a[i] end
  end
  return sum
end

function array_nested()
  local grid = {}
  for x = 0, 63 do
    local row = {}
    for y = 0, 63 do row[y] = x * y end
    grid[x] = row
  end
  for r = 0, 9 do
    for x = 0, 63 do
      for y = 0, 63 do grid[x][y] = grid[x][y] + r end
    end
  end
  local total = 0
  for x = 0, 63 do
    for y = 0, 63 do total = total + grid[x][y] end
  end
  return total
end

function array_string_keys()
  local names = {}
  for i = 0, 31 do names[i] = "key" .. i end
  local t, count = {}, 0
  for i = 0, 31 do t[names[i]] = 0; count = count + 1 end
  for r = 0, 3999 do
    for i = 0, 31 do
      local k = names[i]
      t[k] = t[k] + i + r
    end
  end
  return t["key5"] + t["key31"] + count
end

-- Script arrays are values: an assigned array that is changed is a copy.
local function sumarray(a)
  local s = 0
  for i = 1, #a do s = s + a[i] end
  return s
end
function array_copy_pass()
  local a = {}
  for i = 1, 100 do a[i] = i - 1 end
  local total = 0
  for r = 0, 2999 do
    local b = table.move(a, 1, #a, 1, {})
    b[r % 100 + 1] = r
    total = total + sumarray(b) + a[r % 100 + 1]
  end
  return total
end

function state_machine()
  local state, ticks, score = "idle", 0, 0
  for i = 0, 199999 do
    local ev = i % 7
    if state == "idle" then
      if ev == 0 then state = "moving" end
    elseif state == "moving" then
      if ev == 3 then state = "firing" elseif ev == 5 then state = "idle" end
    elseif state == "firing" then
      score = score + 1
      if ev == 6 then state = "reloading" end
    else
      ticks = ticks + 1
      if ticks > 3 then ticks = 0; state = "idle" end
    end
    if ev == 0 then score = score + 2
    elseif ev == 1 or ev == 2 then score = score + 1
    elseif ev == 4 then score = score - 1 end
    if state == "firing" then score = score + 3
    elseif state == "reloading" then score = score - 1 end
  end
  return score * 10 + ticks
end

-- Vectors as the game's vector library would keep them in Lua: a new table per result.
local function vadd(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end
local function vsub(a, b) return {a[1] - b[1], a[2] - b[2], a[3] - b[3]} end
local function vscale(a, k) return {a[1] * k, a[2] * k, a[3] * k} end
function vectors()
  local p, v = {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}
  local back = {500.0, 1000.0, 1500.0}
  for i = 0, 99999 do
    p = vadd(p, vscale(v, 0.5))
    if p[3] > 1000 then p = vsub(p, back) end
  end
  return p[1] + p[2] + p[3]
end

-- Threads: coroutines that wait one frame or for an event, resumed by the host's frames.
local tickers, listeners, total = {}, {}, 0
local yield = coroutine.yield
local function ticker(id)
  while true do
    yield()
    total = total + (id & 3)
  end
end
local function listener(id)
  while true do
    local v = yield()
    total = total + v + (id & 1)
  end
end
function startthreads()
  total = 0
  tickers, listeners = {}, {}
  local create, resume = coroutine.create, coroutine.resume
  for i = 0, 499 do
    local t = create(ticker); resume(t, i); tickers[#tickers + 1] = t
    local l = create(listener); resume(l, i); listeners[#listeners + 1] = l
  end
end
-- The events of a frame reach the listeners when the frame's due threads run, with the waits that
-- fall due; a wait of one frame set in a frame is due in the next.
local pending = nil
function ping(v) pending = v end
function frame(first)
  local resume = coroutine.resume
  if pending then
    for i = 1, #listeners do resume(listeners[i], pending) end
    pending = nil
  end
  if not first then
    for i = 1, #tickers do resume(tickers[i]) end
  end
end
function stopthreads()
  tickers, listeners = {}, {}
  return total
end
)";

// ---------------------------------------------------------------- the script side

// Native entity fields of the benchmark: "health" of each entity lives here.
int g_health[kEntities];

bool ReadField(scr_instance_t, int, int entnum, int, int, scr_value_t *out) {
  if (entnum < 0 || entnum >= kEntities) return false;
  out->type = SCR_TYPE_INT;
  out->u.intValue = g_health[entnum];
  return true;
}

bool WriteField(scr_instance_t, int, int entnum, int, int, const scr_value_t *value) {
  if (entnum < 0 || entnum >= kEntities || value->type != SCR_TYPE_INT) return false;
  g_health[entnum] = value->u.intValue;
  return true;
}

void SpawnStruct() {
  const unsigned int id = Scr_AllocStruct(kInst);
  Scr_PushObject(kInst, id);
  Scr_RemoveRefToObject(kInst, id);
}

void GetBenchEnt() {
  const int n = Scr_GetInt(kInst, 0);
  if (n < 0 || n >= kEntities) {
    Scr_ParamError(0, "no such entity", kInst);
    return;
  }
  Scr_PushObject(kInst, Scr_GetEntityObjectId(n, kInst, CLASS_NUM_ENTITY, 0));
}

scr_function_t LookupFunction(const char **name, int *developerOnly) {
  *developerOnly = 0;
  if (!strcmp(*name, "spawnstruct")) return SpawnStruct;
  if (!strcmp(*name, "getbenchent")) return GetBenchEnt;
  return nullptr;
}

scr_method_t LookupMethod(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

bool Provider(scr_instance_t, const char *name, std::string *text) {
  if (strcmp(name, "bench/vm")) return false;
  *text = kScript;
  return true;
}

std::map<std::string, uint32_t> *g_handles;
uint32_t g_name_n, g_name_a, g_name_b, g_name_c, g_name_d, g_name_t, g_name_u, g_name_s, g_name_i;
// The canonical numbers of the other names the floors use, by text.
std::map<std::string, uint32_t> *g_names;

void LoadScript() {
  if (g_handles) return;
  ScrTestFreshInstance(kInst);
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadField, WriteField);
  Scr_SetBuiltinLookups(kInst, LookupFunction, LookupMethod);
  Scr_SetScriptSourceProvider(Provider);
  Scr_ClearBuiltins(kInst);
  Scr_BeginLoadScripts(kInst);
  Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "health", 0);
  bool loaded = false;
  try {
    RecoveryPoint recovery;
    loaded = Scr_LoadScript("bench/vm", kInst) != 0;
  } catch (const com_error_exception_t &) {
  }
  if (!loaded) {
    const char *message = Com_GetErrorMessage();
    fprintf(stderr, "script: the benchmark's program does not compile: %s\n", message ? message : "");
    abort();
  }
  g_handles = new std::map<std::string, uint32_t>;
  for (const char *name : {"fib27", "fib_locals", "fib_params", "calls", "sum_wrap", "methods", "entities", "strings",
                           "string_build", "array_fill_read", "array_nested", "array_string_keys", "array_copy_pass",
                           "state_machine", "vectors", "startthreads", "ping", "stopthreads"}) {
    const int handle = Scr_GetFunctionHandle("bench/vm", kInst, name);
    if (handle <= 0) {
      fprintf(stderr, "script: no function %s\n", name);
      abort();
    }
    (*g_handles)[name] = (uint32_t)handle;
  }
  // The canonical numbers the compiled code uses for the locals the floors make.
  uint32_t *const names[] = {&g_name_n, &g_name_a, &g_name_b, &g_name_c, &g_name_d,
                             &g_name_t, &g_name_u, &g_name_s, &g_name_i};
  const char *const texts[] = {"n", "a", "b", "c", "d", "t", "u", "s", "i"};
  for (int k = 0; k < 9; k++) *names[k] = Scr_CanonicalNameOfText(texts[k], kInst);
  g_names = new std::map<std::string, uint32_t>;
  for (const char *text : {"limit", "o", "k", "score", "hits", "ents", "e", "r", "total", "kills", "sum", "pass",
                           "names", "line", "j", "state", "ticks", "ev", "p", "v", "id", "x", "y", "grid", "row",
                           "n", "a", "b", "s", "i", "t"})
    (*g_names)[text] = Scr_CanonicalNameOfText(text, kInst);
  Scr_EndLoadScripts(kInst);
}

uint32_t Handle(const char *name) { return g_handles->at(name); }

// A program's result as both sides give it.
struct result_t {
  bool isFloat = false;
  int64_t i = 0;
  double f = 0;
};

std::string ResultText(const result_t &r) {
  char text[64];
  if (r.isFloat) snprintf(text, sizeof(text), "%.9g", r.f);
  else snprintf(text, sizeof(text), "%lld", (long long)r.i);
  return text;
}

// The script's result on top of the stack; the top is released.
result_t TakeScriptResult(bool *ok) {
  const scr_value_t *top = Scr_StackTop(kInst);
  result_t r;
  *ok = true;
  if (top->type == SCR_TYPE_INT) r.i = top->u.intValue;
  else if (top->type == SCR_TYPE_FLOAT) r.isFloat = true, r.f = top->u.floatValue;
  else *ok = false;
  Scr_ReleaseParams(kInst);
  return r;
}

// Many threads: 500 that wait a frame at a time and 500 that wait for an event notified once a
// frame, run for kFrames frames, then ended by one event.
result_t RunScriptThreads(bool *ok) {
  Scr_FreeThread(kInst, Scr_ExecThread(kInst, Handle("startthreads"), 0));
  for (int f = 0; f < kFrames; f++) {
    Scr_PushInt(kInst, f + 1);
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, Handle("ping"), 1));
    Scr_RunFrameThreads(kInst);
  }
  Scr_ExecThreadForResult(kInst, Handle("stopthreads"));
  return TakeScriptResult(ok);
}

// Out of line, so that a profiler can count the script's runs alone (callgrind's --toggle-collect).
[[gnu::noinline]] result_t RunScriptOnce(const char *name, bool *ok) {
  if (!strcmp(name, "threads")) return RunScriptThreads(ok);
  Scr_ExecThreadForResult(kInst, Handle(name));
  return TakeScriptResult(ok);
}

// ---------------------------------------------------------------- the Lua side

lua_State *Lua() {
  static lua_State *L = [] {
    lua_State *state = luaL_newstate();
    luaL_openlibs(state);
    if (luaL_dostring(state, kLua) != LUA_OK) {
      fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
      abort();
    }
    return state;
  }();
  return L;
}

bool CallLua(lua_State *L, const char *name, int args, int results) {
  lua_getglobal(L, name);
  if (args) lua_insert(L, -1 - args);
  if (lua_pcall(L, args, results, 0) != LUA_OK) {
    fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
  }
  return true;
}

result_t TakeLuaResult(lua_State *L) {
  result_t r;
  if (lua_isinteger(L, -1)) {
    r.i = (int64_t)lua_tointeger(L, -1);
  } else {
    r.isFloat = true;
    r.f = lua_tonumber(L, -1);
  }
  lua_pop(L, 1);
  return r;
}

result_t RunLuaOnce(const char *name, bool *ok) {
  lua_State *L = Lua();
  *ok = true;
  if (!strcmp(name, "threads")) {
    *ok = CallLua(L, "startthreads", 0, 0);
    for (int f = 0; f < kFrames && *ok; f++) {
      lua_pushinteger(L, f + 1);
      *ok = CallLua(L, "ping", 1, 0);
      lua_pushboolean(L, f == 0);
      *ok = *ok && CallLua(L, "frame", 1, 0);
    }
    if (!*ok || !CallLua(L, "stopthreads", 0, 1)) return *ok = false, result_t{};
    return TakeLuaResult(L);
  }
  if (!CallLua(L, name, 0, 1)) return *ok = false, result_t{};
  return TakeLuaResult(L);
}

// Lua's result of each program, computed once.
const result_t &LuaResult(const char *name) {
  static std::map<std::string, result_t> results;
  auto it = results.find(name);
  if (it != results.end()) return it->second;
  bool ok;
  result_t r = RunLuaOnce(name, &ok);
  if (!ok) {
    fprintf(stderr, "lua: %s failed\n", name);
    abort();
  }
  return results[name] = r;
}

// Whether a script result is Lua's: ints as the script's 32 bits, floats as floats.
bool SameResult(const result_t &script, const result_t &lua) {
  if (script.isFloat != lua.isFloat) return false;
  if (script.isFloat) return (float)script.f == (float)lua.f;
  return script.i == (int64_t)(int32_t)(uint32_t)(uint64_t)lua.i;
}

void RunScript(benchmark::State &state, const char *name, bool fastPaths) {
  LoadScript();
  const result_t &expected = LuaResult(name);
  g_scrFastPaths = fastPaths;
  Scr_Inst(kInst).lastRuntimeError[0] = 0;
  result_t last;
  bool ok = true;
  for (auto _ : state) {
    last = RunScriptOnce(name, &ok);
    if (!ok) break;
  }
  g_scrFastPaths = true;
  if (Scr_Inst(kInst).lastRuntimeError[0]) {
    state.SkipWithError(Scr_Inst(kInst).lastRuntimeError);
  } else if (!ok) {
    state.SkipWithError("the script's result is no number");
  } else if (!SameResult(last, expected)) {
    static std::string message;
    message = "result " + ResultText(last) + ", Lua's " + ResultText(expected);
    state.SkipWithError(message.c_str());
  }
}

void RunLua(benchmark::State &state, const char *name) {
  LuaResult(name);
  bool ok = true;
  for (auto _ : state) {
    RunLuaOnce(name, &ok);
    if (!ok) {
      state.SkipWithError("lua failed");
      break;
    }
  }
}

#define VM_PROGRAM(NAME)                                                                                       \
  void BM_Scr_##NAME(benchmark::State &state) { RunScript(state, #NAME, true); }                               \
  void BM_ScrGeneral_##NAME(benchmark::State &state) { RunScript(state, #NAME, false); }                       \
  void BM_Lua_##NAME(benchmark::State &state) { RunLua(state, #NAME); }                                        \
  BENCHMARK(BM_Scr_##NAME)->Unit(benchmark::kMillisecond);                                                     \
  BENCHMARK(BM_ScrGeneral_##NAME)->Unit(benchmark::kMillisecond);                                              \
  BENCHMARK(BM_Lua_##NAME)->Unit(benchmark::kMillisecond);

VM_PROGRAM(fib27)
VM_PROGRAM(fib_locals)
VM_PROGRAM(fib_params)
VM_PROGRAM(calls)
VM_PROGRAM(sum_wrap)
VM_PROGRAM(methods)
VM_PROGRAM(entities)
VM_PROGRAM(strings)
VM_PROGRAM(string_build)
VM_PROGRAM(array_fill_read)
VM_PROGRAM(array_nested)
VM_PROGRAM(array_string_keys)
VM_PROGRAM(array_copy_pass)
VM_PROGRAM(state_machine)
VM_PROGRAM(vectors)
VM_PROGRAM(threads)

// ---------------------------------------------------------------- floors
// What the runtime's data model prescribes for a program, without interpreting it: every call
// makes a frame object whose locals are children in the variable store, and every array element
// is a child found through the store's hash. Each floor does that store work, and only that, in
// the order the program does it, so its time is a bound no interpreter of this store gets below.

// The store's inline routines, as the interpreter's own handlers use them.
uint32_t FloorFrame(uint32_t caller, uint32_t type, uint32_t self = 0) {
  scr_variable_t *vars = Scr_Vars(kInst);
  if (!self) self = Scr_GetLevelObject(kInst);
  Scr_AddRefToObjectInline(kInst, vars, self);
  const uint32_t id = Scr_AllocObjectInline(kInst);
  if (!id) abort();
  scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (caller << SCR_STATUS_NAME_SHIFT) | type;
  v.objectInfo = self;
  return id;
}

void FloorEnd(uint32_t id) {
  scr_variable_t *vars = Scr_Vars(kInst);
  Scr_EndFrameObjectInline(kInst, id);
  const scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  if ((v.value & 0xffff) == 0 && !v.nextSibling) Scr_FreeObjectSlotInline(vars, id);
  else Scr_RemoveRefToObjectInline(kInst, vars, id);
}

// A new local holding an int (nothing to release: it is new).
void FloorLocal(uint32_t frame, uint32_t name, int value) {
  scr_variable_t &v = Scr_Vars(kInst)[Scr_NewVariableInline(kInst, frame, name)];
  v.status = (v.status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_INT;
  v.value = (uint32_t)value;
}

uint32_t Name(const char *text) { return g_names->at(text); }

// The contents index of the object's child `name`, or 0: the find every field and element read or
// store makes.
uint32_t FloorFind(uint32_t object, uint32_t name) {
  const scr_variable_t *vars = Scr_Vars(kInst);
  const uint32_t id = Scr_FindChildInline(vars, name, Scr_ChildBucket(object, name));
  return id ? vars[SCR_CHILD_BASE + id].storage : 0;
}
uint32_t FloorElement(uint32_t array, int index) { return FloorFind(array, Scr_IntegerKeyName(index)); }

// A new int element at the end of an array (the order the programs fill them in).
void FloorNewElement(uint32_t array, int index, int value) { FloorLocal(array, Scr_IntegerKeyName(index), value); }

// A value stored into a slot that held an uncounted one.
void FloorStoreValue(uint32_t index, scr_value_t value) { Scr_SetVariableValue(kInst, value, index); }

scr_value_t ObjectValue(uint32_t id) {
  scr_value_t v{{0}, SCR_TYPE_OBJECT};
  v.u.pointerValue = id;
  return v;
}

// A thread's frame with its locals, made as the program makes them.
uint32_t FloorRoot(std::initializer_list<const char *> locals) {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  for (const char *local : locals) FloorLocal(root, Name(local), 0);
  return root;
}

// One call of fib or fibparam: a frame with its parameters.
int FloorFib(uint32_t caller, int n, uint32_t limit) {
  const uint32_t id = FloorFrame(caller, SCR_TYPE_CHILD_FRAME);
  // Parameters become locals in their order, as the callee binds them.
  FloorLocal(id, g_name_n, n);
  if (limit) FloorLocal(id, limit, 2);
  const int r = n < 2 ? n : FloorFib(id, n - 1, limit) + FloorFib(id, n - 2, limit);
  FloorEnd(id);
  return r;
}

int FloorFibLocal(uint32_t caller, int n) {
  const uint32_t id = FloorFrame(caller, SCR_TYPE_CHILD_FRAME);
  FloorLocal(id, g_name_n, n);
  if (n < 2) {
    FloorEnd(id);
    return n;
  }
  const int a = FloorFibLocal(id, n - 1);
  FloorLocal(id, g_name_a, a);
  const int b = FloorFibLocal(id, n - 2);
  FloorLocal(id, g_name_b, b);
  FloorEnd(id);
  return a + b;
}

int FloorCalls() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  FloorLocal(root, g_name_s, 0);
  FloorLocal(root, g_name_i, 0);
  int s = 0;
  for (int i = 0; i < 300000; i++) {
    const uint32_t id = FloorFrame(root, SCR_TYPE_CHILD_FRAME);
    FloorLocal(id, g_name_a, i & 255);
    FloorLocal(id, g_name_b, 3);
    FloorLocal(id, g_name_c, s);
    FloorLocal(id, g_name_d, i & 7);
    int u = (i & 255) * 3 + s - (i & 7);
    FloorLocal(id, g_name_t, u + (i & 7));
    FloorLocal(id, g_name_u, u);
    if (u > 100000) u -= 100000;
    FloorEnd(id);
    s = u;
  }
  FloorEnd(root);
  return s;
}

// The element lookups of array_nested, with its arrays made and freed.
int FloorNested() {
  scr_variable_t *vars = Scr_Vars(kInst);
  const uint32_t grid = Scr_AllocArray(kInst);
  for (int x = 0; x < 64; x++) {
    const uint32_t row = Scr_AllocArray(kInst);
    for (int y = 0; y < 64; y++)
      Scr_SetVariableValue(kInst, scr_value_t{{x * y}, SCR_TYPE_INT},
                           Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, y, row)));
    scr_value_t held{{0}, SCR_TYPE_OBJECT};
    held.u.pointerValue = row;
    Scr_SetVariableValue(kInst, held, Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, x, grid)));
  }
  auto element = [&](int x, int y) -> scr_variable_t & {
    const uint32_t row = vars[Scr_FindArrayIndex(kInst, grid, x)].value;
    return vars[Scr_FindArrayIndex(kInst, row, y)];
  };
  for (int r = 0; r < 10; r++)
    for (int x = 0; x < 64; x++)
      for (int y = 0; y < 64; y++) {
        const uint32_t v = element(x, y).value;
        element(x, y).value = v + (uint32_t)r;
      }
  int total = 0;
  for (int x = 0; x < 64; x++)
    for (int y = 0; y < 64; y++) total += (int)element(x, y).value;
  Scr_RemoveRefToObject(kInst, grid);
  return total;
}

void RunFloor(benchmark::State &state, const char *name, int (*floor)()) {
  LoadScript();
  const result_t &expected = LuaResult(name);
  int result = 0;
  for (auto _ : state) result = floor();
  if (result != (int32_t)(uint32_t)(uint64_t)expected.i) state.SkipWithError("the floor's result is not Lua's");
}

int FloorFibLocals() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  const int r = FloorFibLocal(root, 25);
  FloorEnd(root);
  return r;
}

int FloorFib27() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  const int r = FloorFib(root, 27, 0);
  FloorEnd(root);
  return r;
}

int FloorFibParams() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  const int r = FloorFib(root, 25, Name("limit"));
  FloorEnd(root);
  return r;
}

// Two locals; the loop itself touches no store.
int FloorSumWrap() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  FloorLocal(root, g_name_s, 0);
  FloorLocal(root, g_name_i, 0);
  uint32_t s = 0;
  for (uint32_t i = 0; i < 1000000; i++) s += i * 2;
  benchmark::DoNotOptimize(s);
  FloorEnd(root);
  return (int)s;
}

// A struct with two fields; each call a frame on it with one parameter, and the three field finds
// of its two statements.
int FloorMethods() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  const uint32_t o = Scr_AllocStruct(kInst);
  FloorLocal(root, Name("o"), 0);
  FloorLocal(root, g_name_i, 0);
  const uint32_t score = Name("score"), hits = Name("hits"), k = Name("k");
  FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetVariableId(kInst, o, score)), scr_value_t{{0}, SCR_TYPE_INT});
  FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetVariableId(kInst, o, hits)), scr_value_t{{0}, SCR_TYPE_INT});
  scr_variable_t *vars = Scr_Vars(kInst);
  for (int i = 0; i < 300000; i++) {
    const uint32_t id = FloorFrame(root, SCR_TYPE_CHILD_FRAME, o);
    FloorLocal(id, k, i & 15);
    const uint32_t read = FloorFind(o, score);
    const uint32_t value = vars[read].value;
    vars[FloorFind(o, score)].value = value + (uint32_t)(i & 15);
    vars[FloorFind(o, hits)].value++;
    FloorEnd(id);
  }
  const int r = (int)(vars[FloorFind(o, score)].value + vars[FloorFind(o, hits)].value);
  Scr_RemoveRefToObject(kInst, o);
  FloorEnd(root);
  return r;
}

// An array of the sixteen entities; each visit finds its element, and its script field "kills"
// when it changes. "health" is native: each read and write finds its index in the class's field map
// (the game's reader and writer are left out).
int FloorEntities() {
  const uint32_t root = FloorRoot({"ents", "i", "e", "r", "total"});
  const uint32_t ents = Scr_AllocArray(kInst);
  const uint32_t kills = Name("kills");
  const uint32_t fieldMap = Scr_Inst(kInst).classes[CLASS_NUM_ENTITY].fieldMap;
  const uint32_t health = Scr_IntegerKeyName((int)Scr_CanonicalNameOfText("health", kInst));
  scr_variable_t *vars = Scr_Vars(kInst);
  if (!FloorFind(fieldMap, health)) abort();  // the field the script reads
  auto native = [&](int i) -> int & {
    benchmark::DoNotOptimize(vars[FloorFind(fieldMap, health)].value);
    return g_health[i];
  };
  for (int i = 0; i < kEntities; i++) {
    const uint32_t e = Scr_GetEntityObjectId(i, kInst, CLASS_NUM_ENTITY, 0);
    g_health[i] = 100;
    FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetVariableId(kInst, e, kills)), scr_value_t{{0}, SCR_TYPE_INT});
    Scr_AddRefToObject(kInst, e);  // the element's reference
    FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, i, ents)), ObjectValue(e));
  }
  for (int r = 0; r < 10000; r++)
    for (int i = 0; i < kEntities; i++) {
      const uint32_t e = vars[FloorElement(ents, i)].value;
      const int left = native(i) - (i + 1);
      native(i) = left;
      if (left <= 0) {
        native(i) = 100;
        vars[FloorFind(e, kills)].value++;
      }
    }
  int total = 0;
  for (int i = 0; i < kEntities; i++) {
    const uint32_t e = vars[FloorElement(ents, i)].value;
    total += (int)vars[FloorFind(e, kills)].value * 1000 + native(i);
  }
  Scr_RemoveRefToObject(kInst, ents);
  FloorEnd(root);
  return total;
}

// The string made by a join: interned, the text copied into the join's buffer first.
scr_string_t FloorJoin(const char *a, unsigned int la, const char *b, unsigned int lb) {
  char buffer[256];
  memcpy(buffer, a, la);
  memcpy(buffer + la, b, lb);
  buffer[la + lb] = 0;
  return Scr_InternStringOfSize(kInst, buffer, 0, la + lb + 1);
}

// Each made string is interned, and released when the next replaces it.
int FloorStrings() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  FloorLocal(root, g_name_n, 0);
  FloorLocal(root, g_name_i, 0);
  FloorLocal(root, g_name_s, 0);
  const scr_string_t seven = Scr_InternString("player_7", kInst, 0);
  int n = 0;
  scr_string_t held = 0;
  for (int i = 0; i < 200000; i++) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof(digits), i & 63);
    const scr_string_t made = FloorJoin("player_", 7, digits, (unsigned int)(r.ptr - digits));
    if (held) Scr_RemoveRefToString(held, kInst);
    held = made;
    if (made == seven) n += 100;
    n += (int)Scr_StringLength(made, kInst);
  }
  Scr_RemoveRefToString(held, kInst);
  Scr_RemoveRefToString(seven, kInst);
  FloorEnd(root);
  return n;
}

// Twenty-one joins a line, each interned; every intermediate string released.
int FloorStringBuild() {
  const uint32_t root = FloorRoot({"total", "r", "line", "j"});
  int total = 0;
  for (int r = 0; r < 20000; r++) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof(digits), r);
    scr_string_t line = FloorJoin("r", 1, digits, (unsigned int)(end.ptr - digits));
    for (int j = 0; j < 10; j++) {
      const scr_string_t comma = FloorJoin(Scr_StringIdToText(line, kInst), Scr_StringLength(line, kInst), ",", 1);
      end = std::to_chars(digits, digits + sizeof(digits), j);
      const scr_string_t next =
          FloorJoin(Scr_StringIdToText(comma, kInst), Scr_StringLength(comma, kInst), digits,
                    (unsigned int)(end.ptr - digits));
      Scr_RemoveRefToString(comma, kInst);
      Scr_RemoveRefToString(line, kInst);
      line = next;
    }
    total += (int)Scr_StringLength(line, kInst);
    Scr_RemoveRefToString(line, kInst);
  }
  FloorEnd(root);
  return total;
}

// Each pass a new array: 60,000 new elements at its end, then 60,000 finds; the array freed.
int FloorArrayFillRead() {
  const uint32_t root = FloorRoot({"sum", "pass", "a", "i"});
  scr_variable_t *vars = Scr_Vars(kInst);
  int sum = 0;
  for (int pass = 0; pass < 4; pass++) {
    const uint32_t a = Scr_AllocArray(kInst);
    for (int i = 0; i < 60000; i++) FloorNewElement(a, i, i & 1023);
    for (int i = 0; i < 60000; i++) sum += (int)vars[FloorElement(a, i)].value;
    Scr_RemoveRefToObject(kInst, a);
  }
  FloorEnd(root);
  return sum;
}

// 32 interned keys in an int array, 32 string-keyed elements; each visit finds the key's element
// in the first, holds the key in a local (a string reference) and finds its element in the second
// for the read and again for the store.
int FloorArrayStringKeys() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  FloorLocal(root, Name("names"), 0);
  FloorLocal(root, g_name_i, 0);
  FloorLocal(root, g_name_t, 0);
  FloorLocal(root, Name("r"), 0);
  FloorLocal(root, Name("k"), 0);
  scr_variable_t *vars = Scr_Vars(kInst);
  const uint32_t names = Scr_AllocArray(kInst), t = Scr_AllocArray(kInst);
  for (int i = 0; i < 32; i++) {
    char text[16];
    snprintf(text, sizeof(text), "key%d", i);
    scr_value_t key{{0}, SCR_TYPE_STRING};
    key.u.stringValue = Scr_InternString(text, kInst, 0);
    FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, i, names)), key);
  }
  for (int i = 0; i < 32; i++) {
    const scr_string_t key = (scr_string_t)vars[FloorElement(names, i)].value;
    FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetVariableId(kInst, t, key)), scr_value_t{{0}, SCR_TYPE_INT});
  }
  for (int r = 0; r < 4000; r++)
    for (int i = 0; i < 32; i++) {
      const scr_string_t k = (scr_string_t)vars[FloorElement(names, i)].value;
      Scr_AddRefToString(k, kInst);
      const uint32_t value = vars[FloorFind(t, k)].value;
      vars[FloorFind(t, k)].value = value + (uint32_t)(i + r);
      Scr_RemoveRefToString(k, kInst);
    }
  const int r = (int)(vars[FloorFind(t, Scr_FindString("key5", kInst))].value +
                      vars[FloorFind(t, Scr_FindString("key31", kInst))].value) +
                (int)vars[SCR_OBJECT_BASE + t].objectInfo;
  Scr_RemoveRefToObject(kInst, names);
  Scr_RemoveRefToObject(kInst, t);
  FloorEnd(root);
  return r;
}

// The one copy a value array needs: b shares a until its write, which copies the 100 elements; the
// callee's frame holds the copy as a parameter and finds each element; the copy is freed when b is
// assigned again.
int FloorArrayCopyPass() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  for (uint32_t local : {g_name_a, g_name_i, Name("total"), Name("r"), g_name_b}) FloorLocal(root, local, 0);
  scr_variable_t *vars = Scr_Vars(kInst);
  const uint32_t a = Scr_AllocArray(kInst);
  for (int i = 0; i < 100; i++) FloorNewElement(a, i, i);
  int total = 0;
  uint32_t b = 0;
  for (int r = 0; r < 3000; r++) {
    if (b) Scr_RemoveRefToObject(kInst, b);
    b = Scr_AllocArray(kInst);
    Scr_CopyArray(kInst, a, b);
    vars[FloorElement(b, r % 100)].value = (uint32_t)r;
    const uint32_t id = FloorFrame(root, SCR_TYPE_CHILD_FRAME);
    Scr_AddRefToObjectInline(kInst, vars, b);  // the parameter's reference
    FloorStoreValue(Scr_NewVariableInline(kInst, id, g_name_a), ObjectValue(b));
    FloorLocal(id, g_name_s, 0);
    FloorLocal(id, g_name_i, 0);
    int s = 0;
    const int size = (int)vars[SCR_OBJECT_BASE + b].objectInfo;
    for (int i = 0; i < size; i++) s += (int)vars[FloorElement(b, i)].value;
    FloorEnd(id);
    total += s + (int)vars[FloorElement(a, r % 100)].value;
  }
  if (b) Scr_RemoveRefToObject(kInst, b);
  Scr_RemoveRefToObject(kInst, a);
  FloorEnd(root);
  return total;
}

// Locals only: the store sees a string reference taken and one released at each change of state.
int FloorStateMachine() {
  const uint32_t root = FloorRoot({"state", "ticks", "score", "ev"});
  FloorLocal(root, g_name_i, 0);
  const scr_string_t idle = Scr_InternString("idle", kInst, 0), moving = Scr_InternString("moving", kInst, 0),
                     firing = Scr_InternString("firing", kInst, 0),
                     reloading = Scr_InternString("reloading", kInst, 0);
  scr_string_t state = idle;
  Scr_AddRefToString(state, kInst);
  auto set = [&](scr_string_t next) {
    Scr_AddRefToString(next, kInst);
    Scr_RemoveRefToString(state, kInst);
    state = next;
  };
  int ticks = 0, score = 0;
  for (int i = 0; i < 200000; i++) {
    const int ev = i % 7;
    if (state == idle) {
      if (ev == 0) set(moving);
    } else if (state == moving) {
      if (ev == 3) set(firing);
      else if (ev == 5) set(idle);
    } else if (state == firing) {
      score++;
      if (ev == 6) set(reloading);
    } else if (++ticks > 3) {
      ticks = 0;
      set(idle);
    }
    if (ev == 0) score += 2;
    else if (ev == 1 || ev == 2) score += 1;
    else if (ev == 4) score -= 1;
    if (state == firing) score += 3;
    else if (state == reloading) score -= 1;
  }
  Scr_RemoveRefToString(state, kInst);
  for (scr_string_t id : {idle, moving, firing, reloading}) Scr_RemoveRefToString(id, kInst);
  FloorEnd(root);
  return score * 10 + ticks;
}

// Each result a new vector, the one it replaces released.
float FloorVectors() {
  const uint32_t root = FloorFrame(0, SCR_TYPE_THREAD);
  FloorLocal(root, Name("p"), 0);
  FloorLocal(root, Name("v"), 0);
  FloorLocal(root, g_name_i, 0);
  const float zero[3] = {0, 0, 0}, step[3] = {1, 2, 3};
  uint32_t p = Scr_AllocVectorFrom(kInst, zero);
  const uint32_t v = Scr_AllocVectorFrom(kInst, step);
  auto replace = [&](uint32_t next) {
    Scr_RemoveRefToVector(kInst, p);
    p = next;
  };
  for (int i = 0; i < 100000; i++) {
    const float *vf = Scr_VectorFloats(kInst, v);
    const float half[3] = {vf[0] * 0.5f, vf[1] * 0.5f, vf[2] * 0.5f};
    const uint32_t scaled = Scr_AllocVectorFrom(kInst, half);
    const float *pf = Scr_VectorFloats(kInst, p), *sf = Scr_VectorFloats(kInst, scaled);
    const float sum[3] = {pf[0] + sf[0], pf[1] + sf[1], pf[2] + sf[2]};
    replace(Scr_AllocVectorFrom(kInst, sum));
    Scr_RemoveRefToVector(kInst, scaled);
    pf = Scr_VectorFloats(kInst, p);
    if (pf[2] > 1000) {
      const float back[3] = {pf[0] - 500, pf[1] - 1000, pf[2] - 1500};
      replace(Scr_AllocVectorFrom(kInst, back));
    }
  }
  const float *pf = Scr_VectorFloats(kInst, p);
  const float r = pf[0] + pf[1] + pf[2];
  Scr_RemoveRefToVector(kInst, p);
  Scr_RemoveRefToVector(kInst, v);
  FloorEnd(root);
  return r;
}

// A thousand thread frames; each frame every ticker and listener that wakes has its stack saved
// into a memory-tree node and restored, the clock read each wait and each resume, and the two finds
// of "level.total"; a ticker's wait is a child of the tick's entry in the time list. What the event
// lists of "waittill" and "notify" cost is left out, so this bound is low.
int FloorThreads() {
  scr_variable_t *vars = Scr_Vars(kInst);
  const uint32_t level = Scr_GetLevelObject(kInst), totalName = Name("total");
  FloorStoreValue(Scr_VariableIndex(kInst, Scr_GetVariableId(kInst, level, totalName)), scr_value_t{{0}, SCR_TYPE_INT});
  uint32_t threads[1000];
  const uint32_t idName = Name("id");
  for (int i = 0; i < 1000; i++) {
    threads[i] = FloorFrame(0, SCR_TYPE_THREAD);
    FloorLocal(threads[i], idName, i >> 1);
  }
  // A waiting thread's saved stack: its 13-byte header and one value of 5 bytes, as stored.
  const int saved = 13 + 5;
  uint32_t nodes[1000];
  int clock = 0;
  auto wait = [&](int k) {
    nodes[k] = MT_AllocIndex(kInst, saved);
    clock += Sys_Milliseconds();
  };
  auto resume = [&](int k, int add) {
    clock += Sys_Milliseconds();
    MT_FreeIndex(saved, kInst, nodes[k]);
    const uint32_t value = vars[FloorFind(level, totalName)].value;
    vars[FloorFind(level, totalName)].value = value + (uint32_t)add;
  };
  for (int k = 0; k < 1000; k++) wait(k);
  for (int f = 0; f < kFrames; f++) {
    for (int k = 1; k < 1000; k += 2) {
      resume(k, f + 1 + ((k >> 1) & 1));
      wait(k);
    }
    const uint32_t entry = Scr_AllocArray(kInst);
    for (int k = 0; k < 1000; k += 2)
      if (f) {
        resume(k, (k >> 1) & 3);
        wait(k);
        Scr_NewObjectKeyVariable(kInst, threads[k], entry);
      }
    while (vars[SCR_OBJECT_BASE + entry].prevSibling) Scr_RemoveLastChild(kInst, entry);
    Scr_RemoveRefToObject(kInst, entry);
  }
  benchmark::DoNotOptimize(clock);
  for (int k = 0; k < 1000; k++) {
    MT_FreeIndex(saved, kInst, nodes[k]);
    FloorEnd(threads[k]);
  }
  const int r = (int)vars[FloorFind(level, totalName)].value;
  Scr_ClearObjectField(kInst, level, totalName);
  return r;
}

void BM_Floor_fib_locals(benchmark::State &state) { RunFloor(state, "fib_locals", FloorFibLocals); }
void BM_Floor_calls(benchmark::State &state) { RunFloor(state, "calls", FloorCalls); }
void BM_Floor_array_nested(benchmark::State &state) { RunFloor(state, "array_nested", FloorNested); }
BENCHMARK(BM_Floor_fib_locals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_calls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_array_nested)->Unit(benchmark::kMillisecond);

#define VM_FLOOR(NAME, FN)                                                                 \
  void BM_Floor_##NAME(benchmark::State &state) { RunFloor(state, #NAME, FN); }          \
  BENCHMARK(BM_Floor_##NAME)->Unit(benchmark::kMillisecond);

VM_FLOOR(fib27, FloorFib27)
VM_FLOOR(fib_params, FloorFibParams)
VM_FLOOR(sum_wrap, FloorSumWrap)
VM_FLOOR(methods, FloorMethods)
VM_FLOOR(entities, FloorEntities)
VM_FLOOR(strings, FloorStrings)
VM_FLOOR(string_build, FloorStringBuild)
VM_FLOOR(array_fill_read, FloorArrayFillRead)
VM_FLOOR(array_string_keys, FloorArrayStringKeys)
VM_FLOOR(array_copy_pass, FloorArrayCopyPass)
VM_FLOOR(state_machine, FloorStateMachine)
VM_FLOOR(threads, FloorThreads)

void BM_Floor_vectors(benchmark::State &state) {
  LoadScript();
  const result_t &expected = LuaResult("vectors");
  float result = 0;
  for (auto _ : state) result = FloorVectors();
  if (!expected.isFloat || result != (float)expected.f) state.SkipWithError("the floor's result is not Lua's");
}
BENCHMARK(BM_Floor_vectors)->Unit(benchmark::kMillisecond);

}  // namespace
