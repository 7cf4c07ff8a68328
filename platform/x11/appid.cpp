// Application ids and names in the place of bundle ids: _GTK_APPLICATION_ID, WM_CLASS and
// _NET_WM_PID of a process's windows, the desktop entries installed, and /proc.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace plat::x11 {
namespace {

namespace fs = std::filesystem;

ServiceConnection& appConnection() {
  static ServiceConnection& c = *new ServiceConnection;
  return c;
}

// A whole property of 8-bit items (STRING or UTF8_STRING), or of 32-bit items as longs.
bool readProperty(Display* dpy, Window w, Atom property, std::string* text, std::vector<long>* items) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  bool ok = data != nullptr && type != None;
  if (ok && format == 8 && text) text->assign(reinterpret_cast<char*>(data), count);
  if (ok && format == 32 && items) items->assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return ok;
}

std::vector<Window> clientWindows(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  std::vector<long> list;
  if (readProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), nullptr, &list) && !list.empty())
    return std::vector<Window>(list.begin(), list.end());
  // No EWMH window manager: the root's children are the top-level windows.
  Window rootOut, parent, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy, root, &rootOut, &parent, &children, &count)) out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

// The process of the client that made `w`, as the server knows it from the connection; 0 when
// it cannot tell (a remote client, or no X Resource extension).
int32_t serverPidOf(Display* dpy, Window w) {
  int event, error;
  if (!XResQueryExtension(dpy, &event, &error)) return 0;
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  int32_t out = 0;
  if (XResQueryClientIds(dpy, 1, &spec, &count, &ids) == Success)
    for (long i = 0; i < count; ++i)
      if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) out = XResGetClientPid(&ids[i]);
  if (ids) XResClientIdsDestroy(count, ids);
  return out > 0 ? out : 0;
}

int32_t pidOf(Display* dpy, Window w) {
  std::vector<long> pid;
  if (readProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), nullptr, &pid) && !pid.empty() && pid[0] > 0)
    return int32_t(pid[0]);
  return serverPidOf(dpy, w);
}

std::optional<std::string> nonEmpty(std::string s) { return s.empty() ? std::nullopt : std::optional(std::move(s)); }

std::optional<std::string> executableName(int32_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  fs::path exe = fs::read_symlink(base + "/exe", ec);
  if (!ec) {
    std::string name = exe.filename();
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
    if (!name.empty()) return name;
  }
  std::ifstream comm(base + "/comm");
  std::string name;
  std::getline(comm, name);
  return nonEmpty(name);
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> dataFolders() {
  std::vector<std::string> out;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  if (home && *home)
    out.push_back(home);
  else if (user && *user)
    out.push_back(std::string(user) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// One desktop file's [Desktop Entry] group; false when the entry is Hidden.
bool readDesktopFile(const fs::path& path, DesktopEntry* entry) {
  std::ifstream in(path);
  std::string line;
  bool inEntry = false, hidden = false;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (key == "Name") entry->name = value;
    if (key == "StartupWMClass") entry->startupWMClass = value;
    if (key == "Hidden") hidden = value == "true";
  }
  return !hidden;
}

// The desktop entries, read again at most every few seconds: there can be hundreds.
std::vector<DesktopEntry> cachedDesktopEntries() {
  static std::mutex& lock = *new std::mutex;
  static auto& entries = *new std::vector<DesktopEntry>;
  static std::chrono::steady_clock::time_point readAt;
  std::lock_guard<std::mutex> l(lock);
  auto now = std::chrono::steady_clock::now();
  if (readAt == std::chrono::steady_clock::time_point() || now - readAt > std::chrono::seconds(5)) {
    entries = desktopEntries();
    readAt = now;
  }
  return entries;
}

}  // namespace

std::vector<DesktopEntry> desktopEntries() {
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;
  for (const std::string& folder : dataFolders()) {
    fs::path apps = fs::path(folder) / "applications";
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (auto& file : files) {
      std::string id = fs::relative(file, apps, ec).replace_extension().generic_string();
      if (ec) continue;
      std::replace(id.begin(), id.end(), '/', '-');
      if (!seen.insert(id).second) continue;
      DesktopEntry entry{id, {}, {}};
      if (readDesktopFile(file, &entry)) out.push_back(std::move(entry));
    }
  }
  return out;
}

std::string applicationId(const ApplicationFacts& facts) {
  if (facts.gtkApplicationId && !facts.gtkApplicationId->empty()) return *facts.gtkApplicationId;
  if (facts.wmClass && !facts.wmClass->empty()) {
    for (auto& [id, wmClass] : facts.desktopEntries)
      if (wmClass == *facts.wmClass) return id;
    return *facts.wmClass;
  }
  return facts.executable.value_or("");
}

int32_t windowPid(unsigned long window) {
  auto& c = appConnection();
  std::lock_guard<std::mutex> l(c.lock);
  Display* dpy = c.get();
  return dpy ? pidOf(dpy, window) : 0;
}

int32_t windowServerPid(unsigned long window) {
  auto& c = appConnection();
  std::lock_guard<std::mutex> l(c.lock);
  Display* dpy = c.get();
  return dpy ? serverPidOf(dpy, window) : 0;
}

ApplicationFacts applicationFacts(int32_t pid) {
  ApplicationFacts facts;
  if (pid <= 0) return facts;
  facts.executable = executableName(pid);
  {
    auto& c = appConnection();
    std::lock_guard<std::mutex> l(c.lock);
    if (Display* dpy = c.get()) {
      Atom gtkId = XInternAtom(dpy, "_GTK_APPLICATION_ID", False);
      for (Window w : clientWindows(dpy)) {
        if (pidOf(dpy, w) != pid) continue;
        std::string text;
        if (!facts.gtkApplicationId && readProperty(dpy, w, gtkId, &text, nullptr)) facts.gtkApplicationId = nonEmpty(text);
        XClassHint hint{nullptr, nullptr};
        if (!facts.wmClass && XGetClassHint(dpy, w, &hint)) {
          if (hint.res_class) facts.wmClass = nonEmpty(hint.res_class);
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
    }
  }
  for (auto& entry : cachedDesktopEntries())
    if (!entry.startupWMClass.empty()) facts.desktopEntries.emplace_back(entry.id, entry.startupWMClass);
  return facts;
}

std::optional<std::string> applicationIdOfPid(int32_t pid) {
  if (pid <= 0 || ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return std::nullopt;
  return nonEmpty(applicationId(applicationFacts(pid)));
}

std::optional<std::string> applicationNameOfPid(int32_t pid) {
  if (pid <= 0 || ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return std::nullopt;
  ApplicationFacts facts = applicationFacts(pid);
  std::string id = applicationId(facts);
  for (auto& entry : cachedDesktopEntries())
    if (entry.id == id && !entry.name.empty()) return entry.name;
  if (facts.wmClass) return facts.wmClass;
  return facts.executable;
}

}  // namespace plat::x11
