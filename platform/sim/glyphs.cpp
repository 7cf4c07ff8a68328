// Window text for the simulated screen, rendered with FreeType from DejaVu Sans.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include "screen_draw.h"

namespace sim {
namespace {

constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double LINE_SPACING = 1.25;  // of the em height

// One face for the process: FreeType faces are not safe to use from two threads at once,
// and concurrent captures each draw text.
std::mutex g_fontLock;
FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
bool g_tried = false;

FT_Face face() {
  if (!g_tried) {
    g_tried = true;
    if (FT_Init_FreeType(&g_library) == 0 && FT_New_Face(g_library, FONT_PATH, 0, &g_face) != 0) g_face = nullptr;
  }
  return g_face;
}

// The next code point of UTF-8 text; an invalid byte reads as U+FFFD.
char32_t nextCodePoint(const std::string& s, size_t* i) {
  auto b = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
  uint8_t c = b(*i);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || *i + size_t(n) > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((b(*i + k) & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(*i + k) & 0x3F);
  }
  *i += size_t(n);
  return cp;
}

void blendGlyph(plat::Image* img, const FT_Bitmap& bm, int left, int top, uint32_t color, const int clip[4]) {
  const int cb = color & 0xFF, cg = (color >> 8) & 0xFF, cr = (color >> 16) & 0xFF;
  for (int row = 0; row < int(bm.rows); ++row) {
    int y = top + row;
    if (y < clip[1] || y >= clip[3]) continue;
    for (int col = 0; col < int(bm.width); ++col) {
      int x = left + col;
      if (x < clip[0] || x >= clip[2]) continue;
      int a = bm.buffer[row * bm.pitch + col];
      if (a == 0) continue;
      uint8_t* p = img->bgra.data() + (size_t(y) * size_t(img->width) + size_t(x)) * 4;
      p[0] = uint8_t((cb * a + p[0] * (255 - a)) / 255);
      p[1] = uint8_t((cg * a + p[1] * (255 - a)) / 255);
      p[2] = uint8_t((cr * a + p[2] * (255 - a)) / 255);
    }
  }
}

}  // namespace

bool drawText(plat::Image* img, const std::string& text, double left, double top, double pxWidth, double pxHeight,
              uint32_t color, const int clip[4]) {
  std::lock_guard<std::mutex> l(g_fontLock);
  FT_Face f = face();
  if (!f) return false;
  // Far beyond any screen, and FreeType refuses sizes past 16 bits of pixels anyway.
  FT_UInt w = FT_UInt(std::clamp(std::lround(pxWidth), 1L, 4000L));
  FT_UInt h = FT_UInt(std::clamp(std::lround(pxHeight), 1L, 4000L));
  if (FT_Set_Pixel_Sizes(f, w, h) != 0) return false;
  const double ascender = double(f->size->metrics.ascender) / 64;
  double penX = left, baseline = top + ascender;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = nextCodePoint(text, &i);
    if (cp == U'\n') {
      penX = left;
      baseline += pxHeight * LINE_SPACING;
      continue;
    }
    if (penX >= clip[2] || baseline - ascender >= clip[3]) continue;
    if (FT_Load_Char(f, cp, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = f->glyph;
    blendGlyph(img, g->bitmap, int(std::lround(penX)) + g->bitmap_left, int(std::lround(baseline)) - g->bitmap_top, color,
               clip);
    penX += double(g->advance.x) / 64;
  }
  return true;
}

}  // namespace sim
