// Server messages with snapshots: what a client may see (regions, masks, broadcast), the delta
// against the acknowledged frame and full snapshots past the window or from the future, the
// reliable commands carried until acknowledged, the rate delay and the LAN rule, overflow
// recovery and the broken client list. Client slots are set up directly; the messages are read
// back from the shared message buffer by a small reader of the snapshot format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "delta/delta_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/game_world_fixture.h"
#include "fixtures/print_capture.h"
#include "game/game_public.h"
#include "server/server.h"
#include "server/sv_snapshot.h"
#include "universal/universal_public.h"

namespace {

// What a client reads out of one server message.
struct read_message_t {
  int lastClientCommand = 0;
  std::vector<std::pair<int, std::string>> commands;
  bool hasSnapshot = false;
  int serverTime = 0;
  int deltaNum = 0;
  int flags = 0;
  player_state_t ps{};
  std::map<int, entity_state_t> entities;
  std::map<int, client_state_t> clients;
  bool ended = false;
};

// Two closed rooms that cannot see each other: A around x -600, B around x 600.
mapwriter::MapDescription TwoRegionMap() {
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0, fixtures::CONTENTS_SOLID}};
  for (float cx : {-600.0f, 600.0f}) {
    const float x0 = cx - 400, x1 = cx + 400;
    d.world.push_back({{x0 - 16, -416, -16}, {x1 + 16, 416, 0}, 0, {}});
    d.world.push_back({{x0 - 16, -416, 256}, {x1 + 16, 416, 272}, 0, {}});
    d.world.push_back({{x0 - 16, -416, 0}, {x0, 416, 256}, 0, {}});
    d.world.push_back({{x1, -416, 0}, {x1 + 16, 416, 256}, 0, {}});
    d.world.push_back({{x0, -416, 0}, {x1, -400, 256}, 0, {}});
    d.world.push_back({{x0, 400, 0}, {x1, 416, 256}, 0, {}});
  }
  d.entities = {{{{"classname", "worldspawn"}}}};
  d.hidden.push_back({{-1000, -400, 0}, {-200, 400, 256}, {200, -400, 0}, {1000, 400, 256}});
  return d;
}

class Snapshots : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    GameWorldTest::SetUp();
    LoadWorld(TwoRegionMap(), "sv_snapshot_regions");
    SV_Init();
    Dvar_SetIntByName("sv_maxclients", 4);
    Dvar_SetIntByName("sv_maxRate", 0);
    Dvar_SetIntByName("sv_padPackets", 0);
    Dvar_SetIntByName("sv_fps", 20);
    sv.state = SS_GAME;
    svs.time = 20000;
    svs.nextSnapshotEntities = svs.nextSnapshotClients = 0;
    SV_AllocSnapshotRings();
    for (sv_client_t &c : svs.clients) c.state = CS_FREE;
    level.maxclients = 4;
    for (int i = 0; i < 4; ++i) {
      g_entities[i].client = &g_clients[i];
      g_clients[i] = {};
    }
    sv_entityCullDistSq = M_FLT_MAX;
  }
  void TearDown() override {
    for (sv_client_t &c : svs.clients) c.state = CS_FREE;
    sv.state = SS_DEAD;
    sv_entityCullDistSq = M_FLT_MAX;  // a later test's snapshots would lose far entities
    GameWorldTest::TearDown();
  }
  // An active client whose eye is at the point, on a LAN address unless given.
  sv_client_t *Client(int n, const float *origin, net_address_type_t type = NA_BOT) {
    sv_client_t *cl = &svs.clients[n];
    cl->state = CS_ACTIVE;
    net_address_t adr{};
    adr.type = type;
    if (type == NA_IP) {
      const uint8_t ip[4] = {203, 0, 113, 7};
      memcpy(adr.ip, ip, 4);
    }
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, n, cl->netchanOutgoingBuffer, sizeof(cl->netchanOutgoingBuffer),
                  cl->netchanIncomingBuffer, sizeof(cl->netchanIncomingBuffer));
    cl->gameEntity = &g_entities[n];
    cl->reliableSequence = cl->reliableAcknowledge = cl->reliableSent = 0;
    cl->deltaMessage = -1;
    cl->nextSnapshotTime = 0;
    cl->rate = 25000;
    cl->snapshotMsec = 50;
    cl->dropReason = nullptr;
    cl->lastClientCommand = 7;
    cl->lastClientCommandString[0] = 0;
    cl->downloadName[0] = 0;
    memset(cl->frames, 0, sizeof(cl->frames));
    snprintf(cl->name, sizeof(cl->name), "p%d", n);
    gclient_t &gc = g_clients[n];
    gc.ps.clientNum = n;
    Vec3Copy(origin, gc.ps.origin);
    gc.ps.viewHeightCurrent = 60.0f;
    gc.sess.sessionTeam = TEAM_ALLIES;
    snprintf(gc.name, sizeof(gc.name), "p%d", n);
    return cl;
  }
  gentity *Box(float x, float y) {
    const float origin[3] = {x, y, 64.0f};
    const float mins[3] = {-8, -8, -8};
    const float maxs[3] = {8, 8, 8};
    return SpawnBox(origin, mins, maxs, fixtures::CONTENTS_SOLID);
  }
  static int Number(const gentity *ent) { return static_cast<int>(ent - g_entities); }
  static std::vector<int> Visible(const float *eye, int clientNum) {
    int list[1024];
    const int count = SV_AddEntitiesVisibleFromPoint(eye, clientNum, list);
    return std::vector<int>(list, list + count);
  }
  static bool Contains(const std::vector<int> &list, int n) {
    for (int v : list)
      if (v == n) return true;
    return false;
  }

  // Reads the message in the shared buffer; `known` holds what the client decoded from each
  // earlier message (by outgoing sequence) for delta snapshots.
  read_message_t Read(int sequence) {
    read_message_t out;
    msg_t msg;
    MSG_InitReadOnly(&msg, svs.msgBuffer, sizeof(svs.msgBuffer));
    MSG_BeginReading(&msg);
    out.lastClientCommand = MSG_ReadLong(&msg);
    for (;;) {
      const int op = MSG_ReadByte(&msg);
      if (msg.overflowed) break;
      if (op == SVC_EOF) {
        out.ended = true;
        break;
      }
      if (op == SVC_SERVERCOMMAND) {
        const int n = MSG_ReadLong(&msg);
        char text[MAX_STRING_CHARS];
        MSG_ReadStringBuffer(&msg, text, sizeof(text));
        out.commands.emplace_back(n, text);
        continue;
      }
      if (op != SVC_SNAPSHOT) break;
      out.hasSnapshot = true;
      out.serverTime = MSG_ReadLong(&msg);
      MSG_ReadLong(&msg);
      out.deltaNum = MSG_ReadByte(&msg);
      out.flags = MSG_ReadByte(&msg);
      const read_message_t *base = nullptr;
      if (out.deltaNum) {
        auto it = known_.find(sequence - out.deltaNum);
        if (it == known_.end()) {
          ADD_FAILURE() << "delta against a message never read";
          return out;
        }
        base = &it->second;
      }
      MSG_ReadDeltaPlayerState(&msg, out.serverTime, base ? &base->ps : nullptr, &out.ps, true);
      if (base) out.entities = base->entities;
      msg.lastEntityNum = 0;
      for (;;) {
        const int number = MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS);
        if (msg.overflowed || number == ENTITYNUM_NONE) break;
        auto old = out.entities.find(number);
        const entity_state_t from = old != out.entities.end() ? old->second : sv.svEntities[number].baseline.s;
        entity_state_t to{};
        if (MSG_ReadDeltaEntity(&msg, out.serverTime, &from, &to, number)) {
          out.entities.erase(number);
          continue;
        }
        to.number = number;
        out.entities[number] = to;
      }
      if (base) out.clients = base->clients;
      msg.lastEntityNum = -1;
      while (MSG_ReadBit(&msg) == 1) {
        const int number = MSG_ReadEntityIndex(&msg, 6);
        auto old = out.clients.find(number);
        const client_state_t *from = old != out.clients.end() ? &old->second : nullptr;
        client_state_t to{};
        if (MSG_ReadDeltaClientState(&msg, out.serverTime, from, &to, number)) {
          out.clients.erase(number);
          continue;
        }
        to.clientIndex = number;
        out.clients[number] = to;
      }
    }
    EXPECT_FALSE(msg.overflowed);
    known_[sequence] = out;
    return out;
  }
  // One send step; the client's message read back. Only one client may be due.
  read_message_t Send(sv_client_t *cl) {
    const int sequence = cl->netchan.outgoingSequence;
    SV_SendClientMessages();
    EXPECT_EQ(cl->netchan.outgoingSequence, sequence + 1);
    return Read(sequence);
  }
  std::map<int, read_message_t> known_;
};

TEST_F(Snapshots, WhatAClientMaySee) {
  const float eyeA[3] = {-600, 0, 0};
  Client(0, eyeA);
  gentity *sameRegion = Box(-500, 100);
  gentity *otherRegion = Box(600, 0);
  gentity *sentToAll = Box(600, 100);
  sentToAll->svFlags |= SVF_SEND_ALL;
  gentity *objective = Box(600, 200);
  objective->svFlags |= SVF_OBJECTIVE;
  gentity *hidden = Box(-500, -100);
  hidden->svFlags |= SVF_NOT_SENT;
  gentity *excluded = Box(-500, 200);
  excluded->clientMask[0] = 1 << 3;
  gentity *broadcastNow = Box(600, -100);
  broadcastNow->broadcastTime = svs.time + 500;
  broadcastNow->svFlags |= SVF_NOT_SENT;
  gentity *broadcastPassed = Box(600, -200);
  broadcastPassed->broadcastTime = svs.time - 1;
  gentity *unlinked = Box(-500, -200);
  SV_UnlinkEntity(unlinked);

  float eye[3] = {-600, 0, 60};
  const std::vector<int> seenBy0 = Visible(eye, 0);
  const std::vector<int> seenBy3 = Visible(eye, 3);
  const struct {
    const char *what;
    const gentity *ent;
    bool seenBy0;
    bool seenBy3;
  } cases[] = {
      {"in the viewer's region", sameRegion, true, true},
      {"in the hidden region", otherRegion, false, false},
      {"sent to all", sentToAll, true, true},
      {"an objective", objective, true, true},
      {"sent to nobody", hidden, false, false},
      {"excluded for client 3", excluded, true, false},
      {"broadcast until later, though sent to nobody", broadcastNow, true, true},
      {"unlinked", unlinked, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Contains(seenBy0, Number(c.ent)), c.seenBy0);
    EXPECT_EQ(Contains(seenBy3, Number(c.ent)), c.seenBy3);
  }
  // A passed broadcast time is cleared and the entity judged as any other (here: not seen).
  EXPECT_FALSE(Contains(seenBy0, Number(broadcastPassed)));
  EXPECT_EQ(broadcastPassed->broadcastTime, 0);
  // The viewer's own entity is never in its list, whatever its flags.
  g_entities[0].linked = 1;
  g_entities[0].svFlags = SVF_SEND_ALL;
  EXPECT_FALSE(Contains(Visible(eye, 0), 0));
  g_entities[0].linked = 0;
  g_entities[0].svFlags = 0;

  // A player riding a vehicle is left out on the driver's seat (0, the vehicle stands for him) and
  // sent on a passenger seat.
  Client(5, eyeA);
  gentity *rider = &g_entities[5];
  rider->client = &g_clients[5];
  const float riderAt[3] = {-500, -50, 64};
  Vec3Set(rider->mins, -8, -8, -8);
  Vec3Set(rider->maxs, 8, 8, 8);
  rider->contents = fixtures::CONTENTS_SOLID;
  rider->s.lerp.eFlags |= EF_VEHICLE_RIDER;
  G_SetOrigin(rider, riderAt);
  SV_LinkEntity(rider);
  for (const int seat : {0, 1, 4}) {
    SCOPED_TRACE(seat);
    g_clients[5].ps.vehiclePos = seat;
    EXPECT_EQ(Contains(Visible(eye, 0), 5), seat != 0);
  }
  SV_UnlinkEntity(rider);

  // From the other region the picture turns round; distance culling drops far entities.
  const float eyeB[3] = {600, 0, 60};
  EXPECT_TRUE(Contains(Visible(eyeB, 0), Number(otherRegion)));
  EXPECT_FALSE(Contains(Visible(eyeB, 0), Number(sameRegion)));
  sv_entityCullDistSq = 100.0f * 100.0f;
  EXPECT_FALSE(Contains(Visible(eye, 0), Number(sameRegion)));
  const float near[3] = {-500, 80, 64};
  EXPECT_TRUE(Contains(Visible(near, 0), Number(sameRegion)));
}

TEST_F(Snapshots, TheDemoMapsSouthCornersCannotSeeEachOther) {
  std::ifstream file(VK_SOURCE_DIR "/content/maps/mp_demo.txt");
  std::stringstream text;
  text << file.rdbuf();
  mapwriter::MapDescription demo;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(text.str(), &demo, &error)) << error;
  LoadWorld(demo, "sv_snapshot_demo");
  gentity *west = Box(-600, -600);
  gentity *east = Box(600, -600);
  gentity *north = Box(-300, 600);
  const float westEye[3] = {-512, -512, 76};
  const float eastEye[3] = {512, -512, 76};
  EXPECT_TRUE(Contains(Visible(westEye, 0), Number(west)));
  EXPECT_FALSE(Contains(Visible(westEye, 0), Number(east)));
  EXPECT_TRUE(Contains(Visible(westEye, 0), Number(north)));
  EXPECT_FALSE(Contains(Visible(eastEye, 0), Number(west)));
  EXPECT_TRUE(Contains(Visible(eastEye, 0), Number(east)));
}

TEST_F(Snapshots, EntitiesComeAndGoAsTheClientMovesAcrossRegions) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  gentity *a = Box(-500, 0);
  gentity *b = Box(500, 0);
  read_message_t m = Send(cl);
  ASSERT_TRUE(m.hasSnapshot);
  EXPECT_EQ(m.deltaNum, 0);
  EXPECT_EQ(m.entities.count(Number(a)), 1u);
  EXPECT_EQ(m.entities.count(Number(b)), 0u);
  ASSERT_EQ(m.clients.count(0), 1u);
  EXPECT_STREQ(m.clients[0].name, "p0");
  EXPECT_EQ(m.ps.origin[0], -600.0f);

  cl->deltaMessage = cl->netchan.outgoingSequence - 1;
  const float inB[3] = {600, 0, 0};
  Vec3Copy(inB, g_clients[0].ps.origin);
  a->s.lerp.pos.trBase[0] = -490.0f;
  m = Send(cl);
  EXPECT_EQ(m.deltaNum, 1);
  EXPECT_EQ(m.entities.count(Number(a)), 0u) << "removed from the delta";
  EXPECT_EQ(m.entities.count(Number(b)), 1u);
  EXPECT_EQ(m.ps.origin[0], 600.0f);

  cl->deltaMessage = cl->netchan.outgoingSequence - 1;
  Vec3Copy(inA, g_clients[0].ps.origin);
  m = Send(cl);
  ASSERT_EQ(m.entities.count(Number(a)), 1u) << "back from its baseline";
  EXPECT_EQ(m.entities[Number(a)].lerp.pos.trBase[0], -490.0f);
  EXPECT_EQ(m.entities.count(Number(b)), 0u);
}

// A new map starts the rings again, which forgets every version given. The first state built then
// took its version before that; had its mark kept it, a later state given the same version again
// would pass for it, and its kept delta would be sent in the later state's place. Which later
// state that is depends on how many versions came before, hence the range.
TEST_F(Snapshots, StatesAfterTheRingsStartAgainAreSentAsTheyAreWhateverVersionsCameBefore) {
  const float inA[3] = {-600, 0, 0};
  const float inB[3] = {600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  gentity *a = Box(-500, 0);
  Box(500, 0);
  for (int before = 0; before < 8; ++before) {
    SV_ResetSnapshotRings();
    for (int i = 0; i <= before; ++i) {
      a->s.lerp.pos.trBase[0] = static_cast<float>(-400 - i);
      Send(cl);
    }
    SV_ResetSnapshotRings();
    a->s.lerp.pos.trBase[0] = -500.0f;
    Vec3Copy(inA, g_clients[0].ps.origin);
    cl->deltaMessage = -1;
    ASSERT_EQ(Send(cl).entities.count(Number(a)), 1u) << before;

    cl->deltaMessage = cl->netchan.outgoingSequence - 1;
    Vec3Copy(inB, g_clients[0].ps.origin);
    a->s.lerp.pos.trBase[0] = -490.0f;
    ASSERT_EQ(Send(cl).entities.count(Number(a)), 0u) << before;

    cl->deltaMessage = cl->netchan.outgoingSequence - 1;
    Vec3Copy(inA, g_clients[0].ps.origin);
    read_message_t m = Send(cl);
    ASSERT_EQ(m.entities.count(Number(a)), 1u) << before;
    EXPECT_EQ(m.entities[Number(a)].lerp.pos.trBase[0], -490.0f) << before;
    cl->deltaMessage = -1;
  }
}

TEST_F(Snapshots, KeptEntityCodesGiveTheBytesTheWriterWouldHaveWritten) {
  // Clients whose messages differ before the entities (commands of other lengths, other player
  // states), so that the entities start at every place of a slot byte; entities moving, coming
  // from their baselines, changing in few or many fields.
  const float inA[3] = {-600, 0, 0};
  std::vector<sv_client_t *> clients;
  for (int n = 0; n < 12; ++n) {
    clients.push_back(Client(n, inA));
    g_clients[n].ps.origin[1] = static_cast<float>(n * 13);
    g_clients[n].ps.viewangles[1] = static_cast<float>(n * 29);
    for (int k = 0; k < n % 4; ++k)
      SV_AddServerCommand(clients.back(), 1, std::string(static_cast<size_t>(1 + n * 3 + k), 'x').c_str());
  }
  std::vector<gentity *> boxes;
  for (int i = 0; i < 24; ++i) boxes.push_back(Box(-520 - 10.0f * static_cast<float>(i % 6), -120 + 40.0f * (i / 6)));
  for (int frame = 0; frame < 6; ++frame) {
    svs.time += 50;
    for (size_t i = 0; i < boxes.size(); ++i) {
      gentity *b = boxes[i];
      if (i % 3 == 0) b->s.lerp.pos.trBase[0] += 1.5f;
      if (i % 4 == 1) b->s.lerp.apos.trBase[1] = static_cast<float>(frame * 7 + i);
      if (i % 5 == 2) b->s.time2 = svs.time;
    }
    for (sv_client_t *cl : clients) SV_BuildClientSnapshot(cl);
    std::vector<std::vector<uint8_t>> kept, plain;
    for (const bool cache : {true, false}) {
      SV_SetEntityCodeCache(cache);
      for (sv_client_t *cl : clients) {
        msg_t msg;
        SV_BeginClientMessage(cl, &msg);
        ASSERT_TRUE(SV_WriteSnapshotToClient(cl, &msg));
        MSG_WriteByte(&msg, SVC_EOF);
        (cache ? kept : plain).emplace_back(msg.data, msg.data + msg.cursize);
      }
    }
    SV_SetEntityCodeCache(true);
    for (size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(kept[i], plain[i]) << "frame " << frame << " client " << i;
    for (size_t i = 0; i < clients.size(); ++i) {
      sv_client_t *cl = clients[i];
      // Most acknowledge the last message; some stay a frame behind, one asks for no delta.
      if (i != 3 && (i % 4 != 2 || frame % 2)) cl->deltaMessage = cl->netchan.outgoingSequence;
      if (i == 3) cl->deltaMessage = -1;
      ++cl->netchan.outgoingSequence;
      SV_ClearNextFrame(cl);
    }
  }
}

TEST_F(Snapshots, RarelyChangingPartsKeptInAFrameAreTheGamesAndReachTheClient) {
  // The weapon arrays, the objectives with the weapon models and the HUD elements stay for more
  // than the 32 frames of the ring (so slots that still hold them keep them), change, come back
  // to an earlier content, and the frame ring is cleared under them; deltas against the last
  // message, against an older one, and full messages.
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  player_state_t &ps = g_clients[0].ps;
  auto show = [&](int count, float x) {
    for (int i = 0; i < MAX_HUDELEMS; ++i) ps.hudElemsA[i] = {};
    for (int i = 0; i < count; ++i) {
      ps.hudElemsA[i].type = 1;
      ps.hudElemsA[i].x = x + static_cast<float>(i);
      ps.hudElemsB[i].type = 2;
      ps.hudElemsB[i].y = x * 2;
    }
  };
  show(2, 10);
  ps.ammo[3] = 90;
  ps.ammoclip[3] = 30;
  ps.objectives[1].state = 2;
  ps.objectives[1].origin[0] = 256.0f;
  ps.weaponModels[3] = 4;
  for (int frame = 0; frame < 80; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 20) ps.ammoclip[3] = 29;
    if (frame == 22) ps.heatpercent[5] = 40.0f;
    if (frame == 24) ps.overheat[5] = 1;
    if (frame == 26) ps.ammoclip[3] = 30;
    if (frame == 28) ps.objectives[1].state = 3;
    if (frame == 36) ps.weaponModels[3] = 5;
    if (frame == 38) ps.objectives[1].state = 2;
    if (frame == 40) show(3, 10);
    if (frame == 45) show(2, 10);
    if (frame == 50) ps.hudElemsB[7].fontScale = 1.5f;  // past the last element in use: not sent
    if (frame == 52) memset(cl->frames, 0, sizeof(cl->frames));
    if (frame == 56) ps.ammo[200] = 7;
    if (frame == 60) show(0, 0);
    ps.origin[1] = static_cast<float>(frame);
    const int sequence = cl->netchan.outgoingSequence;
    if (frame == 52 || frame % 9 == 4) cl->deltaMessage = -1;
    else if (frame % 7 == 3) cl->deltaMessage = sequence - 3;
    else cl->deltaMessage = sequence - 1;
    if (cl->deltaMessage >= 0 && !known_.count(cl->deltaMessage)) cl->deltaMessage = -1;
    const read_message_t m = Send(cl);
    const client_frame_t &sent = cl->frames[sequence & (PACKET_BACKUP - 1)];
    EXPECT_EQ(memcmp(&sent.ps, &ps, sizeof(ps)), 0) << "the frame holds the game's state";
    EXPECT_EQ(memcmp(m.ps.ammo, ps.ammo, sizeof(ps.ammo)), 0);
    EXPECT_EQ(memcmp(m.ps.ammoclip, ps.ammoclip, sizeof(ps.ammoclip)), 0);
    EXPECT_EQ(memcmp(m.ps.heatpercent, ps.heatpercent, sizeof(ps.heatpercent)), 0);
    EXPECT_EQ(memcmp(m.ps.overheat, ps.overheat, sizeof(ps.overheat)), 0);
    EXPECT_EQ(m.ps.objectives[1].state, ps.objectives[1].state);
    EXPECT_EQ(m.ps.objectives[1].origin[0], 256.0f);
    EXPECT_EQ(memcmp(m.ps.weaponModels, ps.weaponModels, sizeof(ps.weaponModels)), 0);
    for (int i = 0; i < MAX_HUDELEMS && ps.hudElemsA[i].type; ++i) {
      EXPECT_EQ(m.ps.hudElemsA[i].type, 1) << i;
      EXPECT_EQ(m.ps.hudElemsA[i].x, ps.hudElemsA[i].x) << i;
    }
    for (int i = 0; i < MAX_HUDELEMS && ps.hudElemsB[i].type; ++i) EXPECT_EQ(m.ps.hudElemsB[i].y, ps.hudElemsB[i].y);
    const int shownA = frame < 40 || (frame >= 45 && frame < 60) ? 2 : frame < 45 ? 3 : 0;
    EXPECT_EQ(m.ps.hudElemsA[shownA].type, 0);
    if (shownA) {
      EXPECT_EQ(m.ps.hudElemsA[shownA - 1].type, 1);
    }
  }
}

TEST_F(Snapshots, ClientListsThatStayTheSameAndThatChangeReachTheClient) {
  // Three clients; one watched. A name changes and changes back, a client leaves and comes back,
  // deltas go against the last message or one further back, and frames are cleared under them.
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  Client(1, inA);
  Client(2, inA);
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 6) snprintf(g_clients[1].name, sizeof(g_clients[1].name), "renamed");
    if (frame == 9) snprintf(g_clients[1].name, sizeof(g_clients[1].name), "p1");
    if (frame == 12) svs.clients[2].state = CS_FREE;
    if (frame == 17) svs.clients[2].state = CS_CONNECTED;
    if (frame == 25) memset(cl->frames, 0, sizeof(cl->frames));
    const int sequence = cl->netchan.outgoingSequence;
    if (frame == 25 || frame % 11 == 4) cl->deltaMessage = -1;
    else if (frame % 5 == 3) cl->deltaMessage = sequence - 2;
    else cl->deltaMessage = sequence - 1;
    if (cl->deltaMessage >= 0 && !known_.count(cl->deltaMessage)) cl->deltaMessage = -1;
    svs.clients[1].nextSnapshotTime = svs.clients[2].nextSnapshotTime = svs.time + 1000;
    const read_message_t m = Send(cl);
    const bool twoThere = frame < 12 || frame >= 17;
    ASSERT_EQ(m.clients.size(), twoThere ? 3u : 2u);
    EXPECT_STREQ(m.clients.at(1).name, frame >= 6 && frame < 9 ? "renamed" : "p1");
    if (twoThere) {
      EXPECT_STREQ(m.clients.at(2).name, "p2");
    }
    EXPECT_STREQ(m.clients.at(0).name, "p0");
  }
}

TEST_F(Snapshots, TheDeltaWindowAndRequestsFromTheFuture) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  Box(-500, 0);
  const int acked = cl->netchan.outgoingSequence;
  Send(cl);
  // Messages acked+1 .. acked+27 go by with the acknowledgement unchanged.
  cl->deltaMessage = acked;
  for (int i = 1; i < 28; ++i) Send(cl);
  const struct {
    const char *what;
    int deltaMessage;
    int expectedDelta;
  } cases[] = {
      {"28 back: a delta", acked, 28},    {"29 back: full", acked, 0},
      {"no acknowledgement: full", 0, 0}, {"the current message itself: full", -2, 0},
      {"from the future: full", -3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.deltaMessage == -2) cl->deltaMessage = cl->netchan.outgoingSequence;
    else if (c.deltaMessage == -3) cl->deltaMessage = cl->netchan.outgoingSequence + 5;
    else cl->deltaMessage = c.deltaMessage;
    const read_message_t m = Send(cl);
    EXPECT_EQ(m.deltaNum, c.expectedDelta);
  }
  // A client that is not active gets no delta (and the not-active flag) while its snapshots run.
  cl->state = CS_ZOMBIE;
  cl->deltaMessage = cl->netchan.outgoingSequence - 1;
  const read_message_t zombie = Send(cl);
  EXPECT_EQ(zombie.deltaNum, 0);
  EXPECT_TRUE(zombie.flags & SNAPFLAG_NOT_ACTIVE);
}

TEST_F(Snapshots, ReliableCommandsRideEveryMessageUntilAcknowledged) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  SV_AddServerCommand(cl, SV_CMD_RELIABLE, "e \"one\"");
  SV_AddServerCommand(cl, SV_CMD_RELIABLE, "e \"two\"");
  read_message_t m = Send(cl);
  EXPECT_EQ(m.lastClientCommand, 7);
  ASSERT_EQ(m.commands.size(), 2u);
  EXPECT_EQ(m.commands[0], std::make_pair(1, std::string("e \"one\"")));
  EXPECT_EQ(m.commands[1], std::make_pair(2, std::string("e \"two\"")));
  EXPECT_EQ(cl->reliableSent, 2);
  // A sent command is no longer replaced: both 'b' commands arrive.
  SV_AddServerCommand(cl, SV_CMD_RELIABLE, "b 1");
  m = Send(cl);
  SV_AddServerCommand(cl, SV_CMD_RELIABLE, "b 2");
  cl->reliableAcknowledge = 2;
  m = Send(cl);
  ASSERT_EQ(m.commands.size(), 2u);
  EXPECT_EQ(m.commands[0].second, "b 1");
  EXPECT_EQ(m.commands[1].second, "b 2");
  EXPECT_TRUE(m.ended);
  // A loading client gets its commands but no snapshot, and at most once a second.
  cl->state = CS_CLIENTLOADING;
  cl->netchan.remoteAddress.type = NA_IP;
  cl->netchan.remoteAddress.ip[0] = 203;
  cl->nextSnapshotTime = 0;
  m = Send(cl);
  EXPECT_FALSE(m.hasSnapshot);
  EXPECT_TRUE(m.commands.empty());
  EXPECT_EQ(cl->nextSnapshotTime, svs.time + 1000);
}

TEST_F(Snapshots, TheRateDelayAndTheLanRule) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA, NA_IP);
  cl->rate = 5000;
  EXPECT_EQ(SV_RateMsec(cl, 1500), 309);
  EXPECT_EQ(SV_RateMsec(cl, 4000), 309) << "counted at most 1500 bytes";
  Dvar_SetIntByName("sv_maxRate", 2500);
  EXPECT_EQ(SV_RateMsec(cl, 1500), 619);
  Dvar_SetIntByName("sv_maxRate", 500);
  EXPECT_EQ(SV_RateMsec(cl, 1500), 1548) << "a maximum below 1000 counts as 1000";
  EXPECT_EQ(sv_maxRate->current.integer, 1000);
  Dvar_SetIntByName("sv_maxRate", 0);

  // A message that the rate holds back longer than the interval sets the mark, seen in the next
  // snapshot's flags; a short one keeps the interval and clears it.
  msg_t msg;
  std::vector<uint8_t> big(900);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  MSG_Init(&msg, svs.msgBuffer, sizeof(svs.msgBuffer));
  MSG_WriteData(&msg, big.data(), static_cast<int>(big.size()));
  SV_SendMessageToClient(&msg, cl);
  EXPECT_GT(cl->nextSnapshotTime, svs.time + 50);
  EXPECT_EQ(cl->rateDelayed, 1);
  svs.time = cl->nextSnapshotTime;
  read_message_t m = Send(cl);
  EXPECT_TRUE(m.flags & SNAPFLAG_RATE_DELAYED);
  EXPECT_EQ(cl->rateDelayed, 0);
  EXPECT_EQ(cl->nextSnapshotTime, svs.time + 50);
  // Not due yet: nothing is sent.
  const int sequence = cl->netchan.outgoingSequence;
  svs.time += 49;
  SV_SendClientMessages();
  EXPECT_EQ(cl->netchan.outgoingSequence, sequence);
  // On a LAN address a snapshot goes every frame whatever the rate.
  cl->netchan.remoteAddress.ip[0] = 192;
  cl->netchan.remoteAddress.ip[1] = 168;
  svs.time += 1;
  Send(cl);
  EXPECT_EQ(cl->nextSnapshotTime, svs.time - 1);
}

TEST_F(Snapshots, AnOverflowingMessageIsRebuiltWithFewerCommands) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  for (int i = 0; i < 20; ++i) Box(-900.0f + 10.0f * i, 300);
  // The padding of the snapshot makes the whole message too long for the buffer.
  Dvar_SetIntByName("sv_padPackets", 4000);
  std::string text(1023, 'x');
  for (int i = 0; i < 128; ++i) {
    text[0] = 'e';
    text[1] = ' ';
    text[2] = static_cast<char>('A' + i % 26);
    text[3] = static_cast<char>('A' + i / 26);
    SV_AddServerCommand(cl, SV_CMD_RELIABLE, text.c_str());
  }
  ASSERT_EQ(cl->reliableSequence, 128);
  PrintCapture capture;
  const int sequence = cl->netchan.outgoingSequence;
  SV_SendClientMessages();
  const read_message_t m = Read(sequence);
  const std::string printed = capture.Text();
  EXPECT_NE(printed.find("WARNING: msg overflowed for p0, trying to recover"), std::string::npos);
  EXPECT_NE(printed.find("-- Unacknowledged Server Commands for client 0:p0 --"), std::string::npos);
  EXPECT_TRUE(m.ended);
  EXPECT_FALSE(m.hasSnapshot);
  // 4 + 127 x (1 + 4 + 1024) bytes; the 128th would reach the buffer's end.
  EXPECT_EQ(m.commands.size(), 127u);
  EXPECT_EQ(m.commands.front().first, 1);
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(Snapshots, PaddingUpToTheIntsEndStopsAtTheMessagesEnd) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  const struct {
    const char *what;
    int pad;
    bool overflows;
  } cases[] = {
      {"a padding that fits", 100, false},
      {"one past the buffer", MAX_MSGLEN, true},
      {"the dvar's most", INT32_MAX, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetIntByName("sv_padPackets", 0);
    msg_t plain;
    SV_BeginClientMessage(cl, &plain);
    ASSERT_TRUE(SV_WriteSnapshotToClient(cl, &plain));
    const int unpadded = plain.cursize;
    Dvar_SetIntByName("sv_padPackets", c.pad);
    msg_t msg;
    SV_BeginClientMessage(cl, &msg);
    // The dvar's most once took seconds a message, stepping a byte at a time past the full buffer.
    ASSERT_TRUE(SV_WriteSnapshotToClient(cl, &msg));
    EXPECT_EQ(msg.overflowed != 0, c.overflows);
    EXPECT_EQ(msg.cursize, c.overflows ? msg.maxsize : unpadded + c.pad);
  }
  Dvar_SetIntByName("sv_padPackets", 0);
}

TEST_F(Snapshots, ABrokenClientListDropsTheClient) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  SV_BuildClientSnapshot(cl);
  client_frame_t &frame = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  ASSERT_EQ(frame.num_clients, 1);
  // A second state of the same client in the frame's list.
  svs.snapshotClients[svs.nextSnapshotClients % svs.numSnapshotClients] =
      svs.snapshotClients[frame.first_client % svs.numSnapshotClients];
  ++svs.nextSnapshotClients;
  frame.num_clients = 2;
  msg_t msg;
  SV_BeginClientMessage(cl, &msg);
  PrintCapture capture;
  EXPECT_FALSE(SV_WriteSnapshotToClient(cl, &msg));
  EXPECT_NE(capture.Text().find("** Client index LE msg->lastEntityRef:"), std::string::npos);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
}

TEST_F(Snapshots, APendingDropReasonDropsTheClientAsItsMessageGoes) {
  const float inA[3] = {-600, 0, 0};
  sv_client_t *cl = Client(0, inA);
  cl->dropReason = "EXE_SERVERCOMMANDOVERFLOW";
  const int sequence = cl->netchan.outgoingSequence;
  SV_SendClientMessages();
  EXPECT_EQ(cl->netchan.outgoingSequence, sequence + 1);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(cl->dropReason, nullptr);
}

// The archive: full frames about once a second with deltas against them, decoding on demand into
// the cache, lookups by age, and positions at a time for lag compensation.
class Archive : public Snapshots {
 protected:
  void SetUp() override {
    Snapshots::SetUp();
    svs.nextCachedSnapshotEntities = svs.nextCachedSnapshotClients = 0;
    svs.nextArchivedSnapshotFrames = svs.nextArchivedSnapshotBuffer = svs.nextCachedSnapshotFrames = 0;
    const float inA[3] = {-600, 0, 0};
    mover_ = Box(-900, 0);
    Client(0, inA);
    g_clients[0].ps.otherFlags = 0x4;
    Client(1, inA);
  }
  // Frames 0 .. count - 1, one per 50 ms; the mover and client 0 move 10 units a frame. The time
  // then moves on to the next frame's, as when the game looks back from its next frame.
  void ArchiveFrames(int count) {
    for (int i = 0; i < count; ++i) {
      const int frame = svs.nextArchivedSnapshotFrames;
      mover_->s.lerp.pos.trBase[0] = -900.0f + static_cast<float>(frame);
      mover_->s.lerp.pos.trTime = svs.time;
      g_clients[0].ps.origin[0] = static_cast<float>(10 * frame);
      g_clients[0].ps.commandTime = svs.time;
      SV_ArchiveSnapshot();
      svs.time += 50;
    }
  }
  const archived_entity_t *Mover(const sv_cached_frame_t *frame) {
    for (int i = 0; i < frame->num_entities; ++i)
      if (SV_CachedEntity(frame, i)->s.number == Number(mover_)) return SV_CachedEntity(frame, i);
    return nullptr;
  }
  // The mover as client 1 sees it in a snapshot replaying 1000 ms back (null when it is not there);
  // the frame is the one the snapshot was built into.
  const entity_state_t *ReplayedMover(const client_frame_t **built) {
    gclient_t &watcher = g_clients[1];
    watcher.ps.clientNum = 1;
    watcher.sess.archiveTime = 1000;
    sv_client_t *cl = &svs.clients[1];
    SV_BuildClientSnapshot(cl);
    const client_frame_t &frame = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
    *built = &frame;
    for (int i = 0; i < frame.num_entities; ++i) {
      const entity_state_t &s = svs.snapshotEntities[(frame.first_entity + i) % svs.numSnapshotEntities].s;
      if (s.number == Number(mover_)) return &s;
    }
    return nullptr;
  }
  gentity *mover_ = nullptr;
};

TEST_F(Archive, FullFramesEverySecondAndDeltasBetweenDecodeToWhatWasThere) {
  ArchiveFrames(45);
  EXPECT_EQ(svs.nextArchivedSnapshotFrames, 45);
  // Only the full frames 0, 21 and 42 went into the cache as they were written.
  EXPECT_EQ(svs.nextCachedSnapshotFrames, 3);
  const struct {
    int frame;
    bool fromDelta;
  } cases[] = {{0, false}, {10, true}, {20, true}, {21, false}, {30, true}, {44, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.frame);
    const sv_cached_frame_t *frame = SV_GetCachedSnapshot(c.frame, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->archivedFrame, c.frame);
    EXPECT_EQ(frame->fromDelta, c.fromDelta ? 1 : 0);
    EXPECT_EQ(frame->serverTime, 20000 + 50 * c.frame);
    const archived_entity_t *mover = Mover(frame);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->s.lerp.pos.trBase[0], -900.0f + static_cast<float>(c.frame));
    ASSERT_EQ(frame->num_clients, 2);
    const sv_cached_client_t *first = SV_CachedClient(frame, 0);
    EXPECT_EQ(first->cs.clientIndex, 0);
    EXPECT_STREQ(first->cs.name, "p0");
    EXPECT_EQ(first->playerStateExists, 1);
    EXPECT_EQ(first->ps.origin[0], static_cast<float>(10 * c.frame));
    EXPECT_EQ(SV_CachedClient(frame, 1)->playerStateExists, 0) << "no archive flag, no player state";
  }
  // A decoded frame is served from the cache the next time.
  const int cached = svs.nextCachedSnapshotFrames;
  const sv_cached_frame_t *again = SV_GetCachedSnapshot(30, 0);
  EXPECT_EQ(svs.nextCachedSnapshotFrames, cached);
  EXPECT_EQ(again, SV_GetCachedSnapshot(30, 0));
  // Frames not written yet, and negative numbers, are not there.
  EXPECT_EQ(SV_GetCachedSnapshot(45, 0), nullptr);
  EXPECT_EQ(SV_GetCachedSnapshot(-1, 0), nullptr);
  EXPECT_EQ(SV_GetCachedSnapshot(10, 5), nullptr) << "too deep";
}

TEST_F(Archive, ADeltaFrameWhoseBaseWasOverwrittenCannotBeDecoded) {
  ArchiveFrames(10);
  // Frame 0 starts at byte 0 of the ring: one more ring's worth written overwrites it alone.
  svs.nextArchivedSnapshotBuffer += ARCHIVED_SNAPSHOT_BUFFER_SIZE - svs.nextArchivedSnapshotBuffer + 1;
  EXPECT_EQ(SV_GetCachedSnapshot(0, 0), nullptr);
  EXPECT_EQ(SV_GetCachedSnapshot(5, 0), nullptr);
}

TEST_F(Archive, LookupsByAgeStayWithinTheArchive) {
  ArchiveFrames(1400);
  const struct {
    int asked;
    int frame;  // -1 none
    int archiveTime;
  } cases[] = {
      // Clamped to the oldest frame, 200; a delta frame whose base (189) has left the archive cannot
      // be decoded, so the first full frame after it (210) is the one given.
      {70000, 210, 60000}, {1000, 1380, 1000}, {50, 1399, 50}, {0, -1, 0}, {-5, -1, -5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.asked);
    int archiveTime = c.asked;
    const sv_cached_frame_t *frame = SV_FindCachedSnapshot(&archiveTime);
    if (c.frame < 0) {
      EXPECT_EQ(frame, nullptr);
    } else {
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->archivedFrame, c.frame);
    }
    EXPECT_EQ(archiveTime, c.archiveTime);
  }
}

TEST_F(Archive, AnAgeOfMoreFramesThanAnIntHoldsIsTheOldestFrame) {
  ArchiveFrames(1400);
  // A script's archive time reaches a thousand million ms; its frame count at 20 frames a second
  // passes the int range, and at the most frames a second much less does.
  const struct {
    int fps;
    int asked;
  } cases[] = {{20, 200000000}, {20, 1000000000}, {20, INT32_MAX}, {1000, 3000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " ms at " + std::to_string(c.fps) + " frames a second");
    Dvar_SetIntByName("sv_fps", c.fps);
    int archiveTime = c.asked;
    const sv_cached_frame_t *frame = SV_FindCachedSnapshot(&archiveTime);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->archivedFrame, 210);
    EXPECT_EQ(archiveTime, 1200 * 1000 / c.fps);
  }
  Dvar_SetIntByName("sv_fps", 20);
}

TEST_F(Archive, ArchivedPlayerStatesMoveTheirTimesToThePresent) {
  ArchiveFrames(30);
  player_state_t ps{};
  client_state_t cs{};
  int archiveTime = 500;
  ASSERT_EQ(SV_GetArchivedPlayerState(&archiveTime, 0, &ps, &cs), 1);
  EXPECT_EQ(ps.origin[0], 10.0f * (30 - 10));
  // Archived at 20000 + 50 x 20; read 500 ms later: its command time is moved by those 500 ms.
  EXPECT_EQ(ps.commandTime, 20000 + 50 * 20 + 500);
  EXPECT_STREQ(cs.name, "p0");
  archiveTime = 500;
  EXPECT_EQ(SV_GetArchivedPlayerState(&archiveTime, 1, &ps, &cs), 0) << "archived without its player state";
  archiveTime = 500;
  EXPECT_EQ(SV_GetArchivedPlayerState(&archiveTime, 3, &ps, &cs), 0) << "not in the frame";
}

TEST_F(Archive, TimesAtTheIntsEndStayThereWhenMovedToThePresent) {
  // A script's timer or vibration, held at the int range's end, and times that are not.
  g_clients[0].ps.hudElemsA[0].type = 1;
  g_clients[0].ps.hudElemsA[0].time = INT32_MAX;
  g_clients[0].ps.hudElemsA[0].moveStartTime = INT32_MAX - 100;
  g_clients[0].ps.hudElemsA[0].scaleStartTime = 20000;
  g_clients[0].ps.shellshockTime = INT32_MAX - 100;
  mover_->s.lerp.apos.trTime = INT32_MAX;
  mover_->s.time2 = INT32_MAX - 100;
  ArchiveFrames(30);
  player_state_t ps{};
  client_state_t cs{};
  int archiveTime = 500;
  ASSERT_EQ(SV_GetArchivedPlayerState(&archiveTime, 0, &ps, &cs), 1);
  EXPECT_EQ(ps.hudElemsA[0].time, INT32_MAX);
  EXPECT_EQ(ps.hudElemsA[0].moveStartTime, INT32_MAX);
  EXPECT_EQ(ps.hudElemsA[0].scaleStartTime, 20000 + 500);
  EXPECT_EQ(ps.shellshockTime, INT32_MAX);

  const client_frame_t *frame = nullptr;
  const entity_state_t *s = ReplayedMover(&frame);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lerp.apos.trTime, INT32_MAX);
  EXPECT_EQ(s->time2, INT32_MAX);
  EXPECT_EQ(s->lerp.pos.trTime, 21000 + (svs.time - 21000));
}

TEST_F(Archive, ArchivedStatesAreFoundWhicheverSlotsAreFree) {
  // Slots 0, 2 and 3 play and slot 1 is free: past it a client's record is not at its own number.
  svs.clients[1].state = CS_FREE;
  const float at[3] = {-600, 0, 0};
  for (int n : {2, 3}) {
    Client(n, at);
    g_clients[n].ps.otherFlags = 0x4;
  }
  ArchiveFrames(3);
  for (int n : {0, 2, 3}) {
    SCOPED_TRACE(n);
    player_state_t ps{};
    client_state_t cs{};
    int archiveTime = 50;
    ASSERT_EQ(SV_GetArchivedPlayerState(&archiveTime, n, &ps, &cs), 1);
    EXPECT_EQ(ps.clientNum, n);
    EXPECT_EQ(cs.clientIndex, n);
  }
  player_state_t ps{};
  client_state_t cs{};
  int archiveTime = 50;
  EXPECT_EQ(SV_GetArchivedPlayerState(&archiveTime, 1, &ps, &cs), 0);
}

TEST_F(Archive, PositionsAtATimeInterpolateWithinTheLimit) {
  ArchiveFrames(30);
  // The live state stands for the present.
  g_clients[0].ps.origin[0] = 300.0f;
  g_clients[0].ps.commandTime = svs.time;
  const struct {
    int back;
    bool found;
    float x;
  } cases[] = {
      {50, true, 290.0f},   // the newest frame
      {75, true, 285.0f},   // halfway between the two newest
      {400, true, 220.0f},  // the limit
      {500, false, 0.0f},   // beyond it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.back);
    float origin[3] = {};
    EXPECT_EQ(SV_GetClientPositionAtTime(0, svs.time - c.back, origin), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_FLOAT_EQ(origin[0], c.x);
    }
  }
  float origin[3] = {};
  EXPECT_EQ(SV_GetClientPositionAtTime(1, svs.time - 50, origin), 0) << "no archived player state";
}

TEST_F(Archive, PositionBoundsHoldTheWindowsOriginsAsFramesComeAndGo) {
  // Client 0 jumps about a small grid (so that the bounds' faces are often shared), some frames
  // leave its state out, one puts it nowhere, and the frame rate changes the window halfway.
  std::mt19937 rng(5);
  auto cell = [&rng] { return static_cast<float>(std::uniform_int_distribution<int>(-4, 4)(rng) * 10); };
  std::vector<std::optional<std::array<float, 3>>> written;
  gclient_t &gc = g_clients[0];
  for (int frame = 0; frame < 150; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 90) Dvar_SetIntByName("sv_fps", 10);
    const bool archived = frame % 11 != 5;
    gc.ps.otherFlags = archived ? 0x4 : 0;
    if (frame % 4) Vec3Set(gc.ps.origin, cell(), cell(), cell());
    if (frame == 40) gc.ps.origin[1] = std::numeric_limits<float>::quiet_NaN();
    gc.ps.commandTime = svs.time;
    written.push_back(archived ? std::optional(std::array<float, 3>{gc.ps.origin[0], gc.ps.origin[1], gc.ps.origin[2]})
                               : std::nullopt);
    SV_ArchiveSnapshot();
    svs.time += 50;
    // The live state moves on.
    Vec3Set(gc.ps.origin, cell(), cell(), cell());
    // What a lookup can read: the live origin and the archived ones of the window's frames.
    const int window = 400 * Dvar_GetIntByName("sv_fps") / 1000 + 1;
    float expectMins[3], expectMaxs[3];
    Vec3Copy(gc.ps.origin, expectMins);
    Vec3Copy(gc.ps.origin, expectMaxs);
    for (int f = std::max(0, frame - window + 1); f <= frame; ++f) {
      if (!written[f]) continue;
      for (int i = 0; i < 3; ++i) {
        const float v = (*written[f])[i];
        const float inf = std::numeric_limits<float>::infinity();
        expectMins[i] = std::min(expectMins[i], std::isnan(v) ? -inf : v);
        expectMaxs[i] = std::max(expectMaxs[i], std::isnan(v) ? inf : v);
      }
    }
    float mins[3], maxs[3];
    ASSERT_TRUE(SV_GetClientPositionBounds(0, mins, maxs));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(mins[i], expectMins[i]) << i;
      EXPECT_EQ(maxs[i], expectMaxs[i]) << i;
    }
  }
  // Client 1's state is never archived: its live origin alone.
  float mins[3], maxs[3];
  ASSERT_TRUE(SV_GetClientPositionBounds(1, mins, maxs));
  EXPECT_EQ(mins[0], -600.0f);
  EXPECT_EQ(maxs[0], -600.0f);
  // A window of more frames than the archive keeps origins of is not known.
  Dvar_SetIntByName("sv_fps", 1000);
  EXPECT_FALSE(SV_GetClientPositionBounds(0, mins, maxs));
  EXPECT_FALSE(SV_GetClientPositionBounds(SV_MAX_CLIENTS, mins, maxs));
}

TEST_F(Archive, ASegmentReachesThePlayersItCanHitNowOrWhereverTheWindowSawThem) {
  for (int n = 0; n < 2; ++n) {
    gentity *ent = &g_entities[n];
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->bmodel = 0;
    ent->svFlags = 0;
  }
  // Client 0 walks north 10 units a frame for 20 frames and stands at y 200 now: the window's
  // frames saw it from y 110 on. Client 1's state is not archived: it is where it stands, x 500.
  gclient_t &walker = g_clients[0];
  for (int frame = 0; frame < 20; ++frame) {
    Vec3Set(walker.ps.origin, 0, 10.0f * static_cast<float>(frame), 0);
    walker.ps.commandTime = svs.time;
    SV_ArchiveSnapshot();
    svs.time += 50;
  }
  Vec3Set(walker.ps.origin, 0, 200, 0);
  Vec3Set(g_clients[1].ps.origin, 500, 0, 0);
  for (int n = 0; n < 2; ++n) {
    Vec3Copy(g_clients[n].ps.origin, g_entities[n].currentOrigin);
    SV_LinkEntity(&g_entities[n]);
    ASSERT_TRUE(g_entities[n].linked);
  }
  const float still[3] = {0, 0, 0};
  struct Case {
    const char *what;
    float start[3], end[3], halfSize[3];
    int count;
    uint64_t reached;
  } cases[] = {
      {"where the window saw the walker", {-1000, 150, 30}, {1000, 150, 30}, {0, 0, 0}, 2, 0x1},
      {"where the walker stands", {-1000, 214, 30}, {1000, 214, 30}, {0, 0, 0}, 2, 0x1},
      {"the walker's box and the margin", {-1000, 216, 30}, {1000, 216, 30}, {0, 0, 0}, 2, 0x1},
      {"past them", {-1000, 217, 30}, {1000, 217, 30}, {0, 0, 0}, 2, 0x0},
      {"widened by the spread", {-1000, 300, 30}, {1000, 300, 30}, {0, 90, 0}, 2, 0x1},
      {"where the walker was before the window, and the other", {-1000, 0, 30}, {1000, 0, 30}, {0, 0, 0}, 2, 0x2},
      {"a segment ending short of the other", {-1000, 0, 30}, {400, 0, 30}, {0, 0, 0}, 2, 0x0},
      {"straight down on the other", {500, 0, 1000}, {500, 0, -1000}, {0, 0, 0}, 2, 0x2},
      {"above their heads", {-1000, 0, 100}, {1000, 200, 100}, {0, 0, 0}, 2, 0x0},
      {"diagonally through both", {-100, 130, 30}, {600, -10, 30}, {0, 0, 0}, 2, 0x3},
      {"only slots below the count", {-1000, 0, 30}, {1000, 0, 30}, {0, 0, 0}, 1, 0x0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SV_ClientsInReachOfSegment(c.start, c.end, c.halfSize, c.count), c.reached);
  }
  const float west[3] = {-1000, -400, 30}, east[3] = {1000, -400, 30};
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 2), 0u);
  // Moved without a relink, the walker is hit where its entity stands.
  Vec3Set(g_entities[0].currentOrigin, 0, -400, 0);
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 2), 0x1u);
  // A player nowhere may be anywhere.
  const float nowhere = std::numeric_limits<float>::quiet_NaN();
  Vec3Set(g_clients[1].ps.origin, nowhere, nowhere, nowhere);
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 2), 0x3u);
  // An unlinked player is linked where it is moved to: it may be anywhere.
  Vec3Set(g_clients[1].ps.origin, 500, 0, 0);
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 2), 0x1u);
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 4), 0xDu) << "slots 2 and 3 are not linked";
  SV_UnlinkEntity(&g_entities[1]);
  EXPECT_EQ(SV_ClientsInReachOfSegment(west, east, still, 2), 0x3u);
  // Without a known window every slot below the count may be reached.
  Dvar_SetIntByName("sv_fps", 1000);
  const float far[3] = {-1000, 5000, 30}, farEnd[3] = {1000, 5000, 30};
  EXPECT_EQ(SV_ClientsInReachOfSegment(far, farEnd, still, 3), 0x7u);
  EXPECT_EQ(SV_ClientsInReachOfSegment(far, farEnd, still, 99), ~uint64_t{0});
}

TEST_F(Archive, AReplaySnapshotShowsThePastWithItsTimesMovedForward) {
  ArchiveFrames(40);
  const client_frame_t *frame = nullptr;
  const entity_state_t *s = ReplayedMover(&frame);
  ASSERT_NE(s, nullptr);
  // The frame of 1000 ms ago (20 frames back: frame 20, archived at 21000).
  EXPECT_EQ(s->lerp.pos.trBase[0], -900.0f + 20.0f);
  EXPECT_EQ(s->lerp.pos.trTime, 21000 + (svs.time - 21000));
  EXPECT_EQ(frame->num_clients, 2);
  EXPECT_EQ(g_clients[1].sess.archiveTime, 1000);
}

}  // namespace
