// CGImage, ImageIO JPEG encoding (CGImageDestination*) and the grey CGBitmapContext draw with medium interpolation.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {

// Pixel memory is the heap's, or a buffer that a backend lends an image: the shared memory a
// capture was written into, so that the pixels are never copied. The loan's owner takes the
// buffer back when the last holder of the loan lets go of it.
struct PixelLoan {
  virtual ~PixelLoan() = default;
  uint8_t* data = nullptr;
  size_t size = 0;
  bool lent = false;  // handed to an image already
};

template <class T>
struct PixelAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  std::shared_ptr<PixelLoan> loan;

  PixelAllocator() = default;
  explicit PixelAllocator(std::shared_ptr<PixelLoan> l) : loan(std::move(l)) {}
  template <class U>
  PixelAllocator(const PixelAllocator<U>& other) : loan(other.loan) {}

  T* allocate(size_t n) {
    if (loan && !loan->lent && n * sizeof(T) <= loan->size) {
      loan->lent = true;
      return reinterpret_cast<T*>(loan->data);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (loan && reinterpret_cast<uint8_t*>(p) == loan->data) return;  // the loan goes back with its last holder
    std::allocator<T>().deallocate(p, n);
  }
  // Elements grown without a value are left unset here (PixelBuffer zeroes heap memory itself),
  // so that lent memory, which already holds the capture, is not walked byte by byte.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  // A copy of an image owns heap memory.
  PixelAllocator select_on_container_copy_construction() const { return PixelAllocator(); }
  template <class U>
  bool operator==(const PixelAllocator<U>& other) const { return loan == other.loan; }
};

// A vector of bytes as any other (grown bytes are zero, except on a loan, where they are the
// capture's); plain byte vectors convert into it.
struct PixelBuffer : std::vector<uint8_t, PixelAllocator<uint8_t>> {
  using Base = std::vector<uint8_t, PixelAllocator<uint8_t>>;
  using Base::Base;
  PixelBuffer() = default;
  PixelBuffer(const std::vector<uint8_t>& bytes) : Base(bytes.begin(), bytes.end()) {}  // NOLINT: implicit on purpose
  explicit PixelBuffer(size_t n, const PixelAllocator<uint8_t>& a = {}) : Base(a) { resize(n); }
  void resize(size_t n) {
    size_t old = size();
    Base::resize(n);
    const auto& loan = get_allocator().loan;
    if (n > old && !(loan && data() == loan->data)) std::memset(data() + old, 0, n - old);
  }
  void resize(size_t n, uint8_t value) { Base::resize(n, value); }
};

// A CGImage: 8-bit BGRA pixels, premultiplied, top row first. A capture of the screen is opaque;
// its fourth byte may be left as the X server gave it, so readers of captures treat it as BGRX.
struct Image {
  int width = 0;
  int height = 0;
  PixelBuffer bgra;  // width * height * 4
};
using ImageRef = std::shared_ptr<const Image>;

// The JPEG file bytes for `image` at lossy quality 0..1; nothing when encoding fails.
std::optional<std::string> imageDestinationJPEG(const Image& image, double quality);

// Draws `image` stretched into an 8-bit device-grey bitmap of width x height with the given
// row stride, medium interpolation, onto the caller's (zero-filled) buffer. False when the
// context cannot be created.
bool drawImageIntoGrayBitmap(const Image& image, uint8_t* data, int width, int height, int bytesPerRow);

}  // namespace plat
