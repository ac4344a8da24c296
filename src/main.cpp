/*
 * Hands the process straight to Sys_Main and returns its exit code.
 */
#include "host/host_public.h"

int main(int argc, char **argv) { return Sys_Main(argc, argv); }
