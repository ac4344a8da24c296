// What the HUD's chat, vote and status-effect texts read and change of the records the server's
// commands fill.
#include "cgame/cg_frame.h"
#include "cgame/cg_servercmds.h"

namespace {
// Holds the dvar within 0 to CG_CHAT_LINES, because the result serves as the ring's modulus and so
// bounds the slots read from chatLines. A missing dvar gives 0, a ring without lines.
int ChatHeight() {
  const int height = CG_DvarInt("cg_chatHeight", 0);
  return height < 0 ? 0 : (height > CG_CHAT_LINES ? CG_CHAT_LINES : height);
}
bool ValidClient(int localClientNum) { return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS; }
}  // namespace

cg_chat_ring_view_t CG_GetChatRing(int localClientNum) {
  if (!ValidClient(localClientNum)) return {};
  const cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  return {ChatHeight(), st.chatWrite, st.chatDisplayStart};
}

const char *CG_GetChatRingLine(int localClientNum, int n, int *time) {
  if (time) *time = 0;
  const int height = ChatHeight();
  // A zero height must leave here, before the modulo below divides by it.
  if (!ValidClient(localClientNum) || height <= 0) return "";
  const cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  if (n < st.chatDisplayStart || n >= st.chatWrite || n < 0) return "";
  const cg_chat_line_t &line = st.chatLines[n % height];
  if (time) *time = line.time;
  return line.text;
}

void CG_DropOldestChatLine(int localClientNum) {
  if (!ValidClient(localClientNum)) return;
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  // The start stops at chatWrite, so dropping from an empty ring changes nothing.
  if (st.chatDisplayStart < st.chatWrite) ++st.chatDisplayStart;
}

cg_vote_view_t CG_GetVote(int localClientNum) {
  if (!ValidClient(localClientNum)) return {0, 0, 0, ""};
  const cgs_t &cgs = cgsArray[localClientNum];
  return {cgs.voteTime, cgs.voteYes, cgs.voteNo, cgs.voteString};
}

void CG_StopTimedScreenEffect(int localClientNum, int kind) {
  if (!ValidClient(localClientNum)) return;
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  switch (kind) {
    case 0:
      // The stored record is cleared along with the running effect, which flag 0 addresses; the
      // other kinds follow the same pair of steps.
      st.burning = cg_timed_record_t{};
      CG_StartFlameFX(localClientNum, 0);
      break;
    case 1:
      st.electrified = cg_timed_record_t{};
      CG_StartElectrifiedFX(localClientNum, 0);
      break;
    case 2:
      st.transported = cg_timed_record_t{};
      CG_StartTransporterFX(localClientNum, 0);
      break;
    default:
      break;
  }
}
