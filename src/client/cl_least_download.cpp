// Least storage of the client's download counter, until the client work lands and replaces this file.
#include "client/client_public.h"

int cl_downloadCount;
