// The system's information by name (sysctlbyname), as the C library declares it on Apple.
#pragma once
#include <stddef.h>

extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
