/*
 * Turns what the LCD controller fetches into greyscale PNGs and compares it with stored ones.
 * Saving goes from a Frame through image_from_frame() to the PNG writer; reading goes back through
 * frame_from_image(), which accepts only exact levels. The comparison therefore works on levels 0
 * to 15, not on PNG greys. Error strings are optional: a null pointer drops the message but not
 * the false result.
 */
#include "board/glass.h"

#include <algorithm>
#include <cstdio>

#include "chip/lcdc.h"

namespace sim {

Frame Glass::frame() const { return lcdc_.fetch(); }
bool Glass::output_on() const { return lcdc_.output_on(); }

GreyImage image_from_frame(const Frame& f) {
    GreyImage img;
    img.width = LCD_W;
    img.height = LCD_H;
    img.pixels.resize(f.size());
    // Level 5 becomes 255 - 85 = 170. The mask keeps the result within 0 to 255 even for a value
    // above 15: 17 is stored as level 1, grey 238.
    for (size_t i = 0; i < f.size(); ++i) img.pixels[i] = uint8_t(255 - 17 * (f[i] & 0xFu));
    return img;
}

bool frame_from_image(const GreyImage& img, Frame* f, std::string* err) {
    // Checked before the loop, which indexes the image's pixels by the frame's size.
    if (img.width != LCD_W || img.height != LCD_H) {
        if (err) *err = "the image is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                        ", the screen 320 x 240";
        return false;
    }
    for (size_t i = 0; i < f->size(); ++i) {
        const unsigned v = img.pixels[i];
        // Grey 170 gives 85, which is 5 * 17 and so level 5; grey 171 gives 84 and is refused.
        // Pixels before a refused one have already been written to *f.
        if ((255 - v) % 17 != 0) {
            if (err) *err = "pixel (" + std::to_string(i % LCD_W) + ", " + std::to_string(i / LCD_W) + ") has grey " +
                            std::to_string(v) + ", which is none of the screen's 16 levels (255 - 17 * level)";
            return false;
        }
        (*f)[i] = uint8_t((255 - v) / 17);
    }
    return true;
}

bool write_frame_png(const Frame& f, const std::string& path, std::string* err) {
    return png_write_grey(path, image_from_frame(f), err);
}

std::string frame_png(const Frame& f) {
    std::string png;
    png_encode_grey(image_from_frame(f), &png, nullptr);
    return png;
}

bool read_frame_png(const std::string& path, Frame* f, std::string* err) {
    GreyImage img;
    std::string e;
    if (!png_read_grey(path, &img, &e) || !frame_from_image(img, f, &e)) {
        // The path is put in front only when the message lacks it, as those from
        // frame_from_image() do not name the file.
        if (err) *err = e.find(path) != std::string::npos ? e : path + ": " + e;
        return false;
    }
    return true;
}

bool write_screenshot(const Screen& screen, const std::string& path, std::string* err) {
    return write_frame_png(screen.frame(), path, err);
}

bool frame_matches(const Frame& f, const std::string& png, std::string* diff) {
    Frame want{};
    if (!read_frame_png(png, &want, diff)) return false;
    size_t count = 0;
    // The box starts inside out, so the first differing pixel sets all four edges. Differences at
    // (10, 5) and (3, 8) give (3, 5)-(10, 8), with (10, 5) first because the scan goes row by row.
    int x0 = LCD_W, y0 = LCD_H, x1 = -1, y1 = -1;
    size_t first = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == want[i]) continue;
        if (count++ == 0) first = i;
        const int x = int(i % LCD_W), y = int(i / LCD_W);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    if (count == 0) return true;
    if (diff) {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "the screen differs from %s in %zu pixels, within (%d, %d)-(%d, %d); first at (%d, %d): "
                      "the screen has grey %u, the file %u",
                      png.c_str(), count, x0, y0, x1, y1, int(first % LCD_W), int(first / LCD_W), f[first],
                      want[first]);
        *diff = buf;
    }
    return false;
}

bool screen_matches(const Screen& screen, const std::string& png, std::string* diff) {
    return frame_matches(screen.frame(), png, diff);
}

}  // namespace sim
