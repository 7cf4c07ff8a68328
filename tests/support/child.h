// Runs a real binary as a child over pipes, the way the host does.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

using json = nlohmann::json;

std::string binPath(const std::string& name);  // build/bin/<name>
std::string tempPath(const std::string& stem);  // a fresh path under the temp folder
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// A desktop description written to a fresh file, for NUV_SIM_DESKTOP.
std::string desktopFile(const json& description);
// The whole lines of a file of JSON lines (a line still being written is left out).
std::vector<json> readJsonLines(const std::string& path);
// A shell command's standard output (empty when it cannot start).
std::string commandOutput(const std::string& command);

class Child {
 public:
  // Starts `program` with `args`; `env` entries are added to (or, with an empty optional, removed from)
  // the current environment.
  Child(const std::string& program, const std::vector<std::string>& args = {},
        const std::map<std::string, std::optional<std::string>>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(const std::string& data);  // raw bytes to standard input
  void send(const json& request) { write(request.dump() + "\n"); }
  // The next standard-output line, or nothing at time-out or end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<json> readJson(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads lines until one is an object whose "id" equals `id` (others are kept for later).
  std::optional<json> replyFor(int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads lines until one has "event" equal to `name`.
  std::optional<json> eventNamed(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Exactly `n` bytes of standard output, or fewer at time-out / end of output.
  std::string readBytes(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything written to standard error so far (drained without blocking).
  std::string stderrText();
  void closeStdin();
  void closeStdout();
  // The exit status, or nothing if the child has not ended within the time-out (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  std::optional<json> nextMatching(const std::function<bool(const json&)>& match, std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuf_, errBuf_;
  std::vector<json> held_;  // lines read past while looking for another
  std::optional<int> status_;
};

}  // namespace testing_support
