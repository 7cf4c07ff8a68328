// The X11 backend's table: XTest, XInput2, RandR, MIT-SHM, Composite, XFixes and EWMH on one X
// server, AT-SPI2 for accessibility, the sound server for audio, and the shared Linux
// implementations of event records, sample buffers, JPEG, thumbnails and text recognition.
#include "../lib/lib.h"
#include "pulse.h"
#include "x11.h"
#include "eyes.h"

namespace plat {

bool connectX11(Platform* out, std::string* why) {
  if (!x11::start(why)) return false;
  x11::startComposition();
  *out = Platform{
      .name = "x11",
      .eventSourceCreate = x11::eventSourceCreate,
      .eventCreate = x11::eventCreate,
      .eventCreateKeyboard = x11::eventCreateKeyboard,
      .eventCreateMouse = x11::eventCreateMouse,
      .eventCreateScrollWheel2 = x11::eventCreateScrollWheel2,
      .eventPost = x11::eventPost,
      .eventTapCreate = x11::eventTapCreate,
      .eventTapEnable = x11::eventTapEnable,
      .eventTapIsEnabled = x11::eventTapIsEnabled,
      .runLoopAddEventTap = x11::runLoopAddEventTap,
      .runLoopRunCurrent = x11::runLoopRunCurrent,
      .axCreateSystemWide = x11::axCreateSystemWide,
      .axCreateApplication = x11::axCreateApplication,
      .axSetMessagingTimeout = x11::axSetMessagingTimeout,
      .axCopyAttributeValue = x11::axCopyAttributeValue,
      .axGetPid = x11::axGetPid,
      .axCopyAttributeValues = x11::axCopyAttributeValues,
      .windowListCopyWindowInfo = x11::windowListCopyWindowInfo,
      .getActiveDisplayList = x11::getActiveDisplayList,
      .mainDisplayID = x11::mainDisplayID,
      .displayBounds = x11::displayBounds,
      .displayCopyDisplayMode = x11::displayCopyDisplayMode,
      .workspaceFrontmostApplication = x11::workspaceFrontmostApplication,
      .runningApplicationWithProcessIdentifier = x11::runningApplicationWithProcessIdentifier,
      .operatingSystemVersion = x11::operatingSystemVersion,
      .operatingSystemVersionString = x11::operatingSystemVersionString,
      .axIsProcessTrustedWithOptions = x11::axIsProcessTrustedWithOptions,
      .preflightPostEventAccess = x11::preflightPostEventAccess,
      .requestPostEventAccess = x11::requestPostEventAccess,
      .preflightScreenCaptureAccess = x11::preflightScreenCaptureAccess,
      .isSecureEventInputEnabled = x11::isSecureEventInputEnabled,
      .enableSecureEventInput = x11::enableSecureEventInput,
      .disableSecureEventInput = x11::disableSecureEventInput,
      .focusedFieldNow = x11::focusedFieldNow,
      .systemUptime = x11::systemUptime,
      .sleepFor = x11::sleepFor,
      .getShareableContent = x11::getShareableContentWithSoundClients,
      .captureImage = x11::captureImage,
      .streamCreate = x11::streamCreate,
      .streamAddStreamOutput = x11::streamAddStreamOutput,
      .streamStartCapture = x11::streamStartCapture,
  };
  lib::fillSharedOps(out);
  out->eventSourceExpectText = x11::eventSourceExpectText;
  out->eventSourceForeignFlags = x11::eventSourceForeignFlags;
  out->eventSourceReleaseHeld = x11::eventSourceReleaseHeld;
  return true;
}

}  // namespace plat
