// The applications behind the windows: each process's id and name by the shared rule (x11.h),
// from the class and GTK id its windows carry, read with the window list rather than asked for
// again per process, and the desktop entries, read again at most every few seconds.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "eyes.h"

namespace plat::x11 {
namespace {

std::vector<DesktopEntry> entries() {
  static std::mutex& lock = *new std::mutex;
  static auto& cached = *new std::vector<DesktopEntry>;
  static std::chrono::steady_clock::time_point readAt;
  std::lock_guard<std::mutex> l(lock);
  auto now = std::chrono::steady_clock::now();
  if (readAt == std::chrono::steady_clock::time_point() || now - readAt > std::chrono::seconds(5)) {
    cached = desktopEntries();
    readAt = now;
  }
  return cached;
}

std::optional<std::string> executableName(int32_t pid) {
  namespace fs = std::filesystem;
  std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  std::string name = fs::read_symlink(base + "/exe", ec).filename();
  const std::string deleted = " (deleted)";
  if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
    name.resize(name.size() - deleted.size());
  if (ec || name.empty()) {
    std::ifstream comm(base + "/comm");
    std::getline(comm, name);
  }
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::vector<Owner> ownersOf(const std::vector<StackWindow>& stack) {
  std::vector<int32_t> order;
  std::map<int32_t, ApplicationFacts> facts;
  for (const StackWindow& w : stack) {
    if (!w.pid) continue;
    auto [it, fresh] = facts.try_emplace(*w.pid);
    if (fresh) order.push_back(*w.pid);
    if (!it->second.gtkApplicationId) it->second.gtkApplicationId = w.gtkApplicationId;
    if (!it->second.wmClass) it->second.wmClass = w.wmClass;
  }
  std::vector<DesktopEntry> known = entries();
  std::vector<Owner> out;
  for (int32_t pid : order) {
    ApplicationFacts& f = facts[pid];
    f.executable = executableName(pid);
    for (auto& e : known)
      if (!e.startupWMClass.empty()) f.desktopEntries.emplace_back(e.id, e.startupWMClass);
    Owner o{pid, std::nullopt, std::nullopt};
    std::string id = applicationId(f);
    if (!id.empty()) o.id = id;
    // The name: the desktop entry's, else the class, else the executable's.
    for (auto& e : known)
      if (e.id == id && !e.name.empty()) o.name = e.name;
    if (!o.name) o.name = f.wmClass ? f.wmClass : f.executable;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace plat::x11
