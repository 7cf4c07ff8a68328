// Base64, the JPEG file and the grey thumbnail fingerprint, in process.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <random>

#include "input/queries/queries.h"
#include "platform/lib/jpeg.h"

namespace {

// The plain bit-by-bit encoder the fast one must agree with.
std::string referenceBase64(const std::string& in) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t g = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += A[(g >> s) & 63];
  }
  if (in.size() - i == 1) out += std::string{A[uint8_t(in[i]) >> 2], A[(uint8_t(in[i]) & 3) << 4], '=', '='};
  if (in.size() - i == 2) {
    uint32_t g = (uint8_t(in[i]) << 8) | uint8_t(in[i + 1]);
    out += std::string{A[g >> 10], A[(g >> 4) & 63], A[(g << 2) & 63], '='};
  }
  return out;
}

std::string b64(const std::string& s) { return base64Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Base64, KnownVectorsAndEveryLengthAgainstTheReference) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto& [in, out] : vectors) EXPECT_EQ(b64(in), out) << in;
  std::mt19937 rng(7);
  std::string bytes;
  for (int n = 0; n < 200; ++n) {
    EXPECT_EQ(b64(bytes), referenceBase64(bytes)) << n;
    bytes += char(rng());
  }
  std::string all;
  for (int i = 0; i < 256 * 3; ++i) all += char(i);
  EXPECT_EQ(b64(all), referenceBase64(all));
}

plat::Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  plat::Image img{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (size_t i = 0; i < img.bgra.size(); i += 4) {
    img.bgra[i] = b;
    img.bgra[i + 1] = g;
    img.bgra[i + 2] = r;
    img.bgra[i + 3] = 255;
  }
  return img;
}

int cell(const std::string& hex, int x, int y) { return std::stoi(hex.substr(size_t(y * 32 + x) * 2, 2), nullptr, 16); }

TEST(Thumbnail, GreyAreaAveragesOnAFixedGrid) {
  EXPECT_EQ(thumbHex(solid(1920, 1080, 0, 0, 0)), std::string(1152, '0'));
  EXPECT_EQ(thumbHex(solid(1, 1, 255, 255, 255)), std::string(1152, 'f'));
  // 64 x 36 image: left half white, right half black, with one grey 2 x 2 cell of 50 % white.
  plat::Image img = solid(64, 36, 0, 0, 0);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) img.bgra[size_t(y * 64 + x) * 4 + size_t(c)] = 255;
  for (int x = 40; x < 42; ++x) {  // cell (20, 5): one white and one black row
    for (int c = 0; c < 3; ++c) img.bgra[size_t(10 * 64 + x) * 4 + size_t(c)] = 255;
  }
  auto hex = thumbHex(img);
  ASSERT_TRUE(hex);
  EXPECT_EQ(cell(*hex, 0, 0), 255);
  EXPECT_EQ(cell(*hex, 15, 17), 255);
  EXPECT_EQ(cell(*hex, 16, 0), 0);
  EXPECT_EQ(cell(*hex, 20, 5), 128);
  // A 4K frame and a tall one (over 256 rows per cell) sum without overflow.
  EXPECT_EQ(thumbHex(solid(3840, 2160, 255, 255, 255)), std::string(1152, 'f'));
  EXPECT_EQ(thumbHex(solid(40, 9000, 255, 255, 255)), std::string(1152, 'f'));
  // Pure green is the luminance weight of green.
  EXPECT_NEAR(cell(*thumbHex(solid(100, 100, 0, 255, 0)), 3, 3), 149, 1);
  EXPECT_FALSE(thumbHex(plat::Image{}));
}

TEST(Jpeg, DecodesBackToThePictureAndQualityMatters) {
  plat::Image img = solid(120, 80, 200, 40, 10);
  for (int y = 40; y < 80; ++y)
    for (int x = 0; x < 120; ++x) img.bgra[size_t(y * 120 + x) * 4 + 1] = 220;  // bottom half turns yellow-ish
  auto low = plat::imageDestinationJPEG(img, 0.0);
  auto high = plat::imageDestinationJPEG(img, 1.0);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
  EXPECT_EQ(b64(*high), *jpegBase64(img, 1.0));
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(high->data());
  ASSERT_EQ(tjDecompressHeader3(tj, bytes, high->size(), &w, &h, &sub, &space), 0);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  std::vector<uint8_t> rgb(size_t(w * h * 3));
  ASSERT_EQ(tjDecompress2(tj, bytes, high->size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  EXPECT_NEAR(rgb[(10 * 120 + 10) * 3 + 0], 200, 6);
  EXPECT_NEAR(rgb[(10 * 120 + 10) * 3 + 1], 40, 6);
  EXPECT_NEAR(rgb[(70 * 120 + 10) * 3 + 1], 220, 6);
  EXPECT_FALSE(jpegBase64(plat::Image{}, 0.8));
}

// A large picture is encoded in strips at once and joined with restart markers: the file must
// decode, without a warning, to exactly the pixels of one encoder's file.
TEST(Jpeg, StripsDecodeToThePixelsOfOneEncoder) {
  struct Case {
    int width, height, strips, quality;
    bool joined;  // more than one strip is possible
  } cases[] = {
      {1, 1, 4, 80, false},     {17, 33, 2, 80, true},   {640, 480, 2, 80, true},  {1001, 599, 3, 100, true},
      {333, 700, 9, 50, true},  // nine strips: the restart markers' numbers wrap
      {4100, 40, 4, 80, true},  {50, 15, 2, 80, false},
  };
  std::mt19937 rng(5);
  tjhandle tj = tjInitDecompress();
  auto decode = [&](const std::string& file, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(file.data()));
    int fw = 0, fh = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(tj, bytes, file.size(), &fw, &fh, &sub, &space) != 0 || fw != w || fh != h) return std::vector<uint8_t>{};
    if (tjDecompress2(tj, bytes, file.size(), rgb.data(), w, 0, h, TJPF_RGB, TJFLAG_STOPONWARNING) != 0) return std::vector<uint8_t>{};
    return rgb;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.strips));
    plat::Image img = solid(c.width, c.height, 0, 0, 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        uint8_t* p = &img.bgra[(size_t(y) * size_t(c.width) + size_t(x)) * 4];
        p[0] = uint8_t(x * 255 / c.width), p[1] = uint8_t(y * 255 / c.height), p[2] = uint8_t(rng() % 256);
      }
    auto whole = plat::lib::jpegInStrips(img, c.quality, 1);
    auto strips = plat::lib::jpegInStrips(img, c.quality, c.strips);
    ASSERT_TRUE(whole && strips);
    auto expected = decode(*whole, c.width, c.height);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(decode(*strips, c.width, c.height) == expected);
    EXPECT_EQ(strips->find("\xFF\xD0") != std::string::npos, c.joined);
  }
  tjDestroy(tj);
}

}  // namespace
