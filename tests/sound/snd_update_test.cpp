// The channels' frame: pausing, the stop sets, chaining, the effects-sound queue filled from several
// threads, a lost device signalled from the render thread, and the debug overlay and lists.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

// Column row for the alias tables, to which a test adds its own rows of nine fields. The 2d rows
// leave the last three columns empty (both distances and the chained alias), hence the three
// commas at their end.
const char *kHeader = "name,file,spatialized,loop,bus,type,dist_min,dist_max,chainaliasname\n";

struct DrawnLine {
  float start[3], end[3];
  int frames;
};
struct DrawnText {
  std::string text;
  float origin[3];
  float scale;
};
// The drawing hooks below capture nothing, so what they record goes into static lists. These
// outlive a test, which is why a count means something only after a clear.
std::vector<DrawnLine> &Lines() {
  static std::vector<DrawnLine> lines;
  return lines;
}
std::vector<DrawnText> &Texts() {
  static std::vector<DrawnText> texts;
  return texts;
}

class SoundUpdate : public SoundPlay {
 protected:
  // Empties both lists and routes the sound code's debug lines and strings into them, so a test
  // can compare what a frame drew. The arguments left unnamed in the two hooks are not recorded.
  void CaptureDebugDrawing() {
    Lines().clear();
    Texts().clear();
    // The points arrive as pointers, so their three components are copied into the record instead
    // of keeping the addresses.
    snd_clientServices.addDebugLine = [](const float *a, const float *b, const float *, int, int frames) {
      Lines().push_back(DrawnLine{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, frames});
    };
    snd_clientServices.addDebugString = [](const float *at, const float *, float scale, const char *text, int) {
      Texts().push_back(DrawnText{text, {at[0], at[1], at[2]}, scale});
    };
  }
};

// Plays the same file on two buses, one that a game pause halts and one that it leaves running.
// The paused channel has to come back with its times moved by the length of the pause, the other
// with its times untouched.
TEST_F(SoundUpdate, APauseShiftsThePausableChannelsOnly) {
  Begin(std::string(kHeader) + "game,t/long.wav,2d,,sfx,loaded,,,\n" + "menu,t/long.wav,2d,,ui,loaded,,,\n");
  const int game = ChannelOf(Play("game"));
  const int menu = ChannelOf(Play("menu"));
  Frame();
  ASSERT_TRUE(g_sndOutput.voices[game].playing);
  // Both pairs of times are taken before the pause, as the base for the shifts checked at the end.
  const int start[2] = {g_snd.chaninfo[game].startTime, g_snd.chaninfo[menu].startTime};
  const int end[2] = {g_snd.chaninfo[game].endTime, g_snd.chaninfo[menu].endTime};
  Dvar_SetIntByName("cl_paused", 1);
  Frame();
  EXPECT_TRUE(SND_IsPaused());
  EXPECT_TRUE(g_snd.chaninfo[game].paused);
  EXPECT_FALSE(g_sndOutput.voices[game].playing);
  EXPECT_FALSE(g_snd.chaninfo[menu].paused);
  // The pause was taken up in the frame before this one and ends in the frame after it, so it
  // lasts 9984 + 16 = 10000 ms, the default frame being 16 ms.
  Frame(9984);
  Dvar_SetIntByName("cl_paused", 0);
  Frame();
  EXPECT_FALSE(SND_IsPaused());
  EXPECT_FALSE(g_snd.chaninfo[game].paused);
  EXPECT_TRUE(g_sndOutput.voices[game].playing);
  // Start and end move by the same 10000 ms, so the sound keeps its length and goes on from where
  // it was halted.
  EXPECT_EQ(g_snd.chaninfo[game].startTime, start[0] + 10000);
  EXPECT_EQ(g_snd.chaninfo[game].endTime, end[0] + 10000);
  EXPECT_EQ(g_snd.chaninfo[menu].startTime, start[1]);
  EXPECT_EQ(g_snd.chaninfo[menu].endTime, end[1]);
}

// The sound clock is the process's millisecond clock, which wraps round the int range after some
// 24 days: a frame or a pause across the wrap lasts its few milliseconds.
TEST_F(SoundUpdate, AFrameAndAPauseAcrossTheClocksWrapLastTheirFewMilliseconds) {
  Begin(std::string(kHeader) + "game,t/long.wav,2d,,sfx,loaded,,,\n");
  // From here to INT_MIN + 100 the clock moves 99 + 1 + 100 = 200 ms. A plain signed difference of
  // the two values would overflow instead.
  Now() = INT_MAX - 99;
  SND_Update();
  const int handle = Play("game");
  const int game = ChannelOf(handle);
  ASSERT_GE(game, 0);
  // The order of these four calls matters: with rate 0 the volume jumps to 0.25, and with rate 1
  // the 0.75 becomes a target to move to. After 200 ms the value is 0.25 + 0.2 x 1 = 0.45.
  ASSERT_TRUE(SND_SetSoundVolumeRate(handle, 0));
  ASSERT_TRUE(SND_SetSoundVolume(handle, 0.25f));
  ASSERT_TRUE(SND_SetSoundVolumeRate(handle, 1.0f));
  ASSERT_TRUE(SND_SetSoundVolume(handle, 0.75f));
  Now() = INT_MIN + 100;
  SND_Update();
  float value = -1;
  ASSERT_TRUE(SND_GetSoundVolume(handle, &value));
  EXPECT_NEAR(value, 0.45f, 1e-4f) << "200 ms at 1 per second";
  Now() = INT_MAX - 9;
  Dvar_SetIntByName("cl_paused", 1);
  SND_Update();
  ASSERT_TRUE(g_snd.chaninfo[game].paused);
  // The pause began at INT_MAX - 9 and ends here, 9 + 1 + 10 = 20 ms later. The channel has to
  // resume as after any short pause.
  Now() = INT_MIN + 10;
  Dvar_SetIntByName("cl_paused", 0);
  SND_Update();
  EXPECT_FALSE(g_snd.chaninfo[game].paused);
  EXPECT_TRUE(g_sndOutput.voices[game].playing);
}

// Starts a menu, a local, a world and a streamed sound for each flag value and checks which
// survive. In these cases 0x8 ends the stream alone, 0 ends the local and world sounds but spares
// the menu sound and the stream, and 0x20 ends all four.
TEST_F(SoundUpdate, StopSoundsStopsItsSets) {
  Begin(std::string(kHeader) + "local,t/long.wav,2d,,sfx,loaded,,,\n" + "world,t/long.wav,3d,,sfx,loaded,10,500,\n" +
        "stream,t/stream.wav,3d,,sfx,streamed,10,500,\n");
  struct Case {
    int flags;
    bool menuStays, localStays, worldStays, streamStays;
  } cases[] = {{0x8, true, true, true, false}, {0, true, false, false, true}, {0x20, false, false, false, false}};
  for (const Case &c : cases) {
    // The menu sound uses the same alias as the local one. What sets it apart is the last
    // argument, 0, so the flags must go by how a sound was started and not by its alias.
    const int menu = SND_PlayLocalSoundAlias(Alias("local"), 0, 0);
    const int local = Play("local");
    const int world = Play("world", 10);
    const int stream = Play("stream", 10);
    ASSERT_NE(menu, -1);
    ASSERT_NE(stream, -1);
    SND_StopSounds(c.flags);
    EXPECT_EQ(SND_IsHandlePlaying(menu), c.menuStays) << c.flags;
    EXPECT_EQ(SND_IsHandlePlaying(local), c.localStays) << c.flags;
    EXPECT_EQ(SND_IsHandlePlaying(world), c.worldStays) << c.flags;
    EXPECT_EQ(SND_IsHandlePlaying(stream), c.streamStays) << c.flags;
    // Ends the survivors, so the next case starts with no sound left over from this one.
    SND_StopSounds(0x20);
  }
}

// Covers three chains: to another alias, to the alias itself, and to a name that no row defines.
// The first starts the next sound in the ended one's place; the other two leave no channel in use,
// and the self-chain is reported as well.
TEST_F(SoundUpdate, AnEndedSoundChainsToItsNextAlias) {
  Begin(std::string(kHeader) + "first,t/tone.wav,3d,,sfx,loaded,10,500,second\n" +
        "second,t/long.wav,3d,,sfx,loaded,10,500,\n" + "again,t/tone.wav,3d,,sfx,loaded,10,500,again\n" +
        "lost,t/tone.wav,3d,,sfx,loaded,10,500,missing\n");
  struct Case {
    const char *alias;
    const char *next;
    bool reported;
  } cases[] = {{"first", "second", false}, {"again", nullptr, true}, {"lost", nullptr, false}};
  for (const Case &c : cases) {
    // Entity 12 and x 40 are chosen to be recognised again: the chained sound must take both over
    // from the one that ended.
    const int handle = Play(c.alias, 40, 0, 0, 12);
    Frame();
    // Renders past the end of t/tone.wav. Rendering alone does not start the chained sound; the
    // next Frame notices the end. The capture opens in between, so the report it finds comes from
    // that frame.
    Audio_NullRender(4800 + 480);
    PrintCapture capture;
    Frame();
    EXPECT_FALSE(SND_IsHandlePlaying(handle)) << c.alias;
    // Compares for equality with the expected flag, so the message must also be absent in the two
    // cases that do not chain to themselves.
    EXPECT_EQ(capture.Text().find("Soundalias \"again\" is trying to chain to itself - check sound .csv files and "
                                  "correct.\n") != std::string::npos,
              c.reported)
        << capture.Text();
    const snd_channel_t *next = nullptr;
    // A channel in use has its alias set. The ended sound must have cleared its own, so what this
    // finds is the chained sound, and a null result means nothing is playing.
    for (const snd_channel_t &channel : g_snd.chaninfo)
      if (channel.alias) next = &channel;
    if (!c.next) {
      EXPECT_EQ(next, nullptr) << c.alias;
      continue;
    }
    ASSERT_TRUE(next) << c.alias;
    EXPECT_STREQ(next->alias->aliasName, c.next);
    EXPECT_EQ(next->entity, 12);
    EXPECT_FLOAT_EQ(next->origin[0], 40);
    // The chained t/long.wav would still hold a channel in the next case and be taken for its
    // result.
    SND_StopSounds(0x20);
  }
}

// Four threads queue twelve sounds each, 48 requests for 44 places. Whatever the order of the
// threads, 44 must be kept and 48 - 44 = 4 refused, each refusal with its own report. A lost or
// doubled count would show in either number.
TEST_F(SoundUpdate, FxQueueFromFourThreadsKeepsFortyFourSounds) {
  Begin(std::string(kHeader) + "spark,t/long.wav,3d,,sfx,loaded,10,5000,\n");
  const snd_alias_t *spark = Alias("spark");
  ASSERT_TRUE(spark);
  SND_ClearFxSounds();
  std::string printed;
  {
    PrintCapture capture;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([spark, t] {
        const float at[3] = {10, static_cast<float>(t), 0};
        for (int i = 0; i < 12; ++i) SND_QueueFxSound(spark, 1022, at);
      });
    // All workers must have ended before the text is read; otherwise a late report could be
    // missing from the count.
    for (std::thread &worker : workers) worker.join();
    printed = capture.Text();
  }
  size_t reports = 0;
  for (size_t at = printed.find("ERROR: too many FX sounds 44\n"); at != std::string::npos;
       at = printed.find("ERROR: too many FX sounds 44\n", at + 1))
    ++reports;
  EXPECT_EQ(reports, 4u) << printed;
  SND_PlayFxSounds();
  EXPECT_EQ(ActiveChannels(SND_FIRST_WORLD_CHANNEL, SND_WORLD_CHANNELS), 44);
  SND_PlayFxSounds();
  EXPECT_EQ(ActiveChannels(SND_FIRST_WORLD_CHANNEL, SND_WORLD_CHANNELS), 44) << "playing empties the queue";
}

// A request made on another thread must not touch the channels there. It is kept until the next
// Frame on the test's own thread, which then pauses or resumes them.
TEST_F(SoundUpdate, ALostDeviceSignalledFromTheRenderThreadPausesAtTheNextUpdate) {
  Begin(std::string(kHeader) + "game,t/long.wav,2d,,sfx,loaded,,,\n");
  const int game = ChannelOf(Play("game"));
  Frame();
  // SND_UpdatePause is called on this thread too, to show that even then the pause state and the
  // channel stay as they were until Frame runs.
  std::thread render([] {
    SND_SetLostDevicePause(true);
    SND_UpdatePause();
  });
  render.join();
  EXPECT_FALSE(SND_IsPaused()) << "the render thread only sets the request";
  EXPECT_FALSE(g_snd.chaninfo[game].paused);
  Frame();
  EXPECT_TRUE(SND_IsPaused());
  EXPECT_TRUE(g_snd.chaninfo[game].paused);
  // The release takes the same way as the request: the flag is cleared on the other thread and the
  // channel resumes in the Frame below.
  std::thread back([] { SND_SetLostDevicePause(false); });
  back.join();
  Frame();
  EXPECT_FALSE(g_snd.chaninfo[game].paused);
}

TEST_F(SoundUpdate, TheDebugOverlayAndListsDescribeTheWorldChannels) {
  Begin(std::string(kHeader) + "ahead,t/long.wav,3d,,sfx,loaded,10,500,\n");
  const int handle = Play("ahead", 100);
  const int channel = ChannelOf(handle);
  CaptureDebugDrawing();
  // One row for each overlay mode, with the number of lines and the exact texts in drawing order.
  // Mode 2 adds the alias name before the details, and mode 3 keeps the details but draws 3 lines
  // instead of 6. The time grows by 16 ms a row, as the same sound plays through all of them.
  struct Case {
    int mode;
    size_t lines;
    std::vector<std::string> texts;
  } cases[] = {
      {0, 0, {}},
      {1, 6, {"Details: ahead", "File: t/long.wav", "Owner: World", "Distance: 100 / 500", "Time: 0.016"}},
      {2, 6, {"ahead", "Details: ahead", "File: t/long.wav", "Owner: World", "Distance: 100 / 500", "Time: 0.032"}},
      {3, 3, {"Details: ahead", "File: t/long.wav", "Owner: World", "Distance: 100 / 500", "Time: 0.048"}},
  };
  for (const Case &c : cases) {
    if (c.mode == 0) Now() -= 16;  // the first line's time counts from the start
    Dvar_SetIntByName("snd_draw3D", c.mode);
    Lines().clear();
    Texts().clear();
    Frame();
    EXPECT_EQ(Lines().size(), c.lines) << c.mode;
    std::vector<std::string> texts;
    for (const DrawnText &text : Texts()) texts.push_back(text.text);
    EXPECT_EQ(texts, c.texts) << c.mode;
  }
  // Each verbose line sits 12 x scale below the one before; the scale follows the distance.
  ASSERT_EQ(Texts().size(), 5u);
  // For the distance of 100 this gives 0.85 x 100 x 0.00175 = 0.14875, so neighbouring lines are
  // 12 x 0.14875 = 1.785 units apart. The texts are those of the last case, mode 3.
  const float scale = 0.85f * 100 * 0.00175f;
  EXPECT_FLOAT_EQ(Texts()[0].scale, scale);
  EXPECT_NEAR(Texts()[1].origin[2], Texts()[0].origin[2] - 12 * scale, 1e-4f);

  std::vector<snd_channel_debug_info_t> records(44);
  EXPECT_EQ(SND_GetWorldChannelDebugInfo(records.data()), 44);
  // The records count from the first world channel, so the channel number has to be made relative
  // before it serves as an index.
  const snd_channel_debug_info_t &record = records[channel - SND_FIRST_WORLD_CHANNEL];
  EXPECT_STREQ(record.fileName, "t/long.wav");
  EXPECT_STREQ(record.aliasName, "ahead");
  EXPECT_EQ(record.channel, channel - SND_FIRST_WORLD_CHANNEL);
  EXPECT_FLOAT_EQ(record.distance, 100);
  EXPECT_FLOAT_EQ(record.pitch, 1);
  EXPECT_EQ(record.entity, 1022);
  // One sound is playing, so slot 0 is idle unless the sound sits there, and then slot 1 is. An
  // idle record has an empty file name and -1 for both channel and priority.
  const int idle = channel == SND_FIRST_WORLD_CHANNEL ? 1 : 0;
  EXPECT_STREQ(records[idle].fileName, "");
  EXPECT_EQ(records[idle].channel, -1);
  EXPECT_FLOAT_EQ(records[idle].priority, -1);
  // The same array is used again: its 44 records have room for the 16 local and the 10 stream
  // ones.
  EXPECT_EQ(SND_GetLocalChannelDebugInfo(records.data()), 16);
  EXPECT_EQ(SND_GetStreamChannelDebugInfo(records.data()), 10);
}

// The verbose blocks of one entity stack downwards from where the last one ended. A server's origin
// may be far away or no number, and an alias file's range may reach it: the block's end is held in
// the int range (no number ends nowhere), and the next block of the entity starts from that.
TEST_F(SoundUpdate, AVerboseBlockOfAFarOrNoNumberSoundEndsInTheIntRange) {
  Begin(std::string(kHeader) + "far,t/long.wav,3d,,sfx,loaded,10,1e12,\n");
  CaptureDebugDrawing();
  Dvar_SetIntByName("snd_draw3D", 3);
  struct Case {
    const char *name;
    float farX;
    float nextZ;  // where the next block of the entity starts: its own origin is at z 0
  } cases[] = {
      {"far", 1e11f, static_cast<float>(INT_MIN)},
      {"no number", std::nanf(""), 0.0f},
  };
  for (const Case &c : cases) {
    SND_StopSounds(0x20);
    // Both sounds belong to the same entity, so the second block is stacked on the end of the
    // first. By the scale checked above, a distance of 1e11 makes one line step 12 x 1.4875e8 =
    // 1.785e9 units, so two steps already pass INT_MIN.
    ASSERT_NE(Play("far", c.farX), -1) << c.name;
    ASSERT_NE(Play("far", 100), -1) << c.name;
    Texts().clear();
    Frame();
    // Mode 3 draws five texts for a sound, so two sounds give ten and index 5 is the first line of
    // the second block.
    ASSERT_EQ(Texts().size(), 10u) << c.name;
    EXPECT_EQ(Texts()[5].text, "Details: far") << c.name;
    // An exact comparison works here because INT_MIN is a power of two, which a float holds
    // without rounding.
    EXPECT_EQ(Texts()[5].origin[2], c.nextZ) << c.name;
  }
}
}  // namespace

namespace {
TEST_F(SoundUpdate, PlayLocalPlaysAheadOfListenerZeroAndMarksThePlace) {
  Begin(std::string(kHeader) + "ahead,t/long.wav,3d,,sfx,loaded,10,5000,\n");
  const float origin[3] = {10, 0, 0};
  // The first row is the forward direction, here +y. Without further arguments the sound is placed
  // 100 units ahead: (10, 0, 0) + 100 x (0, 1, 0) = (10, 100, 0). With 500 and 90 it turns from +y
  // to +x and lands at (510, 0, 0).
  const float facingY[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  SND_SetListener(0, 0, origin, facingY);
  CaptureDebugDrawing();
  struct Case {
    const char *command;
    const char *printed;
    float size;
  } cases[] = {{"snd_playLocal ahead", "Playing local sound alias \"ahead\" at (10.00, 100.00, 0.00).\n", 0.5f},
               {"snd_playLocal ahead 500 90", "Playing local sound alias \"ahead\" at (510.00, 0.00, 0.00).\n", 1.5f}};
  for (const Case &c : cases) {
    Lines().clear();
    Texts().clear();
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, c.command);
    EXPECT_EQ(capture.Text(), c.printed) << c.command;
    ASSERT_EQ(Lines().size(), 3u) << c.command;
    for (const DrawnLine &line : Lines()) EXPECT_EQ(line.frames, 200);
    // The first marker line spans 10 x size along x: 5 units at distance 100 and 15 at distance
    // 500, so the farther mark is drawn larger.
    EXPECT_FLOAT_EQ(Lines()[0].end[0] - Lines()[0].start[0], 10 * c.size);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].text, "ahead");
    EXPECT_FLOAT_EQ(Texts()[0].scale, c.size);
  }
  EXPECT_EQ(ActiveChannels(SND_FIRST_WORLD_CHANNEL, SND_WORLD_CHANNELS), 2) << "both requests play";
}

TEST_F(SoundUpdate, EntitySoundsStopByLoopOrBusAndScriptVolumesFollowTheirHandles) {
  Begin(std::string(kHeader) + "loop,t/long.wav,3d,looping,sfx,loaded,10,500,\n" +
        "once,t/long.wav,3d,,sfx,loaded,10,500,\n" + "line,t/long.wav,3d,,voice,loaded,10,500,\n");
  // Three sounds belong to entity 3 and one to entity 4, whose loop has to survive every stop
  // aimed at entity 3.
  const int loop = Play("loop", 10, 0, 0, 3);
  const int once = Play("once", 10, 0, 0, 3);
  const int line = Play("line", 10, 0, 0, 3);
  const int other = Play("loop", 10, 0, 0, 4);
  // The name given is in capitals while the alias is in lower case, so the match must ignore case.
  // The loop of the same entity is left playing by this call.
  SND_StopEntitySounds(3, "LINE");
  EXPECT_FALSE(SND_IsHandlePlaying(line)) << "a bus that stops on death, by name";
  EXPECT_TRUE(SND_IsHandlePlaying(loop));
  SND_StopEntitySounds(3, nullptr);
  EXPECT_FALSE(SND_IsHandlePlaying(loop));
  EXPECT_TRUE(SND_IsHandlePlaying(once)) << "a one-shot on an ordinary bus plays out";
  EXPECT_TRUE(SND_IsHandlePlaying(other));

  // A volume above 1 is accepted, but its target is held at 1.
  EXPECT_TRUE(SND_SetSoundVolume(once, 2));
  const snd_channel_t *channel = SND_FindChannelByHandle(once);
  EXPECT_FLOAT_EQ(channel->scriptVolume.target, 1);
  EXPECT_TRUE(SND_SetSoundVolume(once, 0.25f));
  Frame(1000);
  EXPECT_FLOAT_EQ(channel->scriptVolume.current, 0.25f);
  EXPECT_FALSE(SND_SetSoundVolume(-1, 1));
  const int byName = SND_PlaySoundAliasByNameWithVolume("once", 5, channel->origin, 0.5f);
  ASSERT_NE(byName, -1);
  EXPECT_FLOAT_EQ(SND_FindChannelByHandle(byName)->scriptVolume.target, 0.5f);
  int length = -1;
  EXPECT_TRUE(SND_GetSoundLength(byName, &length));
  EXPECT_EQ(length, 1000);
  // The handle -1 succeeds with length 0, whereas the handle of a stopped sound is refused, so a
  // caller cannot treat the two alike.
  EXPECT_TRUE(SND_GetSoundLength(-1, &length));
  EXPECT_EQ(length, 0);
  SND_StopSoundByHandle(byName);
  EXPECT_FALSE(SND_GetSoundLength(byName, &length));
}

TEST_F(SoundUpdate, ScriptPitchAndVolumeTakeTheirTargetsAtOnceOrAtTheirRatesAndThePlaybackTimeFollowsTheClock) {
  Begin(std::string(kHeader) + "once,t/long.wav,3d,,sfx,loaded,10,500,\n");
  const int handle = Play("once", 10, 0, 0, 3);
  ASSERT_NE(handle, -1);
  float value = -1;
  int ms = -1;
  ASSERT_TRUE(SND_GetPlaybackTime(handle, &ms));
  EXPECT_EQ(ms, 0);
  // With no rate the target is taken at once, clamped to 0.1..2.
  ASSERT_TRUE(SND_SetSoundPitchRate(handle, 0));
  struct Case {
    float asked, kept;
  } pitches[] = {{1.5f, 1.5f}, {0.05f, 0.1f}, {-1.0f, 0.1f}, {3.0f, 2.0f}};
  // The last entry leaves the pitch at its upper limit of 2.0, the value from which the gradual
  // change further down starts.
  for (const Case &c : pitches) {
    EXPECT_TRUE(SND_SetSoundPitch(handle, c.asked));
    ASSERT_TRUE(SND_GetSoundPitch(handle, &value));
    EXPECT_FLOAT_EQ(value, c.kept) << c.asked;
  }
  ASSERT_TRUE(SND_SetSoundVolumeRate(handle, 0));
  ASSERT_TRUE(SND_SetSoundVolume(handle, 0.25f));
  ASSERT_TRUE(SND_GetSoundVolume(handle, &value));
  EXPECT_FLOAT_EQ(value, 0.25f);
  // With a rate (per second) only the target moves; the frames bring the current value after it.
  ASSERT_TRUE(SND_SetSoundVolumeRate(handle, 1.0f));
  ASSERT_TRUE(SND_SetSoundVolume(handle, 0.75f));
  ASSERT_TRUE(SND_SetSoundPitchRate(handle, 2.0f));
  ASSERT_TRUE(SND_SetSoundPitch(handle, 1.0f));
  ASSERT_TRUE(SND_GetSoundVolume(handle, &value));
  EXPECT_FLOAT_EQ(value, 0.25f);
  ASSERT_TRUE(SND_GetSoundPitch(handle, &value));
  EXPECT_FLOAT_EQ(value, 2.0f);
  // In 200 ms the volume rises by 1 x 0.2 to 0.45 and the pitch falls by 2 x 0.2 from 2.0 to 1.6.
  Frame(200);
  ASSERT_TRUE(SND_GetSoundVolume(handle, &value));
  EXPECT_NEAR(value, 0.45f, 1e-4f);
  ASSERT_TRUE(SND_GetSoundPitch(handle, &value));
  EXPECT_NEAR(value, 1.6f, 1e-4f);
  ASSERT_TRUE(SND_GetPlaybackTime(handle, &ms));
  EXPECT_EQ(ms, 200);
  // After 600 ms in all, the rates alone would carry the volume to 0.85 and the pitch to 0.8. Both
  // must stop at their targets, 0.75 and 1.0.
  Frame(200);
  Frame(200);
  ASSERT_TRUE(SND_GetSoundVolume(handle, &value));
  EXPECT_FLOAT_EQ(value, 0.75f) << "no further than the target";
  ASSERT_TRUE(SND_GetSoundPitch(handle, &value));
  EXPECT_FLOAT_EQ(value, 1.0f);
  // A handle without a channel changes nothing and reads as 0.
  SND_StopSoundByHandle(handle);
  for (int gone : {handle, -1}) {
    EXPECT_FALSE(SND_SetSoundVolumeRate(gone, 1));
    EXPECT_FALSE(SND_SetSoundPitch(gone, 1));
    EXPECT_FALSE(SND_SetSoundPitchRate(gone, 1));
    EXPECT_FALSE(SND_GetSoundVolume(gone, &value));
    // The variable still held 1.0 from the last successful read, so a failed read must write the 0
    // itself and not leave the output alone.
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(SND_GetSoundPitch(gone, &value));
    EXPECT_FALSE(SND_GetPlaybackTime(gone, &ms));
    EXPECT_EQ(ms, 0);
  }
}
}  // namespace

namespace {
// The alias is the same three times, so the last argument, 0, 1 or 2, is what decides: a reset
// spares the sound started with 0 and ends the other two.
TEST_F(SoundUpdate, AResetKeepsMenuSoundsAndEndsTheGamesSounds) {
  Begin(std::string(kHeader) + "x,t/long.wav,2d,,ui,loaded,,,\n");
  const int menu = SND_PlayLocalSoundAlias(Alias("x"), 0, 0);
  const int game = SND_PlayLocalSoundAlias(Alias("x"), 0, 1);
  const int scripted = SND_PlayLocalSoundAlias(Alias("x"), 0, 2);
  SND_Reset();
  EXPECT_TRUE(SND_IsHandlePlaying(menu));
  EXPECT_FALSE(SND_IsHandlePlaying(game));
  EXPECT_FALSE(SND_IsHandlePlaying(scripted));
}
}  // namespace
