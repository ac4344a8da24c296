#pragma once
// Sound tests: a sandboxed file system holding the five global tables (each replaceable), alias
// files and sound files, with the core's dvars and commands.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "sound/snd_local.h"

namespace sndtest {

// The audio layer's null backend with one device of this many channels at 48 kHz (0: no device).
inline void UseNullDevice(int channels) {
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  std::vector<audio_null_device_t> devices;
  if (channels > 0) devices.push_back(audio_null_device_t{audio_device_t{"Test output", "null:test", channels, 48000}, true});
  Audio_NullSetDevices(devices);
}

inline const std::map<std::string, std::string> &GoodGlobals() {
  static const std::map<std::string, std::string> tables = {
      {"reverb.csv",
       "name,room,roomHF,roomRolloffFactor,decayTime,decayHFRatio,reflections,reflectionsDelay,reverb,reverbDelay,"
       "diffusion,density,HFReference\n"
       "default,-10000,0,0,1,0.5,-10000,0.02,-10000,0.04,100,100,5000\n"
       "underwater,-1000,-4000,0,1.49,0.1,-449,0.007,1700,0.011,100,100,5000\n"},
      {"bus.csv", "name,volumeMod,pausable,category\nsfx,1,pause,sfx\nmusic,0.8,nopause,music\nvoice,1,pause,voice\n"},
      {"curves.csv",
       "default,0,1,0.2,0.8,0.4,0.6,0.6,0.4,0.8,0.2,1,0,1,0,1,0\n"
       "defaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"},
      {"speakermap.csv",
       "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n"
       "default,1,2,0,1,1,0,0,0,0\n"},
      {"effects.csv",
       "name,masterRingmod,reverbRingmod,masterLPRatio,masterLPDB,masterHPRatio,masterHPDB\n"
       "default,0,0,0,0,0,0\n"},
  };
  return tables;
}

class SoundFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Each test registers the sound dvars anew: a dvar an earlier test left would keep its domain.
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    // Loose tables and alias files, not fast files.
    if (dvar_t *fastFile = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFile, false);
    // Sound runs on a client.
    if (Dvar_FindVar("dedicated")) Dvar_SetIntByName("dedicated", 0);
  }
  void TearDown() override {
    box_.Stop();
    SND_SetCurrentGlobals(nullptr);
  }
  // Files of the base archive, written when the file system starts.
  void Write(const std::string &qpath, const std::string &text) { files_[qpath] = text; }
  // The good tables, with these replaced (an empty text removes the table).
  void WriteGlobals(const std::map<std::string, std::string> &replaced = {}) {
    for (const auto &[name, text] : GoodGlobals()) {
      auto it = replaced.find(name);
      const std::string &body = it == replaced.end() ? text : it->second;
      if (!body.empty())
        Write("soundaliases/globals/" + name, body);
      else
        files_.erase("soundaliases/globals/" + name);
    }
  }
  void Start() {
    std::vector<vkfixture::ZipMember> members;
    for (const auto &[name, text] : files_) members.push_back({name, text});
    box_.WriteBaseArchive(members);
    box_.Start();
  }
  vkfixture::FsSandbox box_;
  std::map<std::string, std::string> files_;
};

}  // namespace sndtest
