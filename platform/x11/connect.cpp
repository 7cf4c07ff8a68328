// The X11 backend's table: XTest, XInput2, RandR, MIT-SHM, Composite, XFixes and EWMH on one X
// server, the shared accessibility (AT-SPI2) and sound-server services, and the shared Linux
// implementations of event records, sample buffers, JPEG, thumbnails and text recognition.
#include "../atspi/accessibility.h"
#include "../lib/lib.h"
#include "../pulse/pulse.h"
#include "x11.h"
#include "eyes.h"

namespace plat {
namespace {

void getShareableContentWithSoundClients(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                         ShareableContentHandler handler) {
  pulse::getShareableContentWithSoundClients(x11::getShareableContent, excludingDesktopWindows, onScreenWindowsOnly,
                                             std::move(handler));
}

}  // namespace

bool connectX11(Platform* out, std::string* why) {
  if (!x11::start(why)) return false;
  x11::startComposition();
  atspi::setDesktopHooks({
      .focusedPid = x11::focusedWindowPid,
      .busAddress = x11::accessibilityBusAddress,
      .screenToGlobal = x11::rootRectToGlobal,
  });
  pulse::setDesktopHooks({.applicationIdOf = x11::applicationIdOfPid});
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
      .axCreateSystemWide = atspi::axCreateSystemWide,
      .axCreateApplication = atspi::axCreateApplication,
      .axSetMessagingTimeout = atspi::axSetMessagingTimeout,
      .axCopyAttributeValue = atspi::axCopyAttributeValue,
      .axGetPid = atspi::axGetPid,
      .axCopyAttributeValues = atspi::axCopyAttributeValues,
      .windowListCopyWindowInfo = x11::windowListCopyWindowInfo,
      .getActiveDisplayList = x11::getActiveDisplayList,
      .mainDisplayID = x11::mainDisplayID,
      .displayBounds = x11::displayBounds,
      .displayCopyDisplayMode = x11::displayCopyDisplayMode,
      .workspaceFrontmostApplication = x11::workspaceFrontmostApplication,
      .runningApplicationWithProcessIdentifier = x11::runningApplicationWithProcessIdentifier,
      .activateWindow = x11::activateWindow,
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
      .inputEchoMark = atspi::inputEchoMark,
      .inputHandledSince = atspi::inputHandledSince,
      .systemUptime = x11::systemUptime,
      .sleepFor = x11::sleepFor,
      .getShareableContent = getShareableContentWithSoundClients,
      .captureImage = x11::captureImage,
      .streamCreate = pulse::streamCreate,
      .streamAddStreamOutput = pulse::streamAddStreamOutput,
      .streamStartCapture = pulse::streamStartCapture,
  };
  lib::fillSharedOps(out);
  out->eventSourceExpectText = x11::eventSourceExpectText;
  out->eventSourceForeignFlags = x11::eventSourceForeignFlags;
  out->sessionRecordSwap = x11::sessionRecordSwap;
  out->eventSourceReleaseHeld = x11::eventSourceReleaseHeld;
  return true;
}

}  // namespace plat
