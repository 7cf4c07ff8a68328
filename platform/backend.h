// The table of the seam's operations that every backend fills, and the choice of backend at start.
#pragma once
#include <string>

#include "ax.h"
#include "capture.h"
#include "clock.h"
#include "displays.h"
#include "events.h"
#include "image.h"
#include "mainthread.h"
#include "media.h"
#include "permissions.h"
#include "secure_input.h"
#include "session_record.h"
#include "text_recognition.h"
#include "windows.h"
#include "workspace.h"

// Every operation of the seam headers, once: X(return type, name, (parameters), (arguments)).
// The free functions the callers use (plat::eventPost, ...) forward through the chosen table.
#define NUV_PLATFORM_OPS(X) \
  /* events.h */ \
  X(EventSource*, eventSourceCreate, (int32_t stateId), (stateId)) \
  X(void, eventSourceSetUserData, (EventSource* source, int64_t userData), (source, userData)) \
  X(void, eventSourceRelease, (EventSource* source), (source)) \
  X(Event*, eventCreate, (EventSource* source), (source)) \
  X(Event*, eventCreateKeyboard, (EventSource* source, uint16_t virtualKey, bool keyDown), (source, virtualKey, keyDown)) \
  X(Event*, eventCreateMouse, (EventSource* source, uint32_t type, Point location, uint32_t button), (source, type, location, button)) \
  X(Event*, eventCreateScrollWheel2, (EventSource* source, uint32_t units, uint32_t wheelCount, int32_t wheel1, int32_t wheel2, int32_t wheel3), (source, units, wheelCount, wheel1, wheel2, wheel3)) \
  X(void, eventRelease, (Event* event), (event)) \
  X(uint32_t, eventGetType, (const Event* event), (event)) \
  X(void, eventSetType, (Event* event, uint32_t type), (event, type)) \
  X(uint64_t, eventGetFlags, (const Event* event), (event)) \
  X(void, eventSetFlags, (Event* event, uint64_t flags), (event, flags)) \
  X(int64_t, eventGetIntegerValueField, (const Event* event, uint32_t field), (event, field)) \
  X(void, eventSetIntegerValueField, (Event* event, uint32_t field, int64_t value), (event, field, value)) \
  X(Point, eventGetLocation, (const Event* event), (event)) \
  X(void, eventSetLocation, (Event* event, Point location), (event, location)) \
  X(void, eventKeyboardSetUnicodeString, (Event* event, size_t length, const char16_t* units), (event, length, units)) \
  X(void, eventPost, (uint32_t tapLocation, Event* event), (tapLocation, event)) \
  X(void, eventSourceExpectText, (EventSource* source, size_t length, const char16_t* units), (source, length, units)) \
  X(uint64_t, eventSourceForeignFlags, (EventSource* source), (source)) \
  X(void, eventSourceReleaseHeld, (EventSource* source), (source)) \
  X(EventTap*, eventTapCreate, (uint32_t location, uint32_t placement, uint32_t options, uint64_t eventsOfInterest, EventTapCallback callback, void* userInfo), (location, placement, options, eventsOfInterest, callback, userInfo)) \
  X(void, eventTapEnable, (EventTap* tap, bool enable), (tap, enable)) \
  X(bool, eventTapIsEnabled, (EventTap* tap), (tap)) \
  X(void, runLoopAddEventTap, (EventTap* tap), (tap)) \
  X(void, runLoopRunCurrent, (), ()) \
  /* ax.h */ \
  X(AXElement, axCreateSystemWide, (), ()) \
  X(AXElement, axCreateApplication, (int32_t pid), (pid)) \
  X(AXError, axSetMessagingTimeout, (const AXElement& element, float seconds), (element, seconds)) \
  X(AXError, axCopyAttributeValue, (const AXElement& element, const std::string& attribute, AXValue* value), (element, attribute, value)) \
  X(AXError, axGetPid, (const AXElement& element, int32_t* pid), (element, pid)) \
  X(AXError, axCopyAttributeValues, (const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues, std::vector<AXElement>* values), (element, attribute, index, maxValues, values)) \
  /* windows.h */ \
  X(std::optional<nlohmann::json>, windowListCopyWindowInfo, (uint32_t options, uint32_t relativeToWindow), (options, relativeToWindow)) \
  X(bool, rectMakeWithDictionaryRepresentation, (const nlohmann::json& dict, Rect* rect), (dict, rect)) \
  /* displays.h */ \
  X(int32_t, getActiveDisplayList, (uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount), (maxDisplays, displays, displayCount)) \
  X(DisplayID, mainDisplayID, (), ()) \
  X(Rect, displayBounds, (DisplayID display), (display)) \
  X(std::optional<DisplayMode>, displayCopyDisplayMode, (DisplayID display), (display)) \
  /* workspace.h */ \
  X(std::optional<RunningApplication>, workspaceFrontmostApplication, (), ()) \
  X(std::optional<RunningApplication>, runningApplicationWithProcessIdentifier, (int32_t pid), (pid)) \
  X(std::optional<std::string>, activateWindow, (uint32_t windowId), (windowId)) \
  X(OperatingSystemVersion, operatingSystemVersion, (), ()) \
  X(std::string, operatingSystemVersionString, (), ()) \
  /* permissions.h */ \
  X(bool, axIsProcessTrustedWithOptions, (bool prompt), (prompt)) \
  X(bool, preflightPostEventAccess, (), ()) \
  X(bool, requestPostEventAccess, (), ()) \
  X(bool, preflightScreenCaptureAccess, (), ()) \
  /* secure_input.h */ \
  X(bool, isSecureEventInputEnabled, (), ()) \
  X(void, enableSecureEventInput, (), ()) \
  X(void, disableSecureEventInput, (), ()) \
  X(FocusedField, focusedFieldNow, (bool live), (live)) \
  X(uint64_t, inputEchoMark, (), ()) \
  X(InputHandled, inputHandledSince, (uint64_t mark, const std::string& inserted, bool caretCounts), (mark, inserted, caretCounts)) \
  /* clock.h */ \
  X(double, systemUptime, (), ()) \
  X(void, sleepFor, (double seconds), (seconds)) \
  /* mainthread.h */ \
  X(void, runOnMainSync, (const std::function<void()>& work), (work)) \
  /* capture.h */ \
  X(void, getShareableContent, (bool excludingDesktopWindows, bool onScreenWindowsOnly, ShareableContentHandler handler), (excludingDesktopWindows, onScreenWindowsOnly, std::move(handler))) \
  X(void, captureImage, (const SCContentFilter& filter, const SCStreamConfiguration& config, CaptureImageHandler handler), (filter, config, std::move(handler))) \
  X(SCStream*, streamCreate, (const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate), (filter, config, delegate)) \
  X(bool, streamAddStreamOutput, (SCStream* stream, SCStreamOutput* output, SCStreamOutputType type, WorkQueue* sampleHandlerQueue, SCError* error), (stream, output, type, std::move(sampleHandlerQueue), error)) \
  X(void, streamStartCapture, (SCStream* stream, std::function<void(std::optional<SCError>)> completion), (stream, std::move(completion))) \
  /* media.h */ \
  X(bool, sampleBufferIsValid, (CMSampleBuffer* sampleBuffer), (sampleBuffer)) \
  X(CMFormatDescription*, sampleBufferGetFormatDescription, (CMSampleBuffer* sampleBuffer), (sampleBuffer)) \
  X(const AudioStreamBasicDescription*, audioFormatDescriptionGetStreamBasicDescription, (CMFormatDescription* format), (format)) \
  X(long, sampleBufferGetNumSamples, (CMSampleBuffer* sampleBuffer), (sampleBuffer)) \
  X(int32_t, sampleBufferGetAudioBufferListWithRetainedBlockBuffer, (CMSampleBuffer* sampleBuffer, size_t* sizeNeededOut, AudioBufferList* list, size_t listSize, uint32_t flags, CMBlockBuffer** blockBufferOut), (sampleBuffer, sizeNeededOut, list, listSize, flags, blockBufferOut)) \
  X(void, blockBufferRelease, (CMBlockBuffer* blockBuffer), (blockBuffer)) \
  /* image.h */ \
  X(std::optional<std::string>, imageDestinationJPEG, (const Image& image, double quality), (image, quality)) \
  X(bool, drawImageIntoGrayBitmap, (const Image& image, uint8_t* data, int width, int height, int bytesPerRow), (image, data, width, height, bytesPerRow)) \
  /* text_recognition.h */ \
  X(bool, recognizeText, (const Image& image, RecognitionLevel level, bool usesLanguageCorrection, std::vector<TextObservation>* results), (image, level, usesLanguageCorrection, results)) \
  /* session_record.h */ \
  X(bool, sessionRecordSwap, (const std::string* expected, const std::string* desired, std::string* current, bool* swapped, std::string* error), (expected, desired, current, swapped, error))

namespace plat {

// One backend's operations. A connect function fills every entry, with designated
// initialisers, and returns false (saying why) when its system is not there.
struct Platform {
  const char* name = nullptr;  // "sim", "x11", "mac"
#define NUV_OP_POINTER(ret, name, params, args) ret(*name) params = nullptr;
  NUV_PLATFORM_OPS(NUV_OP_POINTER)
#undef NUV_OP_POINTER
  void (*mainRunLoopRun)() = nullptr;  // never returns
};

// Declares a backend's own definitions of every operation inside its namespace
// (plat::simdesk, plat::x11, plat::mac); only the ones it defines need exist.
#define NUV_DECLARE_BACKEND_OPS()            \
  NUV_PLATFORM_OPS(NUV_DECLARE_BACKEND_OP) \
  void mainRunLoopRun();
#define NUV_DECLARE_BACKEND_OP(ret, name, params, args) ret name params;

// The backends. Each opens what its system needs (the simulated desktop loads its description,
// X11 opens its display) and fills `out`; false with `why` set when it cannot start.
bool connectSim(Platform* out, std::string* why);
bool connectX11(Platform* out, std::string* why);
bool connectMac(Platform* out, std::string* why);

// Chooses a backend by name ("sim", "x11", "mac") and connects it; an empty name means the
// real backend of this system, never the simulation. False with `error` saying exactly why.
bool selectPlatform(const std::string& name, std::string* error);
// The backend in use (its entries are null until one is selected).
const Platform& currentPlatform();

}  // namespace plat
