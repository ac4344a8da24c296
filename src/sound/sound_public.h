#pragma once
// The sound system's face.

// Stops playing sounds: 0x20 every channel, 8 the streamed channels among others.
void SND_StopSounds(int flags);
// Waits for the streaming requests and closes every streamed file.
void SND_CloseStreamFiles();
