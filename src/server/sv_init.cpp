// The server's global records and its dvars.
#include <cstdlib>
#include <new>

#include "server/server.h"

namespace {
// The two records live in one block allocated once and zeroed: `svs` holds the 64 client slots,
// each with its own channel buffers, so it is far too large for a stack or for repeated allocation.
struct server_records_t {
  server_static_t svs;
  server_t sv;
};
// The block is made on the first call, whichever of the two references below asks first, and the
// function-local static ensures that this happens once. Later calls hand back the same pointer.
// Nothing frees the block, so references into it stay valid until the process ends.
server_records_t &Records() {
  static server_records_t *records = [] {
    // The zero bytes are the whole start state. No constructor of either record runs, so a default
    // member initialiser other than zero would have no effect here.
    void *block = std::calloc(1, sizeof(server_records_t));
    // The first call comes from a namespace-scope initialiser, where an escaping exception ends
    // the program through std::terminate. No code can therefore go on with a null block.
    if (!block) throw std::bad_alloc();
    return static_cast<server_records_t *>(block);
  }();
  return *records;
}
}  // namespace

// Both references are bound while static objects are initialised. The order between source files
// is not fixed, so a static initialiser elsewhere must not go through either name.
server_static_t &svs = Records().svs;
server_t &sv = Records().sv;

// These pointers are null until SV_Init assigns them. Code that may run earlier has to test first:
// ClientOrNull does so with sv_maxclients, where null makes every client number invalid, and
// SV_RateMsec does so with sv_maxRate.
const dvar_t *sv_gametype;
const dvar_t *sv_keywords;
const dvar_t *sv_mapname;
const dvar_t *sv_privateClients;
const dvar_t *sv_maxclients;
const dvar_t *sv_hostname;
const dvar_t *sv_maxRate;
const dvar_t *sv_minPing;
const dvar_t *sv_maxPing;
const dvar_t *sv_floodProtect;
const dvar_t *sv_showCommands;
const dvar_t *sv_privatePassword;
const dvar_t *sv_allowDownload;
const dvar_t *sv_voice;
const dvar_t *sv_voiceQuality;
const dvar_t *sv_serverid;
const dvar_t *sv_pure;
const dvar_t *rcon_password;
const dvar_t *sv_fps;
const dvar_t *sv_timeout;
const dvar_t *sv_connectTimeout;
const dvar_t *sv_zombietime;
const dvar_t *sv_reconnectlimit;
const dvar_t *sv_padPackets;
const dvar_t *sv_kickBanTime;
const dvar_t *sv_mapRotation;
const dvar_t *sv_mapRotationCurrent;
const dvar_t *sv_clientArchive;

// Registers the dvars first and the commands last. Where a returned pointer is dropped, the dvar
// is reached by name instead: SV_RateMsec, for one, finds sv_debugRate through Dvar_FindVar, so
// renaming it here would silently turn that output off.
void SV_Init() {
  SV_InitAreaEntities();
  sv_gametype = Dvar_RegisterString("g_gametype", "tdm", DVAR_SERVERINFO | DVAR_LATCH, "Current game type");
  sv_keywords = Dvar_RegisterString("sv_keywords", "", DVAR_SERVERINFO, "Server keywords");
  // Registered as a bool although SetLsgError writes it as the text "1" or "0". Because it exists
  // from here on, SetLsgError takes its set path and does not create an external string dvar.
  Dvar_RegisterBool("sv_qnlsgerror", false, DVAR_NOFLAG, "Quillnet LSG error");
  // Default, minimum and maximum are the same number, so the domain holds 100 alone. A new value
  // has to be put in all three places.
  Dvar_RegisterInt("protocol", 100, 100, 100, DVAR_SERVERINFO | DVAR_ROM, "Protocol version");
  sv_mapname = Dvar_RegisterString("mapname", "", DVAR_SERVERINFO | DVAR_ROM, "Current map name");
  sv_privateClients = Dvar_RegisterInt("sv_privateClients", 0, 0, 64, DVAR_SERVERINFO,
                                       "Maximum number of private clients allowed on the server");
  // Registered before sv_maxclients because its current value becomes the upper end of that dvar's
  // domain. Its own maximum of 64 keeps the bound within the client slots that the server record
  // holds.
  const dvar_t *uiMaxClients = Dvar_RegisterInt("ui_maxclients", 32, 1, 64, DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_LATCH,
                                                "The maximum number of clients that can connect to a server");
  // The default may not lie above the bound, or the dvar would start outside its own domain.
  const int maxClientsBound = uiMaxClients->current.integer;
  // With ui_maxclients at 16 the default is 16 and the domain 1 to 16; at 64 the default stays 32
  // and the domain is 1 to 64. The bound is read once here, so a later change of ui_maxclients
  // does not widen it until this registration runs again.
  sv_maxclients = Dvar_RegisterInt("sv_maxclients", maxClientsBound < 32 ? maxClientsBound : 32, 1, maxClientsBound,
                                   DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_LATCH,
                                   "The maximum number of clients that can connect to a server");
  sv_hostname =
      Dvar_RegisterString("sv_hostname", "TrhAfnHost", DVAR_ARCHIVE | DVAR_SERVERINFO, "Host name of the server");
  Dvar_RegisterBool("sv_clientSideBullets", true, DVAR_SYSTEMINFO,
                    "If true, clients will synthesize tracers and bullet impacts");
  Dvar_RegisterBool("sv_clientSideVehicles", true, DVAR_SYSTEMINFO,
                    "If true, vehicles will be predicted on the client reducing response time");
  Dvar_RegisterInt("penetrationCount", 5, 0, 5, DVAR_SERVERINFO,
                   "Maximum number of private clients allowed on the server");
  Dvar_RegisterFloat("fxfrustumCutoff", 1000.0f, 0.0f, 5000.0f, DVAR_SERVERINFO,
                     "Hit effects that are more than <this value> outside of the frustum will be culled.");
  // Zero means no server-side cap. SV_RateMsec raises any other value below 1000 to 1000 and then
  // takes the lower of this and the client's own rate. At 5000, a message of 1452 bytes plus 48 of
  // overhead takes 1500 * 1000 / 5000 = 300 ms.
  sv_maxRate = Dvar_RegisterInt("sv_maxRate", 5000, 0, 25000, DVAR_ARCHIVE | DVAR_SERVERINFO, "Maximum bit rate");
  sv_minPing =
      Dvar_RegisterInt("sv_minPing", 0, 0, 999, DVAR_ARCHIVE | DVAR_SERVERINFO, "Minimum ping allowed on the server");
  sv_maxPing =
      Dvar_RegisterInt("sv_maxPing", 0, 0, 999, DVAR_ARCHIVE | DVAR_SERVERINFO, "Maximum ping allowed on the server");
  sv_floodProtect = Dvar_RegisterInt(
      "sv_floodprotect", 4, 0, 2147483647, DVAR_ARCHIVE | DVAR_SERVERINFO,
      "Prevent malicious lagging by flooding the server with commands.  Is the number of client commands the server "
      "will process per 800ms.  0 means no flood protection.");
  sv_showCommands = Dvar_RegisterBool("sv_showCommands", false, DVAR_NOFLAG, "Print client commands in the log file");
  Dvar_RegisterBool("sv_allowAnonymous", false, DVAR_SERVERINFO, "Allow anonymous access");
  Dvar_RegisterBool("sv_disableClientConsole", false, DVAR_SERVERINFO,
                    "Disallow remote clients from accessing the console");
  sv_privatePassword =
      Dvar_RegisterString("sv_privatePassword", "", DVAR_NOFLAG, "password for the privateClient slots");
  // The mark needs the pointer that the registration returns, so it has to follow it. The same
  // pair of steps is used for rcon_password below.
  Dvar_MarkSecret(sv_privatePassword);
  sv_allowDownload = Dvar_RegisterBool("sv_allowDownload", true, DVAR_ARCHIVE, "Allow auto download of files");
  // Shared by the eight checksum and name strings that follow, so that they keep the same flags.
  // The type has 16 bits: a flag above bit 15 added here would be cut off.
  constexpr uint16_t kChecksumFlags = DVAR_SYSTEMINFO | DVAR_ROM;
  Dvar_RegisterString("sv_vkds", "", kChecksumFlags, "VKD server checksums");
  Dvar_RegisterString("sv_vkdNames", "", kChecksumFlags, "Names of VKD files used by the server");
  Dvar_RegisterString("sv_referencedVkds", "", kChecksumFlags, "Checksum of all referenced VKD files");
  Dvar_RegisterString("sv_referencedVkdNames", "", kChecksumFlags, "Names of all referenced VKD files");
  Dvar_RegisterString("sv_FFCheckSums", "", kChecksumFlags, "Fast File server checksums");
  Dvar_RegisterString("sv_FFNames", "", kChecksumFlags, "Names of Fast Files used by the server");
  Dvar_RegisterString("sv_referencedFFCheckSums", "", kChecksumFlags, "Checksum of all referenced Fast Files");
  Dvar_RegisterString("sv_referencedFFNames", "", kChecksumFlags, "Names of all referenced Fast Files");
  sv_voice = Dvar_RegisterBool("sv_voice", false, DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_SYSTEMINFO,
                               "Use server side voice communications");
  sv_voiceQuality = Dvar_RegisterInt("sv_voiceQuality", 3, 0, 9, DVAR_SYSTEMINFO, "Voice quality");
  // Starts false and is written by SV_MapCommand after each spawn, true for "devmap" and false for
  // "map". That write goes through this pointer, so the registration must come before a map
  // command can run.
  sv_cheats = Dvar_RegisterBool("sv_cheats", false, DVAR_SYSTEMINFO | DVAR_INIT, "Enable cheats on the server");
  // The domain is the full int range, negative numbers included, so no id is clamped or refused.
  sv_serverid =
      Dvar_RegisterInt("sv_serverid", 0, INT32_MIN, INT32_MAX, DVAR_SYSTEMINFO | DVAR_ROM, "Server identification");
  sv_pure = Dvar_RegisterBool("sv_pure", true, DVAR_SERVERINFO | DVAR_SYSTEMINFO, "Cannot use modified VKD files");
  rcon_password = Dvar_RegisterString("rcon_password", "", DVAR_NOFLAG, "Password for the rcon command");
  Dvar_MarkSecret(rcon_password);
  // The default of 20 gives frames of 50 ms, and the domain allows from 100 ms down to 1 ms. Zero
  // lies outside it, so a frame length can be derived by division.
  sv_fps = Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_NOFLAG, "Server frames per second");
  // This and the next limit are in seconds, while svs.time counts milliseconds: the default of 240
  // corresponds to 240000 on that clock.
  sv_timeout = Dvar_RegisterInt("sv_timeout", 240, 0, 1800, DVAR_NOFLAG, "seconds without any message");
  sv_connectTimeout = Dvar_RegisterInt("sv_connectTimeout", 45, 0, 1800, DVAR_NOFLAG,
                                       "seconds without any message when a client is loading");
  Dvar_RegisterInt("sv_showPingSpam", 0, 0, 1, DVAR_NOFLAG, "Turns on ping info spam.");
  sv_zombietime =
      Dvar_RegisterInt("sv_zombietime", 2, 0, 1800, DVAR_NOFLAG, "seconds to sync messages after disconnect");
  sv_reconnectlimit =
      Dvar_RegisterInt("sv_reconnectlimit", 3, 0, 1800, DVAR_ARCHIVE, "minimum seconds between connect messages");
  sv_padPackets = Dvar_RegisterInt("sv_padPackets", 0, 0, 2147483647, DVAR_NOFLAG, "add nop bytes to messages");
  Dvar_RegisterString("sv_allowedClan1", "", DVAR_NOFLAG, "Allow this clan to join the server");
  Dvar_RegisterString("sv_allowedClan2", "", DVAR_NOFLAG, "Allow this clan to join the server");
  Dvar_RegisterBool("sv_packet_info", false, DVAR_NOFLAG, "Enable packet info debugging information");
  Dvar_RegisterBool("sv_showAverageBPS", false, DVAR_NOFLAG, "Show average bytes per second for net debugging");
  // A float in seconds: the default is five minutes and the maximum one hour.
  sv_kickBanTime = Dvar_RegisterFloat("sv_kickBanTime", 300.0f, 0.0f, 3600.0f, DVAR_NOFLAG,
                                      "Time in seconds for a player to be banned from the server after being kicked");
  Dvar_RegisterBool("sv_botsRandomInput", false, DVAR_NOFLAG, "Allow testclients to randomly move and fire");
  Dvar_RegisterBool("sv_botsPressAttackBtn", true, DVAR_NOFLAG, "Allow testclients to press attack button");
  sv_mapRotation = Dvar_RegisterString("sv_mapRotation", "", DVAR_NOFLAG, "List of maps for the server to play");
  sv_mapRotationCurrent =
      Dvar_RegisterString("sv_mapRotationCurrent", "", DVAR_NOFLAG, "Current map in the map rotation");
  Dvar_RegisterBool("sv_debugRate", false, DVAR_NOFLAG, "Enable snapshot rate debugging info");
  Dvar_RegisterBool("sv_debugReliableCmds", false, DVAR_NOFLAG, "Enable debugging information for 'reliable' commands");
  Dvar_RegisterString("nextmap", "", DVAR_NOFLAG, "Next map to play");
  Dvar_RegisterBool("com_movieIsPlaying", false, DVAR_NOFLAG, "Is a movie playiner.");
  Dvar_RegisterBool("sv_wwwDownload", false, DVAR_ARCHIVE, "Enable http downloads");
  Dvar_RegisterString("sv_wwwBaseURL", "", DVAR_ARCHIVE, "The base url for files downloaded via http");
  Dvar_RegisterBool("sv_wwwDlDisconnected", false, DVAR_ARCHIVE, "Should clients stay connected while downloading?");
  sv_clientArchive = Dvar_RegisterBool("sv_clientArchive", true, DVAR_NOFLAG,
                                       "Have the clients archive data to save bandwidth on the server");
  // Commands are added once the dvars exist, since SV_MapCommand uses sv_cheats without a null
  // test. This call also adds the kill-server command.
  SV_AddMapCommands();
  SV_AddOperatorCommands();
  SV_InitSquads();
}
