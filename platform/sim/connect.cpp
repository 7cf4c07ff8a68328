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
      .eventCreate = simdesk::eventCreate,
      .eventCreateKeyboard = simdesk::eventCreateKeyboard,
      .eventCreateMouse = simdesk::eventCreateMouse,
      .eventCreateScrollWheel2 = simdesk::eventCreateScrollWheel2,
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
      .axCopyAttributeValues = simdesk::axCopyAttributeValues,
      .windowListCopyWindowInfo = simdesk::windowListCopyWindowInfo,
      .getActiveDisplayList = simdesk::getActiveDisplayList,
      .mainDisplayID = simdesk::mainDisplayID,
      .displayBounds = simdesk::displayBounds,
      .displayCopyDisplayMode = simdesk::displayCopyDisplayMode,
      .workspaceFrontmostApplication = simdesk::workspaceFrontmostApplication,
      .runningApplicationWithProcessIdentifier = simdesk::runningApplicationWithProcessIdentifier,
      .activateWindow = simdesk::activateWindow,
      .operatingSystemVersion = simdesk::operatingSystemVersion,
      .operatingSystemVersionString = simdesk::operatingSystemVersionString,
      .axIsProcessTrustedWithOptions = simdesk::axIsProcessTrustedWithOptions,
      .preflightPostEventAccess = simdesk::preflightPostEventAccess,
      .requestPostEventAccess = simdesk::requestPostEventAccess,
      .preflightScreenCaptureAccess = simdesk::preflightScreenCaptureAccess,
      .isSecureEventInputEnabled = simdesk::isSecureEventInputEnabled,
      .enableSecureEventInput = simdesk::enableSecureEventInput,
      .disableSecureEventInput = simdesk::disableSecureEventInput,
      .focusedFieldNow = simdesk::focusedFieldNow,
      .inputEchoMark = simdesk::inputEchoMark,
      .inputHandledSince = simdesk::inputHandledSince,
      .systemUptime = simdesk::systemUptime,
      .sleepFor = simdesk::sleepFor,
      .getShareableContent = simdesk::getShareableContent,
      .captureImage = simdesk::captureImage,
      .streamCreate = simdesk::streamCreate,
      .streamAddStreamOutput = simdesk::streamAddStreamOutput,
      .streamStartCapture = simdesk::streamStartCapture,
      .sessionRecordSwap = simdesk::sessionRecordSwap,
  };
  lib::fillSharedOps(out);
  return true;
}

}  // namespace plat
