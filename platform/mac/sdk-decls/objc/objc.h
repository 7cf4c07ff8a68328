// The Objective-C runtime's basic names. BOOL is bool on arm64 and signed char on x86_64.
#pragma once
#include "../nuv_sdk_decls.h"

#if defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr
#define Nil nullptr
