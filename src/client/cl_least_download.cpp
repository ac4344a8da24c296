// Least forms of the download layer until client downloads land: the download counter, and a
// download block that no request asked for, which is read past and stopped.
#include "client/client.h"

int cl_downloadCount;

void CL_ParseDownload(msg_t *msg) {
  const int block = MSG_ReadLong(msg);
  if (block == -1) {
    // A redirect to a web address: its address, size and flags.
    char address[MAX_STRING_CHARS];
    MSG_ReadStringBuffer(msg, address, sizeof(address));
    MSG_ReadLong(msg);
    MSG_ReadLong(msg);
    return;
  }
  if (block == 0) {
    const int size = MSG_ReadLong(msg);
    if (size < 0) {
      char text[MAX_STRING_CHARS];
      MSG_ReadStringBuffer(msg, text, sizeof(text));
      if (!msg->overflowed) Com_Error(ERR_DROP, "%s", text);
      return;
    }
  }
  const int length = MSG_ReadShort(msg);
  if (msg->overflowed || length < 0 || length > MSG_BytesLeft(msg)) {
    msg->overflowed = 1;
    return;
  }
  uint8_t data[MAX_MSGLEN];
  MSG_ReadData(msg, data, length);
  Com_Printf(CON_CHANNEL_CLIENT, "Server sending download, but no download was requested\n");
  CL_QueueReliableCommand("stopdl");
}
