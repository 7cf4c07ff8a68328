// The macOS backend's table: every seam operation is the framework call its header names, in the
// files of this folder. The window server is reached once first; the permissions are asked for by the callers.
#include "mac.h"

namespace plat {

bool connectMac(Platform* out, std::string* why) {
  @autoreleasepool {
    if (!out) {
      if (why) *why = "no table to fill";
      return false;
    }
    // Opens the window-server connection before any capture call: ScreenCaptureKit in a program
    // without an application object has been seen to abort when nothing opened it first.
    (void)CGMainDisplayID();
    *out = Platform{
      .name = "mac",
      .eventSourceCreate = mac::eventSourceCreate,
      .eventSourceSetUserData = mac::eventSourceSetUserData,
      .eventSourceRelease = mac::eventSourceRelease,
      .eventCreate = mac::eventCreate,
      .eventCreateKeyboard = mac::eventCreateKeyboard,
      .eventCreateMouse = mac::eventCreateMouse,
      .eventCreateScrollWheel2 = mac::eventCreateScrollWheel2,
      .eventRelease = mac::eventRelease,
      .eventGetType = mac::eventGetType,
      .eventSetType = mac::eventSetType,
      .eventGetFlags = mac::eventGetFlags,
      .eventSetFlags = mac::eventSetFlags,
      .eventGetIntegerValueField = mac::eventGetIntegerValueField,
      .eventSetIntegerValueField = mac::eventSetIntegerValueField,
      .eventGetLocation = mac::eventGetLocation,
      .eventSetLocation = mac::eventSetLocation,
      .eventKeyboardSetUnicodeString = mac::eventKeyboardSetUnicodeString,
      .eventPost = mac::eventPost,
      .eventSourceExpectText = mac::eventSourceExpectText,
      .eventSourceForeignFlags = mac::eventSourceForeignFlags,
      .eventSourceReleaseHeld = mac::eventSourceReleaseHeld,
      .eventTapCreate = mac::eventTapCreate,
      .eventTapEnable = mac::eventTapEnable,
      .eventTapIsEnabled = mac::eventTapIsEnabled,
      .runLoopAddEventTap = mac::runLoopAddEventTap,
      .runLoopRunCurrent = mac::runLoopRunCurrent,
      .axCreateSystemWide = mac::axCreateSystemWide,
      .axCreateApplication = mac::axCreateApplication,
      .axSetMessagingTimeout = mac::axSetMessagingTimeout,
      .axCopyAttributeValue = mac::axCopyAttributeValue,
      .axGetPid = mac::axGetPid,
      .axCopyAttributeValues = mac::axCopyAttributeValues,
      .windowListCopyWindowInfo = mac::windowListCopyWindowInfo,
      .rectMakeWithDictionaryRepresentation = mac::rectMakeWithDictionaryRepresentation,
      .getActiveDisplayList = mac::getActiveDisplayList,
      .mainDisplayID = mac::mainDisplayID,
      .displayBounds = mac::displayBounds,
      .displayCopyDisplayMode = mac::displayCopyDisplayMode,
      .workspaceFrontmostApplication = mac::workspaceFrontmostApplication,
      .runningApplicationWithProcessIdentifier = mac::runningApplicationWithProcessIdentifier,
      .activateWindow = mac::activateWindow,
      .operatingSystemVersion = mac::operatingSystemVersion,
      .operatingSystemVersionString = mac::operatingSystemVersionString,
      .axIsProcessTrustedWithOptions = mac::axIsProcessTrustedWithOptions,
      .preflightPostEventAccess = mac::preflightPostEventAccess,
      .requestPostEventAccess = mac::requestPostEventAccess,
      .preflightScreenCaptureAccess = mac::preflightScreenCaptureAccess,
      .isSecureEventInputEnabled = mac::isSecureEventInputEnabled,
      .enableSecureEventInput = mac::enableSecureEventInput,
      .disableSecureEventInput = mac::disableSecureEventInput,
      .focusedFieldNow = mac::focusedFieldNow,
      .inputEchoMark = mac::inputEchoMark,
      .inputHandledSince = mac::inputHandledSince,
      .systemUptime = mac::systemUptime,
      .sleepFor = mac::sleepFor,
      .runOnMainSync = mac::runOnMainSync,
      .getShareableContent = mac::getShareableContent,
      .captureImage = mac::captureImage,
      .streamCreate = mac::streamCreate,
      .streamAddStreamOutput = mac::streamAddStreamOutput,
      .streamStartCapture = mac::streamStartCapture,
      .sampleBufferIsValid = mac::sampleBufferIsValid,
      .sampleBufferGetFormatDescription = mac::sampleBufferGetFormatDescription,
      .audioFormatDescriptionGetStreamBasicDescription = mac::audioFormatDescriptionGetStreamBasicDescription,
      .sampleBufferGetNumSamples = mac::sampleBufferGetNumSamples,
      .sampleBufferGetAudioBufferListWithRetainedBlockBuffer = mac::sampleBufferGetAudioBufferListWithRetainedBlockBuffer,
      .blockBufferRelease = mac::blockBufferRelease,
      .imageDestinationJPEG = mac::imageDestinationJPEG,
      .drawImageIntoGrayBitmap = mac::drawImageIntoGrayBitmap,
      .recognizeText = mac::recognizeText,
      .sessionRecordSwap = mac::sessionRecordSwap,
      .mainRunLoopRun = mac::mainRunLoopRun,
    };
    return true;
  }
}

}  // namespace plat
