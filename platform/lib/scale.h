// Scaling BGRA pictures to an exact pixel size, each axis on its own (the aspect ratio is not
// kept). Whole-factor reductions average boxes of pixels, an exact doubling interpolates with
// fixed weights, and every other size goes through a separable filter that averages the area
// each output pixel covers when reducing and interpolates linearly when enlarging. All kernels
// read each source pixel about once from memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::lib {

enum class ScaleKernel {
  Copy,    // same size
  Box,     // each axis reduced by 1, 2, 3 or 4 exactly (not both by 1)
  Double,  // both axes enlarged by 2 exactly
  Filter,  // anything else
};

ScaleKernel scaleKernelFor(int srcWidth, int srcHeight, int width, int height);

// `src` (srcWidth x srcHeight pixels of 4 bytes, `srcStride` bytes per row) scaled onto `dst`
// (width x height pixels, `dstStride` bytes per row). All four bytes of a pixel are scaled alike.
// Every size is at least 1.
void scalePixels(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, uint8_t* dst, int width,
                 int height, size_t dstStride);

}  // namespace plat::lib
