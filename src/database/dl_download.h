#pragma once
// HTTP download of server files: one download at a time, started by the client, advanced a step at a
// time from its frame, and aborted on demand. The file arrives under a temporary name beside the target
// and replaces the target only once complete, so an interrupted download never leaves a partial file
// in place of a good one.
#include "universal/universal_public.h"

// DL_DownloadLoop results.
enum dl_loop_result_t : int {
  DL_LOOP_RUNNING = 0,
  DL_LOOP_DONE = 1,    // ended with a status of 0 or more
  DL_LOOP_FAILED = 2,  // ended with a failure status
};

// Final statuses: the HTTP (or FTP) reply code of a finished transfer; the negated reply code of a
// refused one (-404); or one of these.
enum dl_status_t : int {
  DL_STATUS_NONE = -1000,  // none reported yet
  DL_STATUS_ERROR = -1,    // the transfer broke (connection, protocol, file)
  DL_STATUS_TIMEOUT = -2,  // nothing arrived within the event time-out
  DL_STATUS_ABORTED = -3,  // a refused confirmation or a prompt for a login
};

constexpr int DL_EVENT_TIMEOUT_MSEC = 30000;

// Starts a download of remoteUrl into the OS path localFile (its folders are created); true when it
// started. A download already running is aborted first.
bool DL_BeginDownload(const char *localFile, const char *remoteUrl);
// Advances the running download: DL_LOOP_RUNNING, DL_LOOP_DONE or DL_LOOP_FAILED.
int DL_DownloadLoop();
// Ends the running download, if any; its temporary file is removed and the target stays as it was.
void DL_AbortDownload();
// One-time set-up of the HTTP library (DL_BeginDownload calls it).
void DL_Init();
// Releases the HTTP library; the next download sets it up again.
void DL_Shutdown();

// Whether transfers may connect to loopback, private or link-local addresses (true by default). The
// check is made on every connection the transfer opens, after name resolution and after every
// redirect, so neither a host name nor a redirect can lead a refused transfer there.
void DL_SetLocalAddressesAllowed(bool allowed);
// Loopback, private, link-local and unspecified IPv4 addresses.
bool DL_IsLocalOrPrivateIPv4(const uint8_t ip[4]);

bool DL_IsInitialized();
bool DL_IsActive();
// The final status of the last download; DL_STATUS_NONE until one is reported.
int DL_GetStatus();
// The time a silent transfer is given before it fails (DL_EVENT_TIMEOUT_MSEC by default).
void DL_SetEventTimeout(int msec);
