// Which processes can publish an accessibility tree, judged by what they have loaded rather than by
// what they show at this instant: browsers keep their trees asleep until a client reads them, and
// one started while accessibility was off joins the bus only once it is switched on.
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "atspi.h"

namespace plat::atspi {
namespace {

// The toolkits' bridges to the accessibility bus, as they appear in a process's memory map. GTK 3
// (and Chromium, Electron and WebKitGTK, which load the same bridge) load the ATK bridge; GTK 4 and
// Qt 5/6 carry theirs inside their GUI library; Firefox and Thunderbird load the ATK bridge only
// once accessibility is on, so their own library stands for it.
constexpr const char* BRIDGES[] = {
    "/libatk-bridge-2.0.so", "/libgtk-4.so", "/libQt5Gui.so", "/libQt6Gui.so", "/libxul.so", "/libcef.so",
};

// A process's start time (clock ticks since boot), so that a reused process id is not taken for
// the process it once was; empty when it cannot be read.
std::string startTime(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return "";
  // Fields after the command's closing parenthesis: state is field 3, starttime field 22.
  size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) at = line.find(' ', at) + 1;
  if (at == 0 || at >= line.size()) return "";
  return line.substr(at, line.find(' ', at) - at);
}

Publishes readMap(int32_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return Publishes::Unknown;
  std::string line;
  bool any = false;
  while (std::getline(maps, line)) {
    any = true;
    for (const char* bridge : BRIDGES)
      if (line.find(bridge) != std::string::npos) return Publishes::Yes;
  }
  // A map that reads as empty is one we may not read (another user's process, or one that
  // forbids it), not one without libraries.
  return any ? Publishes::No : Publishes::Unknown;
}

}  // namespace

Publishes publishesTree(int32_t pid) {
  if (pid <= 0) return Publishes::Unknown;
  static std::mutex& lock = *new std::mutex;
  static auto& known = *new std::map<int32_t, std::pair<std::string, Publishes>>;
  const std::string started = startTime(pid);
  {
    std::lock_guard<std::mutex> l(lock);
    auto it = known.find(pid);
    // A process that loads a bridge keeps it; one without may load one later (a toolkit opened
    // late), so only a yes is kept.
    if (it != known.end() && !started.empty() && it->second.first == started) return it->second.second;
  }
  const Publishes answer = readMap(pid);
  if (answer == Publishes::Yes && !started.empty()) {
    std::lock_guard<std::mutex> l(lock);
    known[pid] = {started, answer};
  }
  return answer;
}

}  // namespace plat::atspi
