// The download layer over libcurl's multi interface. Nothing here blocks: each DL_DownloadLoop runs the
// transfer as far as the sockets allow and returns. No exception may cross libcurl's frames, so the
// callbacks catch everything and turn it into an aborted transfer.
#include "database/dl_download.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "database/fs.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Local addresses are accepted until DL_SetLocalAddressesAllowed(false) is called. DL_OpenSocket
// reads this for each new connection, so a change also affects a transfer that is already running.
bool g_localAddressesAllowed = true;

bool LocalOrPrivateAddress(const sockaddr *address) {
  if (address->sa_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(address);
    uint8_t ip[4];
    // The address is stored in network byte order, so a plain copy puts the first octet in ip[0]
    // on any platform.
    memcpy(ip, &in->sin_addr.s_addr, 4);
    return DL_IsLocalOrPrivateIPv4(ip);
  }
  if (address->sa_family == AF_INET6) {
    const uint8_t *b = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr;
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!memcmp(b, kMapped, 12)) return DL_IsLocalOrPrivateIPv4(b + 12);
    bool zeroUpTo15 = true;
    for (int i = 0; i < 15; ++i) zeroUpTo15 = zeroUpTo15 && b[i] == 0;
    // ::, ::1, fc00::/7 (unique local), fe80::/10 (link local)
    return (zeroUpTo15 && b[15] <= 1) || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
  }
  return true;  // no other family is a network address a download may use
}

// Every connection of a transfer passes here with its resolved address.
curl_socket_t DL_OpenSocket(void *, curlsocktype purpose, curl_sockaddr *address) {
  // The test sits here, after name resolution, so it also sees redirect targets and host names
  // that resolve to a local address.
  if (purpose == CURLSOCKTYPE_IPCXN && !g_localAddressesAllowed && LocalOrPrivateAddress(&address->addr)) {
    // The start value lets the first refusal print even at clock 0, as 0 + 100000 is over 1000.
    // Later ones print at most about once a second.
    static int lastPrint = -100000;
    if (Sys_Milliseconds() - lastPrint > 1000) {
      lastPrint = Sys_Milliseconds();
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Refusing a download from a local or private network address\n");
    }
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// Everything one transfer owns. libcurl holds raw pointers to this object and to errorText, so it
// must outlive the easy handle; DL_CloseRequest cleans up the handle first and deletes the object
// last.
struct dl_request_t {
  CURL *easy = nullptr;
  FILE *file = nullptr;
  std::string localFile;
  std::string tempFile;
  bool ownsTempFile = false;  // the temporary file is ours to remove
  // Starts at -1 so that the first report counts as a change even when it says 0 bytes.
  curl_off_t lastBytes = -1;
  int lastActivity = 0;
  char errorText[CURL_ERROR_SIZE] = {};
};

struct dl_globals_t {
  int initialized;
  int active;
  int rawByteCount;
  dl_request_t *request;
  int status = DL_STATUS_NONE;
  CURLM *multi;
  int eventTimeout = DL_EVENT_TIMEOUT_MSEC;
  bool curlStarted;
};

dl_globals_t dl;

// The library's print and trace output: formatted into 1024 bytes, printed unfiltered.
void DL_Print(const char *fmt, ...) VK_PRINTF(1, 2);
void DL_Print(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", text);
}

size_t DL_WriteCallback(char *data, size_t size, size_t count, void *user) noexcept {
  try {
    dl_request_t *request = static_cast<dl_request_t *>(user);
    // fwrite counts items while libcurl expects bytes, so the count is multiplied back. A full
    // disk gives a smaller number than was passed in, which ends the transfer.
    return fwrite(data, size, count, request->file) * size;
  } catch (...) {
    return 0;  // a short count makes libcurl abort the transfer
  }
}

int DL_ProgressCallback(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  try {
    dl_request_t *request = static_cast<dl_request_t *>(user);
    // libcurl also calls this while nothing arrives. Moving lastActivity only when the count
    // changes is what lets DL_DownloadLoop notice a stalled transfer.
    if (received != request->lastBytes) {
      request->lastBytes = received;
      request->lastActivity = Sys_Milliseconds();
      // libcurl counts the bytes it received for ftp and http alike, so a raw-byte-count download needs
      // no switch of its own here.
      db_hooks.setDownloadCount(static_cast<int>(received));
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

// Ends the current request and does nothing when there is none. The easy handle leaves the multi
// handle before it is cleaned up, and the file is closed before it is renamed. With keepFile the
// temporary file replaces the target; without it the temporary file is removed and the target
// stays as it was.
void DL_CloseRequest(bool keepFile) {
  dl_request_t *request = dl.request;
  if (!request) return;
  dl.request = nullptr;
  if (request->easy) {
    if (dl.multi) curl_multi_remove_handle(dl.multi, request->easy);
    curl_easy_cleanup(request->easy);
  }
  if (request->file) fclose(request->file);
  request->file = nullptr;
  if (keepFile) {
    if (rename(request->tempFile.c_str(), request->localFile.c_str()) != 0) {
      DL_Print("Could not move the download into place: %s\n", strerror(errno));
      // DL_DownloadLoop reads the status again after this call, so a failed move turns a finished
      // transfer into a failed one.
      dl.status = DL_STATUS_ERROR;
      unlink(request->tempFile.c_str());
    }
  } else if (request->ownsTempFile) {
    unlink(request->tempFile.c_str());
  }
  delete request;
}

// The final status of a transfer that libcurl reported done.
int DL_TransferStatus(dl_request_t *request, CURLcode result) {
  long code = 0;
  curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &code);
  // Callers take zero and above as success, so error codes are negated: a good 200 is returned as
  // 200, a 404 as -404.
  if (result == CURLE_OK) return static_cast<int>(code);
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    if (code == 401 || code == 407) {
      DL_Print("Aborting, libwww prompt message id: %d (prompted for a login/password?)\n", static_cast<int>(code));
      return DL_STATUS_ABORTED;
    }
    return -static_cast<int>(code);
  }
  DL_Print("%s\n", request->errorText[0] ? request->errorText : curl_easy_strerror(result));
  return DL_STATUS_ERROR;
}

// Undoes a start at whatever point it failed, so the URL handle may be null. DL_Shutdown drops the
// multi handle too, and the next start makes a new one through DL_Init.
void DL_FailedStart(CURLU *url) {
  Com_DPrintf(CON_CHANNEL_DONT_FILTER, "HTLoadToFile failed\n");
  if (url) curl_url_cleanup(url);
  DL_CloseRequest(false);
  DL_Shutdown();
}

bool DL_FileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace

void DL_Init() {
  if (dl.initialized) return;
  // The global libcurl setup is done once and DL_Shutdown leaves it in place; only the multi
  // handle is made anew.
  if (!dl.curlStarted) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    dl.curlStarted = true;
  }
  dl.multi = curl_multi_init();
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Client download subsystem initialized\n");
  dl.initialized = 1;
}

void DL_Shutdown() {
  DL_AbortDownload();
  if (dl.multi) curl_multi_cleanup(dl.multi);
  dl.multi = nullptr;
  dl.initialized = 0;
}

bool DL_IsInitialized() { return dl.initialized != 0; }
bool DL_IsActive() { return dl.active != 0; }
int DL_GetStatus() { return dl.status; }
void DL_SetEventTimeout(int msec) { dl.eventTimeout = msec; }

bool DL_BeginDownload(const char *localFile, const char *remoteUrl) {
  if (dl.active) DL_AbortDownload();
  dl.status = DL_STATUS_NONE;
  if (!localFile || !localFile[0] || !remoteUrl || !remoteUrl[0]) {
    Com_DPrintf(CON_CHANNEL_DONT_FILTER, "Empty download URL or empty local file name\n");
    return false;
  }
  DL_Init();
  if (!dl.multi) {
    DL_FailedStart(nullptr);
    return false;
  }

  CURLU *url = curl_url();
  char *scheme = nullptr;
  // The flag lets the parser accept schemes that libcurl does not support; the protocol options
  // further down decide which may transfer. A URL without a scheme fails here.
  if (!url || curl_url_set(url, CURLUPART_URL, remoteUrl, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    DL_FailedStart(url);
    return false;
  }
  dl.rawByteCount = !strcasecmp(scheme, "ftp");
  const bool isHttp = !strcasecmp(scheme, "http");
  curl_free(scheme);

  dl_request_t *request = new dl_request_t;
  dl.request = request;
  request->localFile = localFile;
  // Data goes to maps/a.ff.tmp for a target of maps/a.ff, so an aborted transfer leaves an
  // existing target untouched.
  request->tempFile = request->localFile + ".tmp";
  request->easy = curl_easy_init();
  if (!request->easy) {
    DL_FailedStart(url);
    return false;
  }

  // Credentials in an http URL become the request's Basic credentials and leave the URL. Neither the
  // user nor the password is ever printed.
  char *user = nullptr;
  char *password = nullptr;
  // The parts are decoded because libcurl takes these options as plain text: p%40ss in the URL
  // must be given as p@ss. A user without a password gets an empty one.
  if (isHttp && curl_url_get(url, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK) {
    curl_url_get(url, CURLUPART_PASSWORD, &password, CURLU_URLDECODE);
    curl_easy_setopt(request->easy, CURLOPT_USERNAME, user);
    curl_easy_setopt(request->easy, CURLOPT_PASSWORD, password ? password : "");
    curl_easy_setopt(request->easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    if (password) {
      explicit_bzero(password, strlen(password));
      curl_free(password);
    }
    curl_free(user);
    char *plain = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &plain, 0) == CURLUE_OK) {
      Com_DPrintf(CON_CHANNEL_DONT_FILTER, "Downloading %s with Basic credentials\n", plain);
      curl_free(plain);
    }
  }

  // The file system's path rules apply to the target: a refused path is a failed start.
  if (FS_CreatePath(localFile)) {
    DL_FailedStart(url);
    return false;
  }
  if (DL_FileExists(localFile)) Com_Printf(CON_CHANNEL_DONT_FILTER, "Replace existing download target file\n");
  request->file = fopen(request->tempFile.c_str(), "wb");
  if (!request->file) {
    DL_FailedStart(url);
    return false;
  }
  // Set only once the open has succeeded, so a failed start does not remove a file it never
  // opened.
  request->ownsTempFile = true;
  char *target = nullptr;
  // Read back after an http URL has lost its user and password, so the transfer gets the stripped
  // form. libcurl copies the string, which is why it can be freed right after it is set.
  if (curl_url_get(url, CURLUPART_URL, &target, 0) != CURLUE_OK) {
    DL_FailedStart(url);
    return false;
  }
  curl_url_cleanup(url);

  CURL *easy = request->easy;
  curl_easy_setopt(easy, CURLOPT_URL, target);
  curl_free(target);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "ZQ_DOWNLOAD/1.0");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // HTTP answers of 400 and above become CURLE_HTTP_RETURNED_ERROR, so an error page is not kept
  // as the downloaded file.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
  // Server files come over the network protocols only; a redirect may not turn to local files.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->errorText);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, DL_OpenSocket);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DL_WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, DL_ProgressCallback);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request);
  if (curl_multi_add_handle(dl.multi, easy) != CURLM_OK) {
    DL_FailedStart(nullptr);
    return false;
  }

  // Without this the idle time would count from 0, and the first DL_DownloadLoop could report a
  // timeout.
  request->lastActivity = Sys_Milliseconds();
  dl.active = 1;
  return true;
}

void DL_SetLocalAddressesAllowed(bool allowed) { g_localAddressesAllowed = allowed; }

bool DL_IsLocalOrPrivateIPv4(const uint8_t ip[4]) {
  // The mask accepts 172.16 to 172.31: 31 & 0xf0 is 16, while 32 & 0xf0 is 32.
  return ip[0] == 127 || ip[0] == 10 || ip[0] == 0 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) ||
         (ip[0] == 192 && ip[1] == 168) || (ip[0] == 169 && ip[1] == 254);
}

int DL_DownloadLoop() {
  // Once a transfer has ended, further calls repeat its outcome from the stored status.
  if (!dl.active) return dl.status >= 0 ? DL_LOOP_DONE : DL_LOOP_FAILED;

  dl_request_t *request = dl.request;
  bool stop = false;
  int running = 0;
  if (curl_multi_perform(dl.multi, &running) != CURLM_OK) {
    dl.status = DL_STATUS_ERROR;
    stop = true;
  }
  int queued;
  while (CURLMsg *msg = curl_multi_info_read(dl.multi, &queued)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != request->easy) continue;
    dl.status = DL_TransferStatus(request, msg->data.result);
    stop = true;
  }
  // Checked after the transfer step, so data that has just arrived counts. With a timeout of 5000
  // and the last change at 10000, a clock of 15000 still runs and 15001 ends it.
  if (!stop && Sys_Milliseconds() - request->lastActivity > dl.eventTimeout) {
    DL_Print("Download timed out after %d ms without data\n", dl.eventTimeout);
    dl.status = DL_STATUS_TIMEOUT;
    stop = true;
  }
  if (!stop) return DL_LOOP_RUNNING;

  // Flushing now brings out a late write error while it can still change the status, before
  // DL_CloseRequest decides whether to rename the file.
  if (dl.status >= 0 && request->file && fflush(request->file) != 0) dl.status = DL_STATUS_ERROR;
  DL_CloseRequest(dl.status >= 0);
  dl.active = 0;
  if (dl.status >= 0) return DL_LOOP_DONE;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "DL_DownloadLoop: request terminated with failure status %d\n", dl.status);
  return DL_LOOP_FAILED;
}

// Can be called with nothing running, as DL_Shutdown does. The status keeps its last value.
void DL_AbortDownload() {
  dl.active = 0;
  DL_CloseRequest(false);
}
