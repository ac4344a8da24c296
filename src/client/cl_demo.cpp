// Demos: recording the server messages of a game into a file and playing them back through the
// network parser, normally or as a timed run, and the next demo after the end of one.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "database/database_public.h"
#include "delta/delta_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Each record in the file opens with one byte holding one of these two types, and
// CL_ReadDemoRecord picks the reader by it.
constexpr int DEMO_RECORD_MESSAGE = 0;
constexpr int DEMO_RECORD_PREDICTED = 1;
// Index, origin, velocity, movementDir, bobCycle, serverTime and viewangles: 52 bytes, without the
// type byte, so 53 in the file. WritePredictedRecord and ReadDemoPredictedState must keep to this
// order and size.
constexpr int PREDICTED_RECORD_BYTES = 4 + 12 + 12 + 4 + 4 + 4 + 12;
constexpr int DEMO_NAME_MAX = 63;

// Integers and floats in the file are 32-bit little endian whatever the machine.
void PutInt(uint8_t *out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // The lowest byte goes first: 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(uint8_t *out, float value) {
  uint32_t v;
  // Copies the bit pattern; converting the value to an integer would lose the fraction.
  memcpy(&v, &value, 4);
  PutInt(out, static_cast<int32_t>(v));
}
int32_t GetInt(const uint8_t *in) {
  uint32_t v = 0;
  // The byte is widened to unsigned before the shift, because a byte of 128 or more shifted by 24
  // as a plain int would run into the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(v);
}
float GetFloat(const uint8_t *in) {
  const uint32_t v = static_cast<uint32_t>(GetInt(in));
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// The header is the type byte, the sequence and the length, nine bytes in all. A length of 0
// writes the header alone.
void WriteMessageRecord(int file, int sequence, const uint8_t *data, int length) {
  uint8_t header[9];
  header[0] = DEMO_RECORD_MESSAGE;
  PutInt(header + 1, sequence);
  PutInt(header + 5, length);
  FS_Write(header, sizeof(header), file);
  if (length > 0) FS_Write(data, length, file);
}

void WritePredictedRecord(int file, int index, const predicted_state_t &row) {
  uint8_t out[1 + PREDICTED_RECORD_BYTES];
  uint8_t *p = out;
  *p++ = DEMO_RECORD_PREDICTED;
  PutInt(p, index), p += 4;
  for (float v : row.origin) PutFloat(p, v), p += 4;
  for (float v : row.velocity) PutFloat(p, v), p += 4;
  PutInt(p, row.movementDir), p += 4;
  PutInt(p, row.bobCycle), p += 4;
  PutInt(p, row.serverTime), p += 4;
  for (float v : row.viewangles) PutFloat(p, v), p += 4;
  FS_Write(out, sizeof(out), file);
}

void DemoFileName(const char *name, char *out, int size) {
  snprintf(out, static_cast<size_t>(size), "demos/%s.dm_%d", name, DEMO_PROTOCOL);
}

// Whether the demo file exists in the players folder of the per-user data folder.
bool RecordedDemoExists(const char *name) {
  char qpath[MAX_OSPATH], osPath[MAX_OSPATH];
  DemoFileName(name, qpath, sizeof(qpath));
  if (!FS_BuildOSPath(fs_localAppData ? fs_localAppData->current.string : "", "players", qpath, osPath, true))
    return false;
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  struct stat info{};
  return stat(resolved, &info) == 0;
}

// The first message: the game state as the server would send it, built from what the client holds.
int BuildGamestateMessage(uint8_t *out, int size) {
  const client_connection_t &clc = clientConnections[0];
  const client_active_t &cl = clients[0];
  // Static to keep a buffer of this size off the stack, so the function must not be entered twice
  // at once.
  static uint8_t body[DEMO_MAX_MESSAGE];
  msg_t msg;
  MSG_Init(&msg, body, sizeof(body));
  // Playback takes this first long as the reliable acknowledge, before handing the rest to
  // CL_ParseServerMessage.
  MSG_WriteLong(&msg, clc.reliableSequence);
  MSG_WriteByte(&msg, SVC_GAMESTATE);
  MSG_WriteLong(&msg, clc.serverCommandSequence);
  MSG_WriteByte(&msg, SVC_CONFIGSTRING);
  // The count precedes the strings in the message, so they are gone through twice. Both loops must
  // use the same non-empty test, or the count would not match what follows.
  int count = 0;
  for (int i = 0; i < MAX_CONFIGSTRINGS; ++i)
    if (CL_GetConfigString(i)[0]) ++count;
  MSG_WriteShort(&msg, count);
  for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
    const char *text = CL_GetConfigString(i);
    if (!text[0]) continue;
    MSG_WriteBit0(&msg);
    // Twelve bits carry indices up to 4095, so MAX_CONFIGSTRINGS may not exceed 4096.
    MSG_WriteBits(&msg, i, 12);
    MSG_WriteBigString(&msg, text);
  }
  // The baselines are coded against the map's coding origin, as the server codes them.
  float origin[3] = {};
  // Components that the string lacks keep the zero set above.
  sscanf(CL_GetConfigString(CS_MAP_CODING_ORIGIN), "%f %f %f", &origin[0], &origin[1], &origin[2]);
  MSG_SetMapCenter(origin);
  static const entity_state_t zero{};
  msg.lastEntityNum = 0;
  for (const entity_state_t &baseline : cl.entityBaselines) {
    // A baseline whose number is 0 counts as an unused slot.
    if (!baseline.number) continue;
    MSG_WriteByte(&msg, SVC_BASELINE);
    MSG_WriteDeltaEntity(&msg, -90000, &zero, &baseline, true);
  }
  MSG_WriteByte(&msg, SVC_EOF);
  MSG_WriteLong(&msg, clc.clientNum);
  MSG_WriteLong(&msg, clc.checksumFeed);
  // The dynamic entities, destructibles and ropes keep no game-state records on the client: their
  // blocks are empty.
  MSG_WriteByte(&msg, 5);
  MSG_WriteByte(&msg, 6);
  MSG_WriteByte(&msg, 7);
  MSG_WriteByte(&msg, SVC_EOF);
  // The caller takes -1 as having no message to write.
  if (msg.overflowed || size < 4) return -1;
  memcpy(out, body, 4);
  // The leading acknowledge stays uncompressed and the rest is compressed behind it. With 1004
  // bytes written, 1000 are compressed; if they shrink to 600, the result is 604.
  return 4 + MSG_HuffmanCompress(msg.cursize - 4, body + 4, out + 4);
}

// A short read of the demo file: false, the rest unread.
bool ReadExactly(void *buffer, int length) {
  const int file = clientConnections[0].demofile;
  return file && FS_Read(buffer, length, file) == length;
}

// Takes the handle by reference and zeroes it, so closing it again does nothing and the tests for
// an open file see it as closed.
void CloseFile(int &file) {
  if (file) FS_FCloseFile(file);
  file = 0;
}

void SetDvarIntIfPresent(const char *name, int value) {
  if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
}

// CL_ReadDemoRecord has already consumed the type byte, so only the sequence and length remain of
// the header.
void ReadDemoMessage(int localClientNum) {
  client_connection_t &clc = clientConnections[localClientNum];
  uint8_t header[8];
  // A file that stops without an end record simply completes the demo.
  if (!ReadExactly(header, sizeof(header))) {
    CL_DemoCompleted();
    return;
  }
  const int sequence = GetInt(header);
  const int length = GetInt(header + 4);
  // The end record that CL_StopRecord_f writes. It must be tested before the range check, which
  // would report it as corrupt.
  if (length == -1) {
    CL_DemoCompleted();
    return;
  }
  // A length outside the message buffer is no record a recorder writes.
  if (length < 0 || length > DEMO_MAX_MESSAGE) {
    Com_Printf(CON_CHANNEL_CLIENT, "Demo file was corrupt.\n");
    CL_DemoCompleted();
    return;
  }
  static uint8_t data[DEMO_MAX_MESSAGE];
  if (length && !ReadExactly(data, length)) {
    Com_Printf(CON_CHANNEL_CLIENT, "Demo file was truncated.\n");
    CL_DemoCompleted();
    return;
  }
  clc.serverMessageSequence = sequence;
  clc.lastPacketTime = cls.realtime;
  msg_t msg{};
  MSG_InitReadOnly(&msg, data, length);
  MSG_BeginReading(&msg);
  const int acknowledge = MSG_ReadLong(&msg);
  // A message too short to hold the acknowledge is skipped, and playback goes on with the next
  // record.
  if (msg.overflowed) return;
  clc.reliableAcknowledge = acknowledge;
  // An acknowledge further behind than the reliable command window is moved up to the current
  // sequence, and the message is not parsed.
  if (clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS) {
    clc.reliableAcknowledge = clc.reliableSequence;
    return;
  }
  CL_ParseServerMessage(&msg);
}

void ReadDemoPredictedState() {
  uint8_t in[PREDICTED_RECORD_BYTES];
  // The index is read on its own so that it is checked before it selects a row.
  if (!ReadExactly(in, 4)) {
    CL_DemoCompleted();
    return;
  }
  const int index = GetInt(in);
  if (index < 0 || index >= PREDICTION_HISTORY) {
    Com_Printf(CON_CHANNEL_CLIENT, "Demo file was corrupt.\n");
    CL_DemoCompleted();
    return;
  }
  if (!ReadExactly(in + 4, PREDICTED_RECORD_BYTES - 4)) {
    Com_Printf(CON_CHANNEL_CLIENT, "Demo file was truncated.\n");
    CL_DemoCompleted();
    return;
  }
  client_active_t &cl = clients[0];
  predicted_state_t &row = cl.predictionHistory[index];
  const uint8_t *p = in + 4;
  for (float &v : row.origin) v = GetFloat(p), p += 4;
  for (float &v : row.velocity) v = GetFloat(p), p += 4;
  row.movementDir = GetInt(p), p += 4;
  row.bobCycle = GetInt(p), p += 4;
  row.serverTime = GetInt(p), p += 4;
  for (float &v : row.viewangles) v = GetFloat(p), p += 4;
  // The head is the slot after the row just read, so the last index wraps to 0. The count stops at
  // the size of the ring.
  cl.predictionHistoryHead = (index + 1) % PREDICTION_HISTORY;
  if (cl.predictionHistoryCount < PREDICTION_HISTORY) ++cl.predictionHistoryCount;
}

void NextDemo() {
  char text[MAX_STRING_CHARS];
  // Copied out because the dvar is emptied before the text is run.
  I_strncpyz(text, Dvar_GetStringByName("nextdemo"), sizeof(text));
  Com_DPrintf(CON_CHANNEL_CLIENT, "CL_NextDemo: %s\n", text);
  if (!text[0]) Com_Error(ERR_DISCONNECT, "Demo is over");
  // Emptied before the command runs, so it is used once and a value that the command itself sets
  // survives.
  Dvar_SetStringByName("nextdemo", "");
  Cbuf_AddText(0, text);
  Cbuf_AddText(0, "\n");
  Cbuf_Execute(0, 0);
}

const char *MapBaseName() {
  // The result lives in this one buffer and is overwritten by the next call; names are cut at 63
  // characters.
  static char name[64];
  const char *map = Info_ValueForKey(CL_GetConfigString(CS_SERVERINFO), "mapname");
  I_strncpyz(name, map, sizeof(name));
  return name;
}
}  // namespace

// Without slashes or "..", the name cannot lead out of the demos folder. "run-1.a" passes, while
// "a/b" and "a..b" do not.
bool CL_IsPlainDemoName(const char *name) {
  if (!name || !name[0] || strlen(name) > DEMO_NAME_MAX || strstr(name, "..")) return false;
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && !strchr("_-.", *c)) return false;
  return true;
}

void CL_Record_f() {
  client_connection_t &clc = clientConnections[0];
  if (Cmd_Argc() > 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "record <demoname>\n");
    return;
  }
  if (clc.demorecording) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Already recording.\n");
    return;
  }
  if (CL_State(0) != CA_ACTIVE) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "You must be in a level to record.\n");
    return;
  }
  char name[DEMO_NAME_MAX + 1];
  if (Cmd_Argc() == 2) {
    if (!CL_IsPlainDemoName(Cmd_GetArg(1))) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Invalid demo name \"%s\": letters, digits, '_', '-' and '.' only.\n",
                 Cmd_GetArg(1));
      return;
    }
    I_strncpyz(name, Cmd_GetArg(1), sizeof(name));
  } else {
    int number = 0;
    // Takes the first number with no file yet: with demo0000 and demo0001 present, the name
    // becomes demo0002.
    for (; number < 9999; ++number) {
      snprintf(name, sizeof(name), "demo%04i", number);
      if (!RecordedDemoExists(name)) break;
    }
    snprintf(name, sizeof(name), "demo%04i", number);
  }
  char fileName[MAX_OSPATH];
  DemoFileName(name, fileName, sizeof(fileName));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "recording to %s.\n", fileName);
  clc.demofile =
      FS_FOpenFileWriteToDirForThread("players", fs_localAppData ? fs_localAppData->current.string : "", fileName);
  if (!clc.demofile) {
    Com_PrintError(CON_CHANNEL_ERROR, "ERROR: couldn't open.\n");
    return;
  }
  if (Dvar_GetIntByName("cl_demoLiveStreaming")) {
    char textName[MAX_OSPATH];
    snprintf(textName, sizeof(textName), "demos/%s.txt", name);
    clc.demoLiveFile = FS_FOpenFileWrite(textName);
    // The demo file is already open here and must be closed again, since demorecording is not yet
    // set and CL_StopRecord_f would refuse to do it.
    if (!clc.demoLiveFile) {
      Com_PrintError(CON_CHANNEL_ERROR, "ERROR: couldn't open to write %s.\n", textName);
      CloseFile(clc.demofile);
      return;
    }
  }
  clc.demorecording = 1;
  I_strncpyz(clc.demoName, name, sizeof(clc.demoName));
  // While this is set, CL_RecordParsedMessage writes nothing, so the game state and prediction
  // rows below come first in the file.
  clc.demowaiting = 1;
  // Twice the message size leaves room for a compressed body that comes out larger than its
  // source.
  static uint8_t coded[DEMO_MAX_MESSAGE * 2];
  const int length = BuildGamestateMessage(coded, sizeof(coded));
  if (length > 0) WriteMessageRecord(clc.demofile, clc.serverMessageSequence, coded, length);
  const client_active_t &cl = clients[0];
  // Writes the whole ring, so that playback starts with every row filled. Noting the head
  // afterwards makes later calls append only rows added since.
  for (int i = 0; i < PREDICTION_HISTORY; ++i) WritePredictedRecord(clc.demofile, i, cl.predictionHistory[i]);
  clc.demoPredictedWritten = cl.predictionHistoryHead;
}

void CL_WritePendingDemoPredictedStates() {
  client_connection_t &clc = clientConnections[0];
  const client_active_t &cl = clients[0];
  if (!clc.demofile) return;
  // Catches up from the last row written to the head, wrapping at the end of the ring. From the
  // last index with the head at 2, it writes that last row, then 0 and 1.
  while (clc.demoPredictedWritten != cl.predictionHistoryHead) {
    WritePredictedRecord(clc.demofile, clc.demoPredictedWritten, cl.predictionHistory[clc.demoPredictedWritten]);
    clc.demoPredictedWritten = (clc.demoPredictedWritten + 1) % PREDICTION_HISTORY;
  }
}

// What remains after headerBytes must begin with the four-byte acknowledge, since ReadDemoMessage
// reads that first. A message shorter than its header is not written.
void CL_WriteDemoMessage(const msg_t *msg, int headerBytes) {
  const client_connection_t &clc = clientConnections[0];
  const int length = msg->cursize - headerBytes;
  if (!clc.demofile || length < 0) return;
  WriteMessageRecord(clc.demofile, clc.serverMessageSequence, msg->data + headerBytes, length);
}

void CL_RecordParsedMessage(const msg_t *msg, int headerBytes) {
  client_connection_t &clc = clientConnections[0];
  if (!clc.demorecording || clc.demowaiting) return;
  // Pending rows go ahead of the message, so playback has them in the history before it parses
  // that message.
  CL_WritePendingDemoPredictedStates();
  CL_WriteDemoMessage(msg, headerBytes);
  if (clc.demoLiveFile) {
    FS_Printf(clc.demoLiveFile, "%i\n", clients[0].serverTime);
    // A setting of 1 leaves the times to the file's buffering; anything above 1 pushes them out
    // after each message.
    if (Dvar_GetIntByName("cl_demoLiveStreaming") > 1) FS_Flush(clc.demoLiveFile);
  }
}

void CL_StopRecord_f() {
  client_connection_t &clc = clientConnections[0];
  if (!clc.demorecording) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Not recording a demo.\n");
    return;
  }
  if (clc.demofile) {
    // The end record has the shape of a message header with -1 for both sequence and length.
    uint8_t end[9];
    end[0] = DEMO_RECORD_MESSAGE;
    PutInt(end + 1, -1);
    PutInt(end + 5, -1);
    FS_Write(end, sizeof(end), clc.demofile);
  }
  CloseFile(clc.demofile);
  CloseFile(clc.demoLiveFile);
  clc.demorecording = 0;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Stopped demo.\n");
}

void CL_PlayDemo_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s <demoname>\n", Cmd_GetArg(0));
    return;
  }
  if (com_sv_running && com_sv_running->current.enabled) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "listen server cannot play a demo.\n");
    return;
  }
  char arg[MAX_STRING_CHARS];
  // Copied out of the command arguments, as the disconnect and the command run further down come
  // before its last use.
  I_strncpyz(arg, Cmd_GetArg(1), sizeof(arg));
  // One handler serves both commands, and the name it was called by decides whether the run is
  // timed.
  const bool timedemo = !I_stricmp(Cmd_GetArg(0), "timedemo");
  if (!CL_IsPlainDemoName(arg)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Invalid demo name \"%s\": letters, digits, '_', '-' and '.' only.\n", arg);
    return;
  }
  // Comes after the argument checks, so a refused command leaves the current connection alone.
  CL_Disconnect(0);
  char extension[16];
  snprintf(extension, sizeof(extension), ".dm_%d", DEMO_PROTOCOL);
  const size_t length = strlen(arg), extLength = strlen(extension);
  char fileName[MAX_OSPATH];
  // A name that already ends in the current extension, in either case, is used as typed; any other
  // name gets it appended. The strict comparison keeps a bare extension from counting as a full
  // name.
  if (length > extLength && !I_stricmp(arg + length - extLength, extension))
    snprintf(fileName, sizeof(fileName), "demos/%s", arg);
  else
    DemoFileName(arg, fileName, sizeof(fileName));
  client_connection_t &clc = clientConnections[0];
  FS_FOpenFileRead(fileName, &clc.demofile);
  if (!clc.demofile) Com_Error(ERR_DROP, "EXE_ERR_NOT_FOUND\x15%s", fileName);
  I_strncpyz(clc.demoName, arg, sizeof(clc.demoName));
  Con_Close(0);
  // The loop below runs only in the connected, stats and loading states, so without this it could
  // end before reading a record.
  CL_SetState(0, CA_CONNECTED);
  clc.demoplaying = 1;
  clc.timeDemo = timedemo;
  clc.demoPredictedWritten = 0;
  I_strncpyz(cls.servername, arg, sizeof(cls.servername));
  Cmd_ExecuteSingleCommand(0, 0, "selectStringTableEntryInDvar mp/didyouknow.csv 0 didyouknow");
  // Feeds records to the parser one after another until the client is past loading; from then on
  // records are no longer read here.
  for (;;) {
    const connstate_t state = CL_State(0);
    if (state != CA_CONNECTED && state != CA_SENDINGSTATS && state != CA_LOADING) break;
    CL_ReadDemoRecord(0);
  }
  clc.firstDemoFrameSkipped = 0;
  // Zero means that no playback time is set yet, so a first fast-forward step starts from
  // timeDemoBaseTime.
  clc.demoPlaybackTime = 0;
  SetDvarIntIfPresent("cl_demoFFSpeed", 0);
}

// Consumes one record: the type byte here, the remainder in the reader for that type. No open
// file, or no further byte, completes the demo.
void CL_ReadDemoRecord(int localClientNum) {
  client_connection_t &clc = clientConnections[localClientNum];
  uint8_t type;
  if (!clc.demofile || !ReadExactly(&type, 1)) {
    CL_DemoCompleted();
    return;
  }
  if (type == DEMO_RECORD_MESSAGE) ReadDemoMessage(localClientNum);
  else if (type == DEMO_RECORD_PREDICTED) ReadDemoPredictedState();
}

void CL_DemoCompleted() {
  client_connection_t &clc = clientConnections[0];
  if (clc.timeDemo) {
    const int elapsed = Sys_Milliseconds() - clc.timeDemoStart;
    // A start of 0 means no timed frame ran, and the elapsed test avoids dividing by zero. 600
    // frames in 20000 ms print as 20.0 seconds and 30.0 fps.
    if (clc.timeDemoStart && elapsed > 0)
      Com_Printf(CON_CHANNEL_DONT_FILTER, "%i frames, %3.1f seconds: %3.1f fps\n", clc.timeDemoFrames,
                 elapsed / 1000.0, clc.timeDemoFrames * 1000.0 / elapsed);
  }
  CloseFile(clc.timeDemoFile);
  clc.demoPlaybackTime = 0;
  SetDvarIntIfPresent("cl_demoFFSpeed", 0);
  SetDvarIntIfPresent("cl_demoSkipToTime", 0);
  // The disconnect precedes NextDemo because the command run there may itself start another demo.
  CL_Disconnect(0);
  NextDemo();
}

void CL_TimedemoServerTime() {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  const int now = Sys_Milliseconds();
  // Opened on the first timed frame. If that fails the handle stays 0, so no row is written and
  // the next frame tries again.
  if (!clc.timeDemoFile) {
    char name[MAX_OSPATH];
    snprintf(name, sizeof(name), "demos/timedemo_%s_mode_%i.csv", MapBaseName(), Dvar_GetIntByName("r_mode"));
    clc.timeDemoFile = FS_FOpenFileWrite(name);
  }
  // The first frame has no predecessor to measure from and only sets the start. Later frames each
  // write the number of frames before them and the milliseconds since the last one.
  if (!clc.timeDemoStart) {
    clc.timeDemoStart = now;
  } else if (clc.timeDemoFile) {
    FS_Printf(clc.timeDemoFile, "%i,%i\n", clc.timeDemoFrames, now - clc.timeDemoLastFrame);
  }
  // Raised before the time is computed, so the first frame lands 50 ms after the base. Each frame
  // advances demo time by 50 ms however long it took: with a base of 1000, the third frame is at
  // 1150.
  ++clc.timeDemoFrames;
  clc.timeDemoLastFrame = now;
  // Held at the int's end: the base is the demo's first snapshot time, which may lie near it.
  cl.serverTime = HeldInt(int64_t{clc.timeDemoBaseTime} + 50 * int64_t{clc.timeDemoFrames});
}

void CL_DemoPlaybackServerTime() {
  // Remembers the speed of the previous call, which is how the return from fast-forward to normal
  // is noticed.
  static int lastSpeed;
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  // While the skip target lies ahead of the current snapshot the speed is 500, or 25000 ms a call.
  // Otherwise cl_demoFFSpeed decides, where 2 gives 100 ms a call.
  const int speed =
      Dvar_GetIntByName("cl_demoSkipToTime") > cl.snap.serverTime ? 500 : Dvar_GetIntByName("cl_demoFFSpeed");
  if (speed > 0) {
    // In 64 bits and held: the speed may be any positive int and the demo's times lie anywhere.
    cl.serverTime = HeldInt(clc.demoPlaybackTime ? int64_t{clc.demoPlaybackTime} + 50 * int64_t{speed}
                                                 : int64_t{clc.timeDemoBaseTime} + 50);
    clc.demoPlaybackTime = cl.serverTime;
  } else if (lastSpeed > 0) {
    // The first normal call after a fast-forward sets all the clocks back to the snapshot that
    // playback has reached, and the delta is rebuilt to match.
    cl.oldServerTime = cl.serverTime = clc.demoPlaybackTime = cl.snap.serverTime;
    // In 64 bits and held, as the live client's delta: the demo's snapshot time may lie anywhere.
    cl.serverTimeDelta = HeldInt(int64_t{cl.snap.serverTime} - cls.realtime);
  } else {
    // At normal speed the playback time follows the server time, so a later fast-forward continues
    // from here.
    clc.demoPlaybackTime = cl.serverTime;
  }
  lastSpeed = speed;
}

// ---- what the rest of the client reads of the demo ----

const char *CL_DemoName() { return clientConnections[0].demoName; }

int64_t CL_DemoFileBytes() {
  const int file = clientConnections[0].demofile;
  // Gives the position only while recording; during playback the file is open too, but the result
  // is 0.
  return file && clientConnections[0].demorecording ? FS_FTell(file) : 0;
}

// Closes whatever is open and zeroes the handles, but leaves demorecording and demoplaying as they
// are.
void CL_CloseDemoFiles() {
  client_connection_t &clc = clientConnections[0];
  CloseFile(clc.demofile);
  CloseFile(clc.demoLiveFile);
  CloseFile(clc.timeDemoFile);
}
