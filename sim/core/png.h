// PNG files of 8-bit greyscale images (libpng), for screenshots of the LCD and their
// comparison: the one encoder of every PNG boardsim gives (screenshots, a failed
// expect-screen's pictures, the front panel's). Images are row-major, one byte a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height bytes, top row first
};

// The 8-bit greyscale PNG of an image, in memory. False with a message when the image is
// not a whole one (no pixels, or not width x height of them).
bool png_encode_grey(const GreyImage& img, std::string* png, std::string* err);
// Writes the same bytes to a file. False with a message when the file cannot be written.
bool png_write_grey(const std::string& path, const GreyImage& img, std::string* err);

// The largest width and height png_read_grey accepts (the LCD is 320 x 240).
constexpr uint32_t kPngMaxSide = 4096;

// Reads a PNG of any kind as 8-bit greyscale. False with a message when the file is
// missing, not a PNG or larger than kPngMaxSide either way, or when it has colour (a pixel whose channels differ): a colour
// image is not something we wrote and cannot be compared exactly.
bool png_read_grey(const std::string& path, GreyImage* img, std::string* err);

}  // namespace sim
