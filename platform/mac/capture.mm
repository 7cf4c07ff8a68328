// ScreenCaptureKit: SCShareableContent getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:,
// SCContentFilter initWithDisplay:excludingApplications:exceptingWindows:, SCStreamConfiguration, and
// SCScreenshotManager captureImageWithFilter:configuration:completionHandler: (macOS 14).
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <mutex>
#include <set>
#include <vector>

#include "mac.h"

namespace plat::mac {
namespace {

// The seam's content, holding the service's object: filters need the service's own display and
// application objects, found again by identifier while some caller still holds its content.
struct MacShareableContent final : SCShareableContent {
  ::SCShareableContent* object = nil;
};

// Weak: content lives exactly as long as the callers hold it; nothing is kept for later requests.
std::mutex g_contentLock;
std::vector<__weak ::SCShareableContent*>& g_liveContent = *new std::vector<__weak ::SCShareableContent*>;

void remember(::SCShareableContent* content) {
  std::lock_guard<std::mutex> l(g_contentLock);
  std::erase_if(g_liveContent, [](const auto& c) { return c == nil; });
  g_liveContent.push_back(content);
}

std::shared_ptr<const SCShareableContent> seamContent(::SCShareableContent* content) {
  auto out = std::make_shared<MacShareableContent>();
  out->object = content;
  for (::SCDisplay* d in content.displays) {
    CGRect f = d.frame;
    out->displays.push_back(SCDisplay{d.displayID, Rect{f.origin.x, f.origin.y, f.size.width, f.size.height}});
  }
  for (::SCRunningApplication* a in content.applications)
    out->applications.push_back(
        SCRunningApplication{int32_t(a.processID), utf8Of(a.bundleIdentifier), utf8Of(a.applicationName)});
  return out;
}

::SCContentFilter* filterFrom(::SCShareableContent* content, const SCContentFilter& filter) {
  ::SCDisplay* display = nil;
  for (::SCDisplay* d in content.displays)
    if (d.displayID == filter.display.displayID) display = d;
  if (!display) return nil;
  std::set<int32_t> pids;
  for (auto& app : filter.excludingApplications) pids.insert(app.processID);
  NSMutableArray* apps = [NSMutableArray array];
  for (::SCRunningApplication* a in content.applications)
    if (pids.count(int32_t(a.processID))) [apps addObject:a];
  std::set<uint32_t> windowIds(filter.exceptingWindows.begin(), filter.exceptingWindows.end());
  NSMutableArray* windows = [NSMutableArray array];
  if (!windowIds.empty())
    for (SCWindow* w in content.windows)
      if (windowIds.count(w.windowID)) [windows addObject:w];
  return [[::SCContentFilter alloc] initWithDisplay:display excludingApplications:apps exceptingWindows:windows];
}

::SCContentFilter* filterFromLiveContent(const SCContentFilter& filter) {
  std::vector<::SCShareableContent*> live;
  {
    std::lock_guard<std::mutex> l(g_contentLock);
    for (auto& c : g_liveContent)
      if (::SCShareableContent* strong = c) live.push_back(strong);
  }
  // The newest content first: it knows the applications started since the older ones.
  for (auto it = live.rbegin(); it != live.rend(); ++it)
    if (::SCContentFilter* f = filterFrom(*it, filter)) return f;
  return nil;
}

NSError* displayGone() {
  return [NSError errorWithDomain:@"nuv.capture"
                             code:1
                         userInfo:@{NSLocalizedDescriptionKey : @"The display is no longer available."}];
}

}  // namespace

void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ShareableContentHandler handler) {
  @autoreleasepool {
    [::SCShareableContent getShareableContentExcludingDesktopWindows:excludingDesktopWindows
                                                 onScreenWindowsOnly:onScreenWindowsOnly
                                                   completionHandler:^(::SCShareableContent* content, NSError* error) {
                                                     @autoreleasepool {
                                                       if (!content) {
                                                         handler(nullptr, errorOf(error, "No shareable content."));
                                                         return;
                                                       }
                                                       remember(content);
                                                       handler(seamContent(content), std::nullopt);
                                                     }
                                                   }];
  }
}

void resolveFilter(const SCContentFilter& filter, void (^done)(::SCContentFilter*, NSError*)) {
  if (::SCContentFilter* f = filterFromLiveContent(filter)) {
    done(f, nil);
    return;
  }
  // No caller holds content with this display any more: ask the service again.
  SCContentFilter wanted = filter;
  [::SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                               onScreenWindowsOnly:NO
                                                 completionHandler:^(::SCShareableContent* content, NSError* error) {
                                                   @autoreleasepool {
                                                     if (!content) {
                                                       done(nil, error);
                                                       return;
                                                     }
                                                     ::SCContentFilter* f = filterFrom(content, wanted);
                                                     done(f, f ? nil : displayGone());
                                                   }
                                                 }];
}

::SCStreamConfiguration* configurationOf(const SCStreamConfiguration& c) {
  ::SCStreamConfiguration* k = [[::SCStreamConfiguration alloc] init];
  // An empty source rectangle keeps the service's default: the whole display.
  if (c.sourceRect.width > 0 && c.sourceRect.height > 0)
    k.sourceRect = CGRectMake(c.sourceRect.x, c.sourceRect.y, c.sourceRect.width, c.sourceRect.height);
  k.width = c.width;
  k.height = c.height;
  k.showsCursor = c.showsCursor;
  if (@available(macOS 14.0, *)) {
    k.preservesAspectRatio = c.preservesAspectRatio;
    k.captureResolution = SCCaptureResolutionType(c.captureResolution);
  }
  k.capturesAudio = c.capturesAudio;
  k.excludesCurrentProcessAudio = c.excludesCurrentProcessAudio;
  k.sampleRate = c.sampleRate;
  k.channelCount = c.channelCount;
  if (c.minimumFrameInterval.timescale > 0)
    k.minimumFrameInterval = CMTimeMake(c.minimumFrameInterval.value, c.minimumFrameInterval.timescale);
  return k;
}

namespace {

// The screenshot manager exists from macOS 14; callers check before they come here.
__attribute__((availability(macos, introduced = 14.0)))
void captureWithManager(::SCContentFilter* filter, ::SCStreamConfiguration* configuration, CaptureImageHandler handler) {
  [SCScreenshotManager captureImageWithFilter:filter
                                configuration:configuration
                            completionHandler:^(CGImageRef image, NSError* error) {
                              @autoreleasepool {
                                if (!image) {
                                  handler(nullptr, errorOf(error, "No image was captured."));
                                  return;
                                }
                                // The one copy of the pixels, on the service's thread.
                                ImageRef converted = imageOf(image);
                                if (!converted)
                                  handler(nullptr, SCError{"The captured image could not be read."});
                                else
                                  handler(converted, std::nullopt);
                              }
                            }];
}

}  // namespace

void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& config, CaptureImageHandler handler) {
  @autoreleasepool {
    if (@available(macOS 14.0, *)) {
      ::SCStreamConfiguration* configuration = configurationOf(config);
      resolveFilter(filter, ^(::SCContentFilter* f, NSError* error) {
        if (!f) {
          handler(nullptr, errorOf(error, "The display is no longer available."));
          return;
        }
        if (@available(macOS 14.0, *)) captureWithManager(f, configuration, handler);
      });
    } else {
      // The dispatcher answers this itself before it gets here; a caller that does not still
      // gets one completion on a thread of its own, as the service would give it.
      runDetached([handler] { handler(nullptr, SCError{"screenshot needs macOS 14"}); }, "sck.capture");
    }
  }
}

}  // namespace plat::mac
