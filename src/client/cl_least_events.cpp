// Least form of the client's part that the window procedure uses: the key catchers of the
// connection record.
#include "client/client_public.h"
#include "universal/universal_public.h"

int CL_GetKeyCatchers(int) { return clientUIActives[0].keyCatchers; }
