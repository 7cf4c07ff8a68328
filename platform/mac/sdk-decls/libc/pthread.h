// Darwin's C library where it differs from glibc, for compiling the portable C++'s Apple branches
// on Linux: glibc's <pthread.h> with pthread_setname_np as Darwin declares it (the calling
// thread only, one argument). Never used on Apple.
#pragma once

#if defined(__MACH__)
#error "platform/mac/sdk-decls stand in for the SDK on Linux only; build on Apple with the SDK's headers"
#endif

#define pthread_setname_np nuv_glibc_pthread_setname_np
#include_next <pthread.h>
#undef pthread_setname_np

extern "C" int pthread_setname_np(const char* name);
