// Play requests: loop refresh, fades, instance limits, range, probability, silent null sounds,
// secondary aliases and the distance delay.
#include <climits>
#include <fstream>
#include <iterator>
#include <string>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

// Each row below fills these thirteen columns by position, so an empty field still needs its
// comma.
const char *kHeader =
    "name,file,spatialized,loop,bus,dist_min,dist_max,dist_reverb_max,limit_count,limit_type,probability,"
    "secondaryaliasname,real_delay\n";

class SoundRequests : public SoundPlay {};

// Alias and entity together identify the loop: a repeated request on entity 7 answers with the
// handle it already has instead of taking a second channel. Frame applies the refresh rule, so
// each Play counts for the Frame that comes after it.
TEST_F(SoundRequests, ALoopRequestedEveryFrameKeepsItsChannelAndStopsOneFrameAfterTheLastRequest) {
  Begin(std::string(kHeader) + "hum,t/tone.wav,3d,looping,sfx,10,500,,,,,,\n");
  const int first = Play("hum", 50, 0, 0, 7);
  ASSERT_NE(first, -1);
  const int channel = ChannelOf(first);
  EXPECT_GE(channel, SND_FIRST_WORLD_CHANNEL);
  for (int frame = 0; frame < 5; ++frame) {
    Frame();
    EXPECT_EQ(Play("hum", 50, 0, 0, 7), first) << frame;
    EXPECT_EQ(ChannelOf(first), channel);
    EXPECT_EQ(ActiveChannels(), 1);
  }
  // The last pass of the loop above made its request after its own Frame, so this Frame still
  // finds one and keeps the channel. The next Frame finds none.
  Frame();
  EXPECT_EQ(ChannelOf(first), channel) << "requested during the frame before";
  Frame();
  EXPECT_EQ(ChannelOf(first), -1) << "one frame without a request ends the loop";
  EXPECT_EQ(ActiveChannels(), 0);
}

TEST_F(SoundRequests, ANegativeFadeFadesAPlayingLoopAndNeverStartsOne) {
  Begin(std::string(kHeader) + "hum,t/tone.wav,3d,looping,sfx,10,500,,,,,,\n");
  const float at[3] = {50, 0, 0};
  // With nothing playing there is nothing to fade, so the request answers -1 and takes no channel.
  EXPECT_EQ(SND_PlaySoundAliasEx(Alias("hum"), 7, -500, at), -1);
  EXPECT_EQ(ActiveChannels(), 0);
  const int handle = Play("hum", 50, 0, 0, 7);
  Frame();
  // The length of the fade is 500 ms, so the rate is 1000 / 500 = 2 per second. After 250 ms the
  // level is 1 - 2 * 0.25 = 0.5.
  EXPECT_EQ(SND_PlaySoundAliasEx(Alias("hum"), 7, -500, at), handle);
  const snd_channel_t *channel = SND_FindChannelByHandle(handle);
  ASSERT_TRUE(channel);
  EXPECT_FLOAT_EQ(channel->fade.target, 0);
  EXPECT_FLOAT_EQ(channel->fade.rate, 2);
  Frame(250);
  // The pointer refers to a channel that may have ended, so the handle is looked up again before
  // the fade is read through it.
  ASSERT_TRUE(SND_FindChannelByHandle(handle));
  EXPECT_NEAR(channel->fade.current, 0.5f, 1e-4f);
  // The fade request also refreshes the loop. Without the repeats here and before the last Frame,
  // the refresh rule would stop the loop and the test would no longer show that the finished fade
  // ends it.
  SND_PlaySoundAliasEx(Alias("hum"), 7, -500, at);
  Frame(250);
  SND_PlaySoundAliasEx(Alias("hum"), 7, -500, at);
  Frame(16);
  EXPECT_EQ(SND_FindChannelByHandle(handle), nullptr) << "a finished fade-out ends the sound";
}

TEST_F(SoundRequests, AliasLimitsStopTheOldestOrRefuse) {
  Begin(std::string(kHeader) + "oldest,t/long.wav,2d,,sfx,,,,2,oldest,,,\n" + "reject,t/long.wav,2d,,sfx,,,,2,reject,,,\n");
  struct Case {
    const char *alias;
    bool firstStops;
    bool thirdPlays;
  } cases[] = {{"oldest", true, true}, {"reject", false, false}};
  for (const Case &c : cases) {
    int handles[3];
    // A Frame after each play moves the clock 16 ms, so the three sounds have different start
    // times and one of them is the oldest. With a limit of 2, the third request either ends the
    // first sound or answers -1.
    for (int &handle : handles) {
      handle = Play(c.alias);
      Frame();
    }
    EXPECT_NE(handles[0], -1);
    EXPECT_NE(handles[1], -1);
    EXPECT_EQ(SND_FindChannelByHandle(handles[0]) == nullptr, c.firstStops) << c.alias;
    EXPECT_NE(SND_FindChannelByHandle(handles[1]), nullptr) << c.alias;
    EXPECT_EQ(handles[2] != -1, c.thirdPlays) << c.alias;
    // The sounds last a second, so they are stopped here to keep them from running on into the
    // next case.
    SND_StopSounds(0x20);
  }
}

TEST_F(SoundRequests, AThreeDimensionalSoundBeyondItsRangeDoesNotPlay) {
  // The range that counts is dist_reverb_max, 1000, and not dist_max, 500: a request at 999 still
  // plays and one at 1001 answers -1.
  Begin(std::string(kHeader) + "far,t/tone.wav,3d,,sfx,10,500,1000,,,,,\n");
  EXPECT_EQ(Play("far", 1001), -1);
  EXPECT_NE(Play("far", 0, 999), -1);
}

TEST_F(SoundRequests, ProbabilityFollowsTheEngineGeneratorAndZeroAlwaysPlays) {
  Begin(std::string(kHeader) + "quarter,t/tone.wav,2d,,sfx,,,,,,0.25,,\n" + "always,t/tone.wav,2d,,sfx,,,,,,0,,\n");
  constexpr int kRequests = 200;
  // The same generator from the same seed; the play path draws once per request (and once each for
  // the channel's volume and pitch fractions when it plays).
  uint32_t x = 1234;
  // Unsigned arithmetic wraps, as the generator needs. The result is 15 bits, 0 to 32767, so
  // dividing it by 32768 gives a fraction below 1. A draw of 8192 is exactly 0.25 and plays, while
  // 8193 is refused.
  auto next = [&x] {
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7fff);
  };
  int expected = 0;
  for (int i = 0; i < kRequests; ++i)
    if (!(static_cast<float>(next()) / 32768.0f > 0.25f)) {
      // A request that plays uses up two more draws. Leaving them out would put every later
      // comparison out of step with the engine's sequence.
      ++expected;
      next();
      next();
    }
  // The seed is set after Begin and directly before the first request, because any draw in between
  // would shift the whole sequence.
  Com_SRand(1234);
  int played = 0;
  for (int i = 0; i < kRequests; ++i) {
    const int handle = Play("quarter");
    if (handle != -1) ++played;
    // Stopping each sound at once keeps 200 requests from filling the channels, which would refuse
    // plays for a reason other than probability. A refused request passes -1 here.
    SND_StopSoundByHandle(handle);
  }
  EXPECT_EQ(played, expected);
  // A quarter of 200 is about 50, so the bounds of 25 and 100 catch a count that agrees with the
  // prediction but is far from the probability asked for.
  EXPECT_GT(played, kRequests / 8);
  EXPECT_LT(played, kRequests / 2);
  for (int i = 0; i < 20; ++i) {
    const int handle = Play("always");
    EXPECT_NE(handle, -1);
    SND_StopSoundByHandle(handle);
  }
}

TEST_F(SoundRequests, ANullSoundFileGivesNothingAndSaysNothing) {
  Begin(std::string(kHeader) + "quiet,t/null.wav,2d,,sfx,,,,,,,,\n");
  PrintCapture capture;
  // The fixture does write this file, with 480 frames of tone, so the -1 does not come from a
  // missing file.
  EXPECT_EQ(Play("quiet"), -1);
  EXPECT_EQ(capture.Text(), "");
  EXPECT_EQ(ActiveChannels(), 0);
}

TEST_F(SoundRequests, ASelfSecondaryIsReportedAndTheAliasPlaysOnce) {
  Begin(std::string(kHeader) + "selfish,t/tone.wav,2d,,sfx,,,,,,,selfish,\n" +
        "pair,t/tone.wav,2d,,sfx,,,,,,,partner,\n" + "partner,t/long.wav,2d,,sfx,,,,,,,,\n");
  {
    PrintCapture capture;
    EXPECT_NE(Play("selfish"), -1);
    EXPECT_NE(capture.Text().find("Error: Infinite recursion in secondary aliases sequenced together.\nAlias sequence "
                                  "start: 'selfish'->'selfish'\n"),
              std::string::npos)
        << capture.Text();
  }
  EXPECT_EQ(ActiveChannels(), 1);
  // The channel of "selfish" has to end here, or the count of two below would be three.
  SND_StopSounds(0x20);
  // A secondary plays too; the request answers with the longer of the two sounds.
  const int handle = Play("pair");
  // The tone file has 4800 frames at 48000 Hz, 100 ms, and the long one 48000 frames, a second.
  // The handle therefore belongs to "partner", although "pair" was the alias requested.
  EXPECT_EQ(ActiveChannels(), 2);
  ASSERT_NE(handle, -1);
  EXPECT_STREQ(SND_FindChannelByHandle(handle)->alias->aliasName, "partner");
}

// An alias file may link secondaries in a ring longer than the walk that looks for the start's own
// name: the ring is refused where it comes round, as a short one is, instead of nesting each play
// in the last until the stack ran out.
TEST_F(SoundRequests, ASecondaryRingLongerThanTheWalkIsRefusedWhereItComesRound) {
  // Row 11 takes (11 + 1) % 12 = 0 as its secondary, which closes the ring.
  constexpr int kRing = 12;
  std::string rows = kHeader;
  for (int i = 0; i < kRing; ++i)
    rows += "ring" + std::to_string(i) + ",t/tone.wav,2d,,sfx,,,,,,,ring" + std::to_string((i + 1) % kRing) + ",\n";
  Begin(rows);
  PrintCapture capture;
  EXPECT_NE(Play("ring0"), -1);
  // The link refused is the one from ring11 back to ring0, so all twelve aliases have had their
  // turn before the ring is noticed.
  EXPECT_NE(capture.Text().find("Error: Infinite recursion in secondary aliases sequenced together.\nAlias sequence "
                                "start: 'ring11'->'ring0'\n"),
            std::string::npos)
      << capture.Text();
  EXPECT_EQ(ActiveChannels(), kRing) << "each alias of the ring plays once";
}

// Nor may a chain of many distinct secondaries nest without end: it stops once it is deeper than
// the channels, which could never hold it whole.
TEST_F(SoundRequests, ASecondaryChainDeeperThanTheChannelsStopsThere) {
  // The last row has an empty secondary, so this is a finite chain with no repeated name, and only
  // its depth can stop it.
  constexpr int kChain = 50000;
  std::string rows = kHeader;
  for (int i = 0; i < kChain; ++i)
    rows += "link" + std::to_string(i) + ",t/tone.wav,2d,,sfx,,,,,,," +
            (i + 1 < kChain ? "link" + std::to_string(i + 1) : std::string()) + ",\n";
  Begin(rows);
  PrintCapture capture;
  EXPECT_NE(Play("link0"), -1);
  // Links 0 to 70 are reached and link71 is refused, so the nesting ends after 71 of the 50000.
  EXPECT_NE(capture.Text().find("Error: Infinite recursion in secondary aliases sequenced together.\nAlias sequence "
                                "start: 'link70'->'link71'\n"),
            std::string::npos)
      << capture.Text().substr(0, 400);
  EXPECT_EQ(ActiveChannels(), SND_LOCAL_CHANNELS) << "the chain holds every local channel";
}

// The first case gives about 13.4 units per millisecond. At that rate 100 units would take some 7
// ms, yet the expected delay is 0: so short a delay is dropped and the sound starts at once.
TEST_F(SoundRequests, RealDelayWaitsForTheSpeedOfSound) {
  Begin(std::string(kHeader) + "boom,t/tone.wav,3d,,sfx,10,20000,,,,,,yes\n");
  Dvar_SetFloatByName("snd_realDelay", 1);
  struct Case {
    float distance;
    int delay;
  } cases[] = {{13397, 999}, {100, 0}};
  for (const Case &c : cases) {
    const int handle = Play("boom", c.distance);
    const snd_channel_t *channel = SND_FindChannelByHandle(handle);
    ASSERT_TRUE(channel) << c.distance;
    EXPECT_EQ(channel->startDelay, c.delay) << c.distance;
    EXPECT_EQ(channel->startTime, Now() + c.delay) << c.distance;
    // One millisecond is enough for the undelayed sound to reach the output, and far too little
    // for the one that waits 999 ms.
    Frame(1);
    EXPECT_EQ(g_sndOutput.voices[ChannelOf(handle)].playing != 0, c.delay == 0) << c.distance;
  }
}
// A delay from an alias file, or a distance delay to a server's far origin, can take a sound's start
// past the clock's end: the start, the delay and the length are held there instead of wrapping
// round behind the clock.
TEST_F(SoundRequests, StartsPastTheClocksEndAreHeldThere) {
  // These rows need a startdelay column, so the test has its own header. The reverb distance of
  // 1e30 keeps the request at 1e12 units in range, since a sound out of range would not play at
  // all.
  Begin("name,file,spatialized,bus,dist_min,dist_max,dist_reverb_max,real_delay,startdelay\n"
        "far,t/tone.wav,3d,sfx,10,20000,1e30,yes,\n"
        "late,t/tone.wav,2d,sfx,,,,,2147483647\n");
  Dvar_SetFloatByName("snd_realDelay", 1);
  struct Case {
    const char *alias;
    float distance;
  } cases[] = {{"far", 1e12f}, {"late", 0}};
  for (const Case &c : cases) {
    const int handle = Play(c.alias, c.distance);
    const snd_channel_t *channel = SND_FindChannelByHandle(handle);
    ASSERT_TRUE(channel) << c.alias;
    EXPECT_EQ(channel->startTime, INT_MAX) << c.alias;
    int ms = 0;
    ASSERT_TRUE(SND_GetPlaybackTime(handle, &ms)) << c.alias;
    // The playback time is negative until the start. In the first case it is 100000 - 2147483647 =
    // -2147383647, which still fits an int.
    EXPECT_EQ(ms, Now() - INT_MAX) << c.alias;
    Frame(1);
    EXPECT_EQ(g_sndOutput.voices[ChannelOf(handle)].playing, 0) << c.alias;
  }
  const snd_channel_t *far = SND_FindChannelByHandle(Play("far", 1e12f));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->startDelay, INT_MAX);
  int length = 0;
  // The length includes the start delay: INT_MAX plus the tone's 100 ms would overflow, so it is
  // held at INT_MAX.
  EXPECT_TRUE(SND_GetSoundLength(Play("late"), &length));
  EXPECT_EQ(length, INT_MAX);
}
}  // namespace

namespace {
// A file that cannot be opened gives an empty string and no failure here; it shows only later,
// when the aliases are looked up.
std::string ReadSource(const std::string &relative) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(SoundRequests, TheDemoMapsPlayedAliasesLoadWithTheirLimitsBusesLoopsChainsAndDelays) {
  for (const char *table : {"bus", "curves", "effects", "reverb", "speakermap"})
    Write(std::string("soundaliases/globals/") + table + ".csv",
          ReadSource(std::string("content/main/soundaliases/globals/") + table + ".csv"));
  Write("soundaliases/demo_play.csv", ReadSource("content/main/soundaliases/demo_play.csv"));
  for (const char *file : {"demo/step/step_01.wav", "demo/chatter.wav", "demo/engine_adpcm.wav", "demo/alarm.wav",
                           "demo/hum.wav"})
    WriteBytes(std::string("sound/") + file, sndtest::ToneWave(480));
  // Begin is not used, because it would write the fixture's own bus table and aliases. The order
  // is the same, though: the files first, then Start, SND_Init and the alias load.
  Start();
  std::string printed;
  {
    PrintCapture capture;
    SND_Init();
    SND_LoadSoundAliases("maps/mp/mp_demo.d3dbsp", 2);
    printed = capture.Text();
  }
  // Leaving off the first letter matches both "Error" and "error".
  EXPECT_EQ(printed.find("rror"), std::string::npos) << printed;
  const snd_alias_t *shot = Alias("demo_shot");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->limitCount, 3);
  EXPECT_EQ(shot->limitType, 1);
  const snd_alias_t *radio = Alias("demo_radio_line");
  ASSERT_TRUE(radio);
  EXPECT_TRUE(SND_CurrentGlobals()->buses[SND_AliasBus(radio)].restricted);
  ASSERT_TRUE(Alias("demo_engine_loop"));
  EXPECT_TRUE(SND_IsLoopingAlias(Alias("demo_engine_loop")));
  ASSERT_TRUE(Alias("demo_alarm_chain"));
  EXPECT_STREQ(Alias("demo_alarm_chain")->chainAliasName, "demo_alarm_echo");
  EXPECT_TRUE(Alias("demo_alarm_echo"));
  ASSERT_TRUE(Alias("demo_thunder"));
  EXPECT_TRUE(Alias("demo_thunder")->flags & SND_FLAG_REAL_DELAY);
}
}  // namespace
