// Cutting the work on one picture into bands that run on the cores at once. Used where every
// band depends only on the source (scaling rows, encoding strips of a JPEG), so the result is
// the same however the picture is cut.
#pragma once
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace plat::lib {

// How many bands a picture of `rows` rows and `pixels` pixels of work is cut into: one a core,
// up to four, and one below about a quarter of a million pixels, where a thread costs more than
// it saves.
inline int bandCount(int rows, size_t pixels) {
  int n = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  if (pixels < (size_t(1) << 18)) n = 1;
  return std::max(1, std::min(n, rows));
}

// Calls task(0) .. task(n - 1), each on its own thread but the first, and waits for them all. A
// task whose thread cannot start runs here after the first.
template <class Task>
void inParallel(int n, const Task& task) {
  std::vector<std::thread> helpers;
  int started = n;
  for (int i = 1; i < n; ++i) {
    try {
      helpers.emplace_back([&task, i] { task(i); });
    } catch (const std::system_error&) {
      started = i;
      break;
    }
  }
  task(0);
  for (int i = started; i < n; ++i) task(i);
  for (std::thread& t : helpers) t.join();
}

// Calls band(first, end) over 0 .. rows - 1 cut into bandCount(rows, pixels) bands of nearly
// equal size.
template <class Band>
void inBands(int rows, size_t pixels, const Band& band) {
  const int n = bandCount(rows, pixels);
  inParallel(n, [&](int i) { band(int(int64_t(rows) * i / n), int(int64_t(rows) * (i + 1) / n)); });
}

}  // namespace plat::lib
