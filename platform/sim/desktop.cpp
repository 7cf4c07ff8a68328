// The simulated desktop's model and its JSON description.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim.h"

namespace sim {
namespace {

// Never destroyed: helper threads may still read the desktop while the process exits.
// Made on first use, so that a backend chosen during static initialisation finds them.
std::mutex& lockOfDesktop() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Every use of this reference happens with lockOfDesktop() held, in loadDescription and
// withDesktop; code that needs the desktop goes through withDesktop.
Desktop& theDesktop() {
  static Desktop* desktop = new Desktop;
  return *desktop;
}
// Read and written under the desktop lock. Once it is true, withDesktop no longer installs the
// default, so a description loaded earlier stays in place.
bool g_loaded = false;

// Accepts exactly four numbers and writes *r only on success. The sign of width and height is not
// checked.
bool parseRect(const json& v, plat::Rect* r) {
  if (!v.is_array() || v.size() != 4) return false;
  for (auto& e : v)
    if (!e.is_number()) return false;
  *r = plat::Rect{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
  return true;
}

// Integers are cut to 24 bits. Strings need six characters after an optional '#', so "#FF8000"
// gives 0xFF8000, while "#F80", a fraction or null gives the fallback.
uint32_t parseColor(const json& v, uint32_t fallback) {
  if (v.is_number_unsigned() || v.is_number_integer()) return v.get<uint32_t>() & 0xFFFFFF;
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() == 6) return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  }
  return fallback;
}

// Carries a failed check out of the nested parsing; loadDescription catches it and turns it into
// its error text.
struct Bad {
  std::string what;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw Bad{what};
}

// Window description keys and the window-list keys they become.
const std::pair<const char*, const char*> WINDOW_KEYS[] = {
    {"id", "kCGWindowNumber"},       {"pid", "kCGWindowOwnerPID"}, {"layer", "kCGWindowLayer"},
    {"alpha", "kCGWindowAlpha"},     {"onScreen", "kCGWindowIsOnscreen"},
    {"owner", "kCGWindowOwnerName"}, {"title", "kCGWindowName"},
};

Window parseWindow(const json& w) {
  require(w.is_object(), "window must be an object");
  Window out;
  out.entry = json::object();
  // Values are copied whatever their type, so a malformed one still shows up in the window-list
  // entry while the typed field below ignores or rejects it.
  for (auto& [from, to] : WINDOW_KEYS)
    if (w.contains(from)) out.entry[to] = w[from];
  if (w.contains("bounds")) {
    plat::Rect r;
    if (parseRect(w["bounds"], &r)) {
      out.bounds = r;
      out.entry["kCGWindowBounds"] = {{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}};
    } else {
      // Malformed bounds stay visible in the entry, but out.bounds is not set, and sceneOf leaves
      // out windows without it.
      out.entry["kCGWindowBounds"] = w["bounds"];
    }
  }
  if (w.contains("id") && w["id"].is_number()) out.id = w["id"].get<uint32_t>();
  if (w.contains("pid") && w["pid"].is_number()) out.pid = w["pid"].get<int32_t>();
  // A missing key means on screen, while a present value that is not a boolean means off screen.
  out.onScreen = !w.contains("onScreen") || (w["onScreen"].is_boolean() && w["onScreen"].get<bool>());
  out.desktopElement = w.value("desktop", false);
  // A missing colour becomes a null value here, which parseColor answers with its fallback.
  out.color = parseColor(w.value("color", json()), 0xFFFFFF);
  out.text = w.value("text", std::string());
  out.textColor = parseColor(w.value("textColor", json()), 0x000000);
  out.textSize = w.value("textSize", 16.0);
  return out;
}

// Builds a separate Desktop and touches no shared state, so a failure halfway leaves the current
// desktop as it was. Failed checks throw Bad; value() throws a json::exception when a key is
// present with the wrong type.
Desktop parse(const json& d) {
  require(d.is_object(), "the description must be a JSON object");
  Desktop out;
  out.description = d;
  if (auto it = d.find("os"); it != d.end()) {
    require(it->is_object(), "os must be an object");
    out.osMajor = it->value("major", out.osMajor);
    out.osMinor = it->value("minor", out.osMinor);
    out.osPatch = it->value("patch", out.osPatch);
    // Must follow the reads of major and minor, which form the default text: major 14 and minor 2
    // give "Version 14.2".
    out.osString = it->value("string", "Version " + std::to_string(out.osMajor) + "." + std::to_string(out.osMinor));
  }
  if (auto it = d.find("permissions"); it != d.end()) {
    require(it->is_object(), "permissions must be an object");
    // Inside a permissions object a missing key counts as granted; without the object the
    // Desktop's own defaults remain.
    out.axTrusted = it->value("accessibility", true);
    out.postEventAccess = it->value("postEvent", true);
    out.screenCaptureAccess = it->value("screenCapture", true);
    out.requestGrantsPostEvent = it->value("requestGrantsPostEvent", false);
  }
  out.secureInput = d.value("secureInput", false);
  out.secureEntryFlag = d.value("secureEntryFlag", true);
  if (auto it = d.find("pointer"); it != d.end()) {
    require(it->is_array() && it->size() == 2 && (*it)[0].is_number() && (*it)[1].is_number(), "pointer must be [x, y]");
    out.pointer = {(*it)[0].get<double>(), (*it)[1].get<double>()};
  }
  for (auto& v : d.value("displays", json::array())) {
    // The tests run left to right, so the number is read only once it is known to be an integer,
    // and a negative id is refused before the conversion to unsigned below.
    require(v.is_object() && v.contains("id") && v["id"].is_number_integer() && v["id"].get<int64_t>() >= 0,
            "display needs a numeric id");
    Display disp;
    disp.id = v["id"].get<uint32_t>();
    require(parseRect(v.value("frame", json()), &disp.frame), "display frame must be [x, y, w, h]");
    disp.scale = v.value("scale", 1.0);
    disp.main = v.value("main", false);
    disp.hasMode = v.value("mode", true);
    out.displays.push_back(disp);
  }
  for (auto& v : d.value("apps", json::array())) {
    require(v.is_object() && v.contains("pid") && v["pid"].is_number_integer(), "app needs a numeric pid");
    App a;
    a.pid = v["pid"].get<int32_t>();
    if (v.contains("bundleId") && v["bundleId"].is_string()) a.bundleId = v["bundleId"].get<std::string>();
    if (v.contains("name") && v["name"].is_string()) a.name = v["name"].get<std::string>();
    a.axDelay = v.value("axDelay", 0.0);
    // Null and missing differ: "ax": null makes publishesAx false, while no "ax" at all leaves it
    // true with an empty element list.
    a.publishesAx = !(v.contains("ax") && v["ax"].is_null());
    a.ax = a.publishesAx ? v.value("ax", json::array()) : json::array();
    require(a.ax.is_array(), "app ax must be an array of elements or null");
    out.apps.push_back(std::move(a));
  }
  if (auto it = d.find("frontmost"); it != d.end() && it->is_number_integer()) out.frontmost = it->get<int32_t>();
  for (auto& v : d.value("windows", json::array())) out.windows.push_back(parseWindow(v));
  out.background = parseColor(d.value("background", json()), out.background);
  out.faults = d.value("faults", json::object());
  require(out.faults.is_object(), "faults must be an object");
  out.audio = d.value("audio", json::object());
  require(out.audio.is_object(), "audio must be an object");
  if (auto it = d.find("tapTimeout"); it != d.end()) {
    // throughTaps waits this long for each tap's answer; with zero, a tap could be disabled before
    // its thread had a chance to run.
    require(it->is_number() && it->get<double>() > 0, "tapTimeout must be a positive number of seconds");
    out.tapTimeout = it->get<double>();
  }
  return out;
}

}  // namespace

// applyToModel fills the fields for every event, so the type decides which are written: key data
// for 10 to 12, wheel deltas for 22, button and click state for the rest.
json LoggedEvent::toJson() const {
  json j = {{"t", t}, {"type", type}, {"tag", tag}, {"flags", flags}};
  switch (type) {
    case 10: case 11: case 12:
      j["key"] = key;
      if (unicode) j["unicode"] = *unicode;
      break;
    case 22:
      j["x"] = location.x; j["y"] = location.y; j["wheel1"] = wheel1; j["wheel2"] = wheel2;
      break;
    default:
      j["x"] = location.x; j["y"] = location.y; j["button"] = button; j["clickState"] = clickState;
  }
  return j;
}

// Any value except null and false switches a fault on, even 0 or an empty string.
bool Desktop::fault(const char* name) const {
  auto it = faults.find(name);
  return it != faults.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

// Uses the same on/off test as fault(). A string is returned as the message itself; another value,
// such as true, gets the general text.
std::optional<std::string> Desktop::faultText(const char* name) const {
  auto it = faults.find(name);
  if (it == faults.end() || it->is_null() || (it->is_boolean() && !it->get<bool>())) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : std::string("The operation couldn't be completed.");
}

bool Desktop::noAnswer(const char* operation) const {
  auto it = faults.find("noAnswer");
  if (it == faults.end() || !it->is_array()) return false;
  for (auto& name : *it)
    if (name == operation) return true;
  return false;
}

// Keeps the callback for the life of the process without calling it, so what it captured is not
// released either. captureImage parks its handler here when "noAnswer" lists "capture".
void neverAnswer(std::function<void()> completion) {
  static std::mutex lock;
  static auto& kept = *new std::vector<std::function<void()>>;
  std::lock_guard<std::mutex> l(lock);
  kept.push_back(std::move(completion));
}

const App* Desktop::app(int32_t pid) const {
  for (auto& a : apps)
    if (a.pid == pid) return &a;
  return nullptr;
}

// Searches breadth first, so a focused element near the top wins over a deeper one: with A holding
// focused child C, and B focused beside A, the queue is A, B, C and B is returned. The result
// points into the caller's list and is valid only as long as that is unchanged.
const json* findFocused(const json& list) {
  std::vector<const json*> queue;
  for (auto& w : list) queue.push_back(&w);
  // Goes by index because push_back inside the loop may move the queue's storage, which would
  // invalidate iterators.
  for (size_t i = 0; i < queue.size(); ++i) {
    const auto& n = *queue[i];
    if (!n.is_object()) continue;
    if (auto f = n.find("AXFocused"); f != n.end() && f->is_boolean() && f->get<bool>()) return &n;
    if (auto c = n.find("AXChildren"); c != n.end() && c->is_array())
      for (auto& ch : *c) queue.push_back(&ch);
  }
  return nullptr;
}

// The cast only removes the const that findFocused added, since the elements belong to this
// non-const Desktop. Null when there is no frontmost pid, no app has it, or nothing is focused.
json* Desktop::focusedElement() {
  if (!frontmost) return nullptr;
  for (auto& a : apps)
    if (a.pid == *frontmost) return const_cast<json*>(findFocused(a.ax));
  return nullptr;
}

// The order matters: a positive secureInputCount wins even with secureEntryFlag off, whereas that
// flag being off hides both secureInput and a focused password field.
bool Desktop::secureEntryOn() {
  if (secureInputCount > 0) return true;
  if (!secureEntryFlag) return false;
  if (secureInput) return true;
  // A focused password field turns it on, unless it is one that leaves the flag alone
  // ("secureInput": false on the element).
  const json* f = focusedElement();
  if (!f) return false;
  auto sub = f->find("AXSubrole");
  auto own = f->find("secureInput");
  bool leavesItAlone = own != f->end() && own->is_boolean() && !own->get<bool>();
  return sub != f->end() && *sub == "AXSecureTextField" && !leavesItAlone;
}

// Parsing finishes before the lock is taken, and the desktop is replaced whole only on success.
// The event log and held state are part of it, so they start afresh too.
bool loadDescription(const json& description, std::string* error) {
  try {
    Desktop d = parse(description);
    std::lock_guard<std::mutex> l(lockOfDesktop());
    theDesktop() = std::move(d);
    g_loaded = true;
    return true;
  } catch (const Bad& b) {
    if (error) *error = b.what;
  } catch (const json::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

bool loadFromEnvironment(std::string* error) {
  const char* path = std::getenv("NUV_SIM_DESKTOP");
  if (!path || !*path) return loadDescription(defaultDescription(), error);
  std::ifstream in(path);
  if (!in) {
    if (error) *error = std::string("cannot read ") + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns parse exceptions off; bad text yields a discarded value, tested next.
  json d = json::parse(text.str(), nullptr, false);
  if (d.is_discarded()) {
    if (error) *error = std::string(path) + ": not valid JSON";
    return false;
  }
  // Collected locally so that the path can be put in front, as in "desk.json: os must be an
  // object".
  std::string why;
  if (!loadDescription(d, &why)) {
    if (error) *error = std::string(path) + ": " + why;
    return false;
  }
  return true;
}

// The lock is held while work runs and is not recursive, so work must not call withDesktop,
// pointer(), held() or eventLog(): it would deadlock. The reference must not be kept after work
// returns.
void withDesktop(const std::function<void(Desktop&)>& work) {
  std::lock_guard<std::mutex> l(lockOfDesktop());
  if (!g_loaded) {
    theDesktop() = parse(defaultDescription());
    g_loaded = true;
  }
  work(theDesktop());
}

// Returns a copy taken under the lock, so callers can go through it while further events are being
// logged.
std::vector<LoggedEvent> eventLog() {
  std::vector<LoggedEvent> out;
  withDesktop([&](Desktop& d) { out = d.log; });
  return out;
}

void clearEventLog() {
  // Empties the log only; held keys and buttons and the pointer keep their state.
  withDesktop([](Desktop& d) { d.log.clear(); });
}

HeldState held() {
  HeldState h;
  withDesktop([&](Desktop& d) { h = d.held; });
  return h;
}

plat::Point pointer() {
  plat::Point p;
  withDesktop([&](Desktop& d) { p = d.pointer; });
  return p;
}

// Switching this off does not by itself make secureEntryOn() false: a positive count or a focused
// password field can still keep it on.
void setSecureInput(bool on) {
  withDesktop([&](Desktop& d) { d.secureInput = on; });
}

}  // namespace sim
