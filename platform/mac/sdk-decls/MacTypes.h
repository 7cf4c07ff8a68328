// MacTypes: the fixed-size integer names and status codes of the Carbon-era headers.
#pragma once
#include "nuv_sdk_decls.h"

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;
typedef UInt32 FourCharCode;

enum { noErr = 0 };

// QuickDraw's records, global as in the SDK: code of ours that names its own Point or Rect
// where these are visible must qualify them, and the check here sees it when it does not.
struct Point {
  short v;
  short h;
};
struct Rect {
  short top;
  short left;
  short bottom;
  short right;
};
