// Simulated screen-capture service: shareable content from the desktop's displays and apps.
#include "../lib/lib.h"
#include "../capture.h"
#include "sim.h"

namespace plat::simdesk {

void getShareableContent(bool, bool, ShareableContentHandler handler) {
  std::optional<SCError> error;
  auto content = std::make_shared<SCShareableContent>();
  sim::withDesktop([&](sim::Desktop& d) {
    if (auto why = d.faultText("shareableContent")) {
      error = SCError{*why};
      return;
    }
    if (!d.screenCaptureAccess) {
      error = SCError{"The user declined TCCs for application, window, display capture"};
      return;
    }
    for (auto& disp : d.displays) content->displays.push_back(SCDisplay{disp.id, disp.frame});
    for (auto& a : d.apps)
      content->applications.push_back(SCRunningApplication{a.pid, a.bundleId.value_or(""), a.name.value_or("")});
  });
  // The real service answers on a thread of its own.
  runDetached([handler = std::move(handler), content, error] {
    if (error)
      handler(nullptr, error);
    else
      handler(content, std::nullopt);
  }, "sck.content");
}

}  // namespace plat::simdesk
