// Our own declarations of the Apple frameworks the macOS backend calls, for syntax-checking the
// .mm files on Linux. Written from Apple's documentation; only what we call is here. Never used on
// Apple, where the SDK's headers are the truth.
#pragma once

#if defined(__APPLE__)
#error "platform/mac/sdk-decls stand in for the SDK on Linux only; build on Apple with the SDK's headers"
#endif

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Availability, nullability and ownership as Apple's headers spell them.
#define API_AVAILABLE(...) __attribute__((availability(macos, introduced = 10.0)))
#define NUV_MACOS(v) __attribute__((availability(macos, introduced = v)))
#define CF_RETURNS_RETAINED __attribute__((cf_returns_retained))
#define CF_CONSUMED __attribute__((cf_consumed))
#define CF_RETURNS_NOT_RETAINED __attribute__((cf_returns_not_retained))
#define NS_RETURNS_RETAINED __attribute__((ns_returns_retained))
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define CF_ENUM(type, name) enum name : type name; enum name : type
#define CF_OPTIONS(type, name) enum name : type name; enum name : type
#define NS_ENUM(type, name) CF_ENUM(type, name)
#define NS_OPTIONS(type, name) CF_OPTIONS(type, name)
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#define NS_SWIFT_SENDABLE
