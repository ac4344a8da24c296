#pragma once
// printf-style text for the backends' call-log lines.
#include <string>

std::string Gpu_Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
