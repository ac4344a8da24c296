// Composing a message text from built-in parameters: localized references, player names and plain
// values joined with the client's marker bytes (0x14 before a reference, 0x15 before plain text).
// The client splits on those bytes, so they never pass through from script values.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr char kRefMarker = 0x14;
constexpr char kTextMarker = 0x15;

bool IsMarker(char c) { return c == 0x14 || c == 0x15 || c == 0x16; }

// Appends the text to out at *pos (the too-long check first), optionally behind a marker byte;
// false after the error (the runtime can return from an error raised inside a notify).
bool Append(const char *text, size_t length, char marker, bool cleanMarkers, unsigned int index, const char *kind,
            char *out, unsigned int outSize, unsigned int *pos) {
  if (*pos + 1 + length >= outSize) {
    Scr_ParamErrorF(index, kInst, "%s is too long. Max length is %i\n", kind, static_cast<int>(outSize));
    return false;
  }
  if (marker && (marker == kTextMarker || *pos != 0)) out[(*pos)++] = marker;
  for (size_t i = 0; i < length; ++i) out[(*pos)++] = cleanMarkers && IsMarker(text[i]) ? '.' : text[i];
  return true;
}

// The warning or error of a plain text with letters while the localisation checks are on.
void CheckPlainText(const char *text, const char *kind) {
  if (!loc_warnings || !loc_warnings->current.enabled) return;
  for (const char *c = text; *c; ++c) {
    if (!isalpha(static_cast<unsigned char>(*c))) continue;
    if (loc_warningsAsErrors && loc_warningsAsErrors->current.enabled)
      Com_Error(ERR_LOCALIZATION, "non-localized %s strings are not allowed to have letters in them: \"%s\"", kind,
                text);
    else
      Com_PrintWarning(CON_CHANNEL_PLAYERWEAP,
                       "WARNING: Non-localized %s string is not allowed to have letters in it. Must be changed over "
                       "to a localized string: \"%s\"\n",
                       kind, text);
    return;
  }
}

}  // namespace

bool GScr_CheckLocalizedRef(const char *reference, int length, unsigned int index) {
  if (length < 2) return true;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(reference[i]);
    if (isalnum(c) || c == '_') continue;
    Scr_ParamErrorF(index, kInst,
                    "Illegal localized string reference: %s must contain only alpha-numeric characters and "
                    "underscores",
                    reference);
    return false;
  }
  return true;
}

void GScr_SendMessageCommand(int clientNum, const char *letter) {
  char message[1024];
  const int count = Scr_GetNumParam(kInst);
  GScr_ComposeMessage(0, static_cast<unsigned int>(count - 1), "Game Message", message, sizeof(message));
  if (Scr_GetPendingError(kInst)) return;
  // The message may fill its buffer, and the command frames it in 3 more and the letter: va holds 1023.
  const char *command = va("%s \"%.*s\"", letter, static_cast<int>(1023 - 3 - strlen(letter)), message);
  if (clientNum == -1) SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, command);
  else if (clientNum >= 0 && clientNum < level.maxclients)
    SV_GameSendServerCommand(clientNum, SV_CMD_CAN_IGNORE, command);
}

unsigned int GScr_ComposeMessage(unsigned int first, unsigned int last, const char *kind, char *out,
                                 unsigned int outSize) {
  unsigned int pos = 0;
  out[0] = 0;
  if (first > last) return 0;
  const unsigned int count = static_cast<unsigned int>(Scr_GetNumParam(kInst));
  for (unsigned int index = first; index <= last; ++index) {
    if (index >= count) {
      Scr_ErrorF(kInst, false, "parameter %d does not exist", index + 1);
      break;
    }
    const unsigned int type = Scr_GetType(kInst, index);
    if (type == SCR_TYPE_ISTRING) {
      const char *reference = Scr_StringIdToText(Scr_GetLocalizedStringId(kInst, index), kInst);
      const size_t length = strlen(reference);
      if (!GScr_CheckLocalizedRef(reference, static_cast<int>(length), index) ||
          !Append(reference, length, kRefMarker, false, index, kind, out, outSize, &pos))
        break;
      continue;
    }
    std::string text;
    if (type == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, index) == SCR_TYPE_ENTITY) {
      const scr_entref_t ref = Scr_GetEntityRef(kInst, index);
      const gentity *ent = ref.classnum == CLASS_NUM_ENTITY ? &g_entities[ref.entnum] : nullptr;
      if (!ent || !ent->client) {
        Scr_ParamError(index, "Entity is not a player", kInst);
        break;
      }
      const gclient_t *client = ent->client;
      text = client->clanAbbrev[0] ? va("[%s]%s^7", client->clanAbbrev, client->name) : va("%s^7", client->name);
    } else {
      text = Scr_GetString(kInst, index);
      const auto bad = std::find_if(text.begin(), text.end(), IsMarker);
      if (bad != text.end()) {
        Scr_ParamErrorF(index, kInst, "bad escape character (%i) present in string", *bad);
        break;
      }
      CheckPlainText(text.c_str(), kind);
    }
    if (text.empty()) {
      if (pos + 1 < outSize) continue;
      Scr_ParamErrorF(index, kInst, "%s is too long. Max length is %i\n", kind, static_cast<int>(outSize));
      break;
    }
    if (!Append(text.data(), text.size(), kTextMarker, true, index, kind, out, outSize, &pos)) break;
  }
  out[pos] = 0;
  return pos;
}
