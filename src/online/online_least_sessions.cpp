// The least form of the online sessions and friends: there is no online service to search, so the
// search finds nothing and is complete at once, there are no friends, and no invitation is ever
// accepted.
#include "online/online_public.h"

void Live_FireFindSessionQuery(int) {}
bool Live_IsSessionSearchComplete() { return true; }
int Live_GetFriendCount() { return 0; }
const char *Live_GetFriendName(int) { return ""; }
bool Live_GetAcceptedInvite(live_invite_t *) { return false; }
bool Live_IsOwnSession(uint64_t) { return false; }
