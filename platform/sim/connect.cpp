// The simulated desktop's table: its own model behind input, windows, displays, accessibility
// and capture, and the shared Linux implementations of event records, sample buffers, JPEG,
// the thumbnail draw and text recognition.
#include "../lib/lib.h"
#include "sim.h"

namespace plat {

namespace simdesk {
NUV_DECLARE_BACKEND_OPS()
}  // namespace simdesk

bool connectSim(Platform* out, std::string* why) {
  if (!sim::loadFromEnvironment(why)) return false;
  *out = Platform{
      .name = "sim",
      .eventSourceCreate = simdesk::eventSourceCreate,
      .eventSourceSetUserData = lib::eventSourceSetUserData,
      .eventSourceRelease = lib::eventSourceRelease,
      .eventCreate = simdesk::eventCreate,
      .eventCreateKeyboard = simdesk::eventCreateKeyboard,
      .eventCreateMouse = simdesk::eventCreateMouse,
      .eventCreateScrollWheel2 = simdesk::eventCreateScrollWheel2,
      .eventRelease = lib::eventRelease,
      .eventGetType = lib::eventGetType,
      .eventSetType = lib::eventSetType,
      .eventGetFlags = lib::eventGetFlags,
      .eventSetFlags = lib::eventSetFlags,
      .eventGetIntegerValueField = lib::eventGetIntegerValueField,
      .eventSetIntegerValueField = lib::eventSetIntegerValueField,
      .eventGetLocation = lib::eventGetLocation,
      .eventSetLocation = lib::eventSetLocation,
      .eventKeyboardSetUnicodeString = lib::eventKeyboardSetUnicodeString,
      .eventPost = simdesk::eventPost,
      .eventTapCreate = simdesk::eventTapCreate,
      .eventTapEnable = simdesk::eventTapEnable,
      .eventTapIsEnabled = simdesk::eventTapIsEnabled,
      .runLoopAddEventTap = simdesk::runLoopAddEventTap,
      .runLoopRunCurrent = simdesk::runLoopRunCurrent,
      .axCreateSystemWide = simdesk::axCreateSystemWide,
      .axCreateApplication = simdesk::axCreateApplication,
      .axSetMessagingTimeout = simdesk::axSetMessagingTimeout,
      .axCopyAttributeValue = simdesk::axCopyAttributeValue,
      .axGetPid = simdesk::axGetPid,
      .windowListCopyWindowInfo = simdesk::windowListCopyWindowInfo,
      .rectMakeWithDictionaryRepresentation = simdesk::rectMakeWithDictionaryRepresentation,
      .getActiveDisplayList = simdesk::getActiveDisplayList,
      .mainDisplayID = simdesk::mainDisplayID,
      .displayBounds = simdesk::displayBounds,
      .displayCopyDisplayMode = simdesk::displayCopyDisplayMode,
      .workspaceFrontmostApplication = simdesk::workspaceFrontmostApplication,
      .runningApplicationWithProcessIdentifier = simdesk::runningApplicationWithProcessIdentifier,
      .operatingSystemVersion = simdesk::operatingSystemVersion,
      .operatingSystemVersionString = simdesk::operatingSystemVersionString,
      .axIsProcessTrustedWithOptions = simdesk::axIsProcessTrustedWithOptions,
      .preflightPostEventAccess = simdesk::preflightPostEventAccess,
      .requestPostEventAccess = simdesk::requestPostEventAccess,
      .preflightScreenCaptureAccess = simdesk::preflightScreenCaptureAccess,
      .isSecureEventInputEnabled = simdesk::isSecureEventInputEnabled,
      .enableSecureEventInput = simdesk::enableSecureEventInput,
      .disableSecureEventInput = simdesk::disableSecureEventInput,
      .systemUptime = simdesk::systemUptime,
      .sleepFor = simdesk::sleepFor,
      .runOnMainSync = lib::runOnMainSync,
      .getShareableContent = simdesk::getShareableContent,
      .captureImage = simdesk::captureImage,
      .streamCreate = simdesk::streamCreate,
      .streamAddStreamOutput = simdesk::streamAddStreamOutput,
      .streamStartCapture = simdesk::streamStartCapture,
      .sampleBufferIsValid = lib::sampleBufferIsValid,
      .sampleBufferGetFormatDescription = lib::sampleBufferGetFormatDescription,
      .audioFormatDescriptionGetStreamBasicDescription = lib::audioFormatDescriptionGetStreamBasicDescription,
      .sampleBufferGetNumSamples = lib::sampleBufferGetNumSamples,
      .sampleBufferGetAudioBufferListWithRetainedBlockBuffer = lib::sampleBufferGetAudioBufferListWithRetainedBlockBuffer,
      .blockBufferRelease = lib::blockBufferRelease,
      .imageDestinationJPEG = lib::imageDestinationJPEG,
      .drawImageIntoGrayBitmap = lib::drawImageIntoGrayBitmap,
      .recognizeText = lib::recognizeText,
      .mainRunLoopRun = lib::mainRunLoopRun,
  };
  return true;
}

}  // namespace plat
