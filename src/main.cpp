#include "universal/common.h"

int main(int argc, char **argv) { return Sys_Main(argc, argv); }
