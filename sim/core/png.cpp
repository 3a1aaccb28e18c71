// libpng's simplified API: no setjmp in our code, errors come back as messages.
#include "core/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool png_encode_grey(const GreyImage& img, std::string* png, std::string* err) {
    if (img.width <= 0 || img.height <= 0 || img.pixels.size() != size_t(img.width) * size_t(img.height)) {
        if (err) *err = "internal error: image of " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                        " with " + std::to_string(img.pixels.size()) + " pixels";
        return false;
    }
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = uint32_t(img.width);
    pi.height = uint32_t(img.height);
    pi.format = PNG_FORMAT_GRAY;
    // Once for the size, once into a buffer of that size.
    png_alloc_size_t size = 0;
    bool ok = png_image_write_to_memory(&pi, nullptr, &size, 0, img.pixels.data(), img.width, nullptr) != 0;
    if (ok) {
        png->resize(size);
        ok = png_image_write_to_memory(&pi, png->data(), &size, 0, img.pixels.data(), img.width, nullptr) != 0;
        png->resize(size);
    }
    if (!ok) {
        if (err) *err = std::string("cannot encode the PNG: ") + pi.message;
        png_image_free(&pi);
        png->clear();
    }
    return ok;
}

bool png_write_grey(const std::string& path, const GreyImage& img, std::string* err) {
    std::string png;
    if (!png_encode_grey(img, &png, err)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (err) *err = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    int saved = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        if (err) *err = "cannot write " + path + ": " + (saved ? std::strerror(saved) : "short write");
        std::remove(path.c_str());  // no half-written picture left behind
    }
    return ok;
}

bool png_read_grey(const std::string& path, GreyImage* img, std::string* err) {
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        if (err) *err = "cannot read " + path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    // The header's size is checked before anything is allocated for it: a few bytes of file
    // can claim any size (and the library's own size macro wraps above 4 GB).
    if (pi.width == 0 || pi.height == 0 || pi.width > kPngMaxSide || pi.height > kPngMaxSide) {
        if (err) *err = path + ": the image claims " + std::to_string(pi.width) + " x " + std::to_string(pi.height) +
                        " pixels; at most " + std::to_string(kPngMaxSide) + " x " + std::to_string(kPngMaxSide) +
                        " are read";
        png_image_free(&pi);
        return false;
    }
    const bool colour = (pi.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Read colour images as RGB first so that a grey one (R = G = B) converts exactly.
    pi.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const size_t channels = colour ? 3 : 1;
    std::vector<uint8_t> raw(size_t(pi.width) * pi.height * channels);
    const int w = int(pi.width), h = int(pi.height);
    if (!png_image_finish_read(&pi, nullptr, raw.data(), 0, nullptr)) {
        if (err) *err = "cannot read " + path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    img->width = w;
    img->height = h;
    img->pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < img->pixels.size(); ++i) {
        const uint8_t* p = &raw[i * channels];
        if (colour && (p[0] != p[1] || p[1] != p[2])) {
            if (err) *err = path + ": pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) +
                            ") is in colour, not grey";
            return false;
        }
        img->pixels[i] = p[0];
    }
    return true;
}

}  // namespace sim
