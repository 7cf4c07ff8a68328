// A screenshot reply's JPEG, decoded to RGB pixels for checking what was captured.
#pragma once
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

using Rgb = std::array<int, 3>;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Off the picture: a colour no pixel has.
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || rgb.empty()) return {-1000, -1000, -1000};
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

inline std::string base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    if ((bits += 6) >= 8) out += char((acc >> (bits -= 8)) & 0xFF);
  }
  return out;
}

// The reply's "data" as pixels; an empty picture when there is none or it does not decode.
inline Picture decode(const nlohmann::json& reply) {
  Picture p;
  if (!reply.contains("data") || !reply["data"].is_string()) return p;
  std::string jpeg = base64Decode(reply["data"].get<std::string>());
  tjhandle tj = tjInitDecompress();
  int sub = 0, space = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(tj, bytes, jpeg.size(), &p.width, &p.height, &sub, &space) == 0) {
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    if (tjDecompress2(tj, bytes, jpeg.size(), p.rgb.data(), p.width, 0, p.height, TJPF_RGB, 0) != 0) p.rgb.clear();
  }
  tjDestroy(tj);
  return p;
}

}  // namespace testing_support
