/*
 * Runs a program with its three standard streams on pipes, and offers the scratch files and
 * JSON-line readers that tests use around it. Standard output flows from fill into outBuf_, where
 * readLine cuts it into lines for readJson and nextMatching to parse. Lines passed over during a
 * search wait in held_ and are handed out before newer ones. Standard error is gathered separately
 * and drained while wait polls for the exit. Once the child has been reaped, status_ holds the
 * result and the process id is not used for signals again.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string binPath(const std::string& name) { return std::string(NUV_BIN_DIR) + "/" + name; }

// A folder of this process's own, made fresh: paths named after the process id alone outlived
// their run and were found again by a later process with the same id, and a log appended to one
// then held two runs' events. Removed when the process exits.
const std::string& tempFolder() {
  // Never destroyed, so that the exit handler still finds it.
  static const std::string& folder = *[] {
    // An empty TMPDIR is treated like an unset one; otherwise the folder would land in the root
    // directory.
    const char* dir = std::getenv("TMPDIR");
    auto* path = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/nuv-test-XXXXXX");
    // mkdtemp replaces the X characters in place, so the string holds the real name afterwards.
    if (!::mkdtemp(path->data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    // A forked copy of the process inherits the exit handler. Comparing process ids keeps such a
    // copy from deleting the folder while its parent still uses it.
    static const pid_t owner = ::getpid();
    std::atexit([] {
      if (::getpid() == owner) std::filesystem::remove_all(tempFolder());
    });
    return path;
  }();
  return folder;
}

std::string tempPath(const std::string& stem) {
  // The counter keeps equal stems apart, for example 0-events.log and 1-events.log, also across
  // threads.
  static std::atomic<int> counter{0};
  return tempFolder() + "/" + std::to_string(counter++) + "-" + stem;
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so a child started next sees the
  // whole text.
  std::ofstream(path, std::ios::binary) << text;
}

std::string desktopFile(const json& description) {
  std::string path = tempPath("desktop.json");
  writeFile(path, description.dump());
  return path;
}

std::vector<json> readJsonLines(const std::string& path) {
  std::vector<json> out;
  // A file that does not exist yet reads as empty text and gives no lines, so a test can poll a
  // log before it is created.
  std::string text = readFile(path);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    json j = json::parse(text.substr(start, nl - start), nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SIGPIPE is ignored for the whole process, so writing to a child that has ended gives an error
// instead of killing the test.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
  ::signal(SIGPIPE, SIG_IGN);
  int pin[2], pout[2], perr[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
  // of its own input, closeStdin would never show it an end of input.
  if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe");
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // An entry without a value unsets the variable; an entry with an empty string keeps it, set to
  // nothing.
  for (auto& [k, v] : env) {
    if (v)
      vars[k] = *v;
    else
      vars.erase(k);
  }
  std::vector<std::string> envStrings;
  for (auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  // Pointers are taken once envStrings is complete, since growing the vector could move the
  // strings. Both arrays end in a null pointer, as posix_spawn requires.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so they survive into the
  // program.
  posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
  posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
  if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("spawn " + program);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  // The child's ends are closed here by now. A write end left open in this process would keep fill
  // from ever seeing end of output.
  in_ = pin[1];
  out_ = pout[0];
  // Standard error becomes non-blocking so that stderrText can read until nothing is left;
  // standard output stays blocking and is polled before each read.
  err_ = perr[0];
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  // A known status means the child is already reaped and its id may belong to another process.
  // Otherwise it is killed and waited for, so no zombie remains.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

void Child::write(const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0 && in_ >= 0) {
    // A large request may go out in several pieces, and the call blocks while the pipe is full. An
    // error ends the write silently; the test notices by the missing reply.
    ssize_t n = ::write(in_, p, left);
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
  }
}

// Does one poll and one read, appending whatever came. False covers time-out, end of output and a
// closed descriptor alike.
bool Child::fill(std::chrono::steady_clock::time_point deadline) {
  if (out_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (::poll(&p, 1, int(left.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = ::read(out_, buf, sizeof buf);
  if (n <= 0) return false;
  outBuf_.append(buf, size_t(n));
  return true;
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
  // The deadline is set once, so a line arriving in many pieces cannot stretch the time-out. A
  // line already buffered is returned even if no time is left.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = outBuf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return line;
    }
    // Text without a final line feed stays in outBuf_, where readBytes can still fetch it.
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<json> Child::readJson(std::chrono::milliseconds timeout) {
  if (!held_.empty()) {
    json j = held_.front();
    held_.erase(held_.begin());
    return j;
  }
  auto line = readLine(timeout);
  if (!line) return std::nullopt;
  json j = json::parse(*line, nullptr, false);
  // Returned as a JSON string, so the failing check shows the text and it is not mistaken for a
  // time-out.
  if (j.is_discarded()) return json("unparsable: " + *line);
  return j;
}

std::optional<json> Child::nextMatching(const std::function<bool(const json&)>& match,
                                        std::chrono::milliseconds timeout) {
  // Earlier lines are searched first: if reply 2 came while the test waited for reply 1, it is
  // found here without reading.
  for (size_t i = 0; i < held_.size(); ++i)
    if (match(held_[i])) {
      json j = held_[i];
      held_.erase(held_.begin() + long(i));
      return j;
    }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = readLine(left);
    if (!line) return std::nullopt;
    json j = json::parse(*line, nullptr, false);
    if (match(j)) return j;
    held_.push_back(j);
  }
}

std::optional<json> Child::replyFor(int64_t id, std::chrono::milliseconds timeout) {
  // Requiring "ok" as well as "id" keeps an event that happens to carry an id from passing for a
  // reply.
  return nextMatching(
      [id](const json& j) { return j.is_object() && j.contains("id") && j.contains("ok") && j["id"] == id; },
      timeout);
}

std::optional<json> Child::eventNamed(const std::string& name, std::chrono::milliseconds timeout) {
  return nextMatching([&](const json& j) { return j.is_object() && j.value("event", "") == name; }, timeout);
}

std::string Child::readBytes(size_t n, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (outBuf_.size() < n && fill(deadline)) {
  }
  // Takes bytes from the same buffer as readLine, so the two can be mixed; lines already in held_
  // are not included.
  std::string out = outBuf_.substr(0, std::min(n, outBuf_.size()));
  outBuf_.erase(0, out.size());
  return out;
}

std::string Child::stderrText() {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(err_, buf, sizeof buf);
    // Stops both when nothing is waiting and at end of file. The text accumulates, so each call
    // returns everything so far.
    if (n <= 0) break;
    errBuf_.append(buf, size_t(n));
  }
  return errBuf_;
}

void Child::closeStdin() {
  if (in_ >= 0) ::close(in_);
  // The -1 makes a second close harmless and stops the destructor from closing a number that has
  // since been reused.
  in_ = -1;
}

void Child::closeStdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped once, so later calls answer from the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // One last drain picks up what the child wrote just before it ended.
      stderrText();
      // Death by a signal is reported as shells do: signal 9 gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      // This call reports the time-out as no value, but a later one returns 137, the status of the
      // kill.
      status_ = 137;
      return std::nullopt;
    }
    // Draining on each round keeps a child with much to report from blocking on a full
    // standard-error pipe and never ending.
    stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testing_support
