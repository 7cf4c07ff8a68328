// Text recognition of a simulated 1080p screen: the helper's recogniser (model loaded once per
// process, one thread) against Tesseract's own command-line run on the same image.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "eyes_ratios.h"
#include "input/queries/queries.h"
#include "platform/capture.h"
#include "platform/sim/sim.h"

// The C library's list of this process's variables, ended by a null pointer. commandLine copies it
// for the child.
extern char** environ;

namespace {

const char* DESKTOP = R"({
  "background": "#1e3a5f", "pointer": [1900, 1060],
  "displays": [{"id": 1, "frame": [0, 0, 1920, 1080], "scale": 1, "main": true}],
  "apps": [{"pid": 1}, {"pid": 2}],
  "windows": [
    {"id": 1, "pid": 1, "bounds": [100, 80, 900, 600], "color": "#fffbe6", "text": "Quarterly report\nRevenue grew 12 percent over the last quarter\nCosts stayed flat", "textSize": 22},
    {"id": 2, "pid": 2, "bounds": [1050, 300, 800, 500], "color": "#e8eef7", "text": "Inbox\nMeeting moved to Thursday\nInvoice 1042 is due", "textSize": 18}
  ]
})";

// The capture runs on the first call and later calls share its result. The static reference keeps
// the pixels alive, so the returned image stays valid until the process ends.
const plat::Image& screen() {
  static plat::ImageRef image = [] {
    std::string error;
    sim::loadDescription(nlohmann::json::parse(DESKTOP), &error);
    plat::SCContentFilter filter;
    filter.display = plat::SCDisplay{1, plat::Rect{0, 0, 1920, 1080}};
    plat::SCStreamConfiguration config;
    config.width = 1920;
    config.height = 1080;
    // The capture hands its image to a callback, so the promise turns that into a plain return
    // value: get() blocks until the callback has run, which also keeps the captured local alive
    // for it.
    std::promise<plat::ImageRef> done;
    plat::captureImage(filter, config, [&](plat::ImageRef i, auto) { done.set_value(i); });
    return done.get_future().get();
  }();
  return *image;
}

// The same pixels as a binary PPM, which the command line reads without a decoder of its own.
std::string ppmFile() {
  // Written on the first call only. The process id in the name keeps runs at the same time apart,
  // and main removes the file at the end.
  static std::string path = [] {
    std::string p = "/tmp/nuv-bench-ocr-" + std::to_string(::getpid()) + ".ppm";
    const plat::Image& img = screen();
    std::ofstream out(p, std::ios::binary);
    out << "P6\n" << img.width << " " << img.height << "\n255\n";
    // Pixels lie in memory as blue, green, red, alpha, while PPM wants red, green, blue: bytes 2,
    // 1 and 0 go out and the fourth is dropped.
    for (size_t i = 0; i < img.bgra.size(); i += 4) out.put(char(img.bgra[i + 2])).put(char(img.bgra[i + 1])).put(char(img.bgra[i]));
    return p;
  }();
  return path;
}

// The command line as the shell would find it.
std::string cli() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  // With "/a::/b" the entries are 0-2, an empty one at 3, and 4-6. The last has no colon, so end
  // becomes the size, 6, and the next start, 7, ends the loop.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tesseract";
    // Empty entries are skipped, as they would otherwise give "/tesseract" in the root folder.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The untimed call uses the same accuracy as the timed ones, so the load it triggers stays out of
// the figures.
void helperOcr(benchmark::State& s, bool accurate) {
  const plat::Image& img = screen();
  ocrBoxes(img, plat::Rect{0, 0, 1920, 1080}, accurate);  // the model loads once per process
  size_t boxes = 0;
  for (auto _ : s) boxes = ocrBoxes(img, plat::Rect{0, 0, 1920, 1080}, accurate).size();
  s.counters["boxes"] = double(boxes);
}

// One run of the command line, model loading included, as a caller without a resident
// recogniser would pay it.
void commandLine(benchmark::State& s, bool oneThread) {
  std::string program = cli();
  if (program.empty()) {
    s.SkipWithError("tesseract command line not installed");
    return;
  }
  std::string image = ppmFile();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  if (oneThread) env.push_back("OMP_THREAD_LIMIT=1");
  // The pointers are taken only after the last string is added: growing the vector would move the
  // strings and leave earlier pointers dangling. The null pointer marks the end, as posix_spawn
  // requires.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // "stdout" as the output name makes Tesseract print the text instead of writing a file. It then
  // goes to /dev/null below.
  std::vector<std::string> args = {program, image, "stdout"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : s) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The wait is part of the timed loop, so an iteration covers the child's whole life. It is
    // skipped when the spawn fails, since pid is then not set.
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Three fixed iterations keep the slow runs short. They add "/iterations:3" to the reported
  // name, which the reporter strips again so that the ratios below find it.
  benchmark::RegisterBenchmark("helper ocr fast", helperOcr, false)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("helper ocr accurate", helperOcr, true)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("tesseract cli", commandLine, false)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("tesseract cli OMP_THREAD_LIMIT=1", commandLine, true)->Unit(benchmark::kMillisecond)->Iterations(3);
  if (cli().empty())
    std::printf("tesseract command line not found: scripts/install-deps.sh installs it (tesseract-ocr)\n");
  // Wall time, because the command line works in a child process whose CPU time is not counted
  // here.
  auto r = eyes::run(argc, argv, false);
  r.ratio("helper fast / tesseract cli", "helper ocr fast", "tesseract cli", "(target <= 1)");
  r.ratio("helper accurate / tesseract cli", "helper ocr accurate", "tesseract cli");
  r.ratio("helper fast / tesseract cli with one thread", "helper ocr fast", "tesseract cli OMP_THREAD_LIMIT=1");
  std::remove(ppmFile().c_str());
  return 0;
}
