#include "occlusion.h"

#include "channel.h"
#include "event_text.h"
#include "windows.h"

#include <memory>
#include <vector>

namespace nuv {
namespace {

// Keeps every observer alive for the life of the process (the toolkit holds bare pointers);
// created on first use, only ever grows, never torn down.
std::vector<std::unique_ptr<OccObserver>>* g_observers = nullptr;

}  // namespace

void ObserveWindow(tk::Window window, std::string tag) {
  if (g_observers == nullptr) g_observers = new std::vector<std::unique_ptr<OccObserver>>();
  auto observer = std::make_unique<OccObserver>();
  observer->tag = std::move(tag);
  OccObserver* raw = observer.get();
  g_observers->push_back(std::move(observer));
  tk::addOcclusionObserver(window, raw);
}

void occlusionChanged(const OccObserver& observer, tk::Window w) {
  MacEmit(occlusionEventText(observer.tag, tk::isVisible(w)));
}

Napi::Value ObserveOcclusion(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  tk::Window window = WindowFrom(info[0]);
  if (window == nullptr || info.Length() < 2 || !info[1].IsString()) {
    return Napi::Boolean::New(env, false);
  }
  ObserveWindow(window, info[1].As<Napi::String>().Utf8Value());
  return Napi::Boolean::New(env, tk::isVisible(window));
}

}  // namespace nuv
