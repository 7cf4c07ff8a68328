// Simulated screen-capture service: shareable content from the desktop's displays and apps.
#include <set>

#include "../lib/lib.h"
#include "../capture.h"
#include "sim.h"

namespace plat::simdesk {

// The applications are those with a window the two flags let through, and those with no
// window at all: an application whose only windows are off-screen (or desktop elements) is
// missing when the caller asked for on-screen windows only (or without desktop windows).
void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ShareableContentHandler handler) {
  std::optional<SCError> error;
  bool silent = false;
  auto content = std::make_shared<SCShareableContent>();
  sim::withDesktop([&](sim::Desktop& d) {
    if ((silent = d.noAnswer("shareableContent"))) return;
    if (auto why = d.faultText("shareableContent")) {
      error = SCError{*why};
      return;
    }
    if (!d.screenCaptureAccess) {
      error = SCError{"The user declined TCCs for application, window, display capture", SC_STREAM_ERROR_DOMAIN,
                      SC_STREAM_ERROR_USER_DECLINED};
      return;
    }
    for (auto& disp : d.displays) content->displays.push_back(SCDisplay{disp.id, disp.frame});
    std::set<int32_t> owners, shown;
    for (auto& w : d.windows) {
      owners.insert(w.pid);
      if ((onScreenWindowsOnly && !w.onScreen) || (excludingDesktopWindows && w.desktopElement)) continue;
      shown.insert(w.pid);
    }
    for (auto& a : d.apps)
      if (shown.count(a.pid) || !owners.count(a.pid))
        content->applications.push_back(SCRunningApplication{a.pid, a.bundleId.value_or(""), a.name.value_or("")});
  });
  if (silent) return sim::neverAnswer([handler = std::move(handler)] {});
  // The real service answers on a thread of its own.
  runDetached([handler = std::move(handler), content, error] {
    if (error)
      handler(nullptr, error);
    else
      handler(content, std::nullopt);
  }, "sck.content");
}

}  // namespace plat::simdesk
