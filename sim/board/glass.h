// The LCD glass of the board: 320 x 240 pixels in 16 greys, 0 white .. 15 black, showing
// what the LCD controller fetches; blank (white) while the controller's output is off.
//
// Screenshots are 8-bit greyscale PNGs, grey level g stored as 255 - 17 * g (0 -> 255
// white, 15 -> 0 black), so a screenshot reads back to exactly the levels it was taken
// from and comparisons are exact.
#pragma once

#include <string>

#include "core/parts.h"
#include "core/png.h"

namespace sim {

class Lcdc;

class Glass : public Screen {
public:
    explicit Glass(const Lcdc& lcdc) : lcdc_(lcdc) {}
    Frame frame() const override;
    bool output_on() const override;

private:
    const Lcdc& lcdc_;
};

// A frame as a PNG image and back. frame_from_image fails with a message when the image
// is not 320 x 240 or holds a grey that is not one of the 16 levels.
GreyImage image_from_frame(const Frame& f);
bool frame_from_image(const GreyImage& img, Frame* f, std::string* err);

// Writes what the screen shows now as a PNG (--screenshot, the script's `screenshot`).
bool write_screenshot(const Screen& screen, const std::string& path, std::string* err);
bool write_frame_png(const Frame& f, const std::string& path, std::string* err);
// The same PNG in memory (the front panel's screenshot); empty if it cannot be made.
std::string frame_png(const Frame& f);
// Reads a screenshot back; false with a message when the file cannot be used.
bool read_frame_png(const std::string& path, Frame* f, std::string* err);

// True when the screen shows exactly the PNG (the script's `expect-screen`). Otherwise
// false with, in *diff, what differs (how many pixels, the first one, the area they
// cover) or why the PNG cannot be used.
bool screen_matches(const Screen& screen, const std::string& png, std::string* diff);
bool frame_matches(const Frame& f, const std::string& png, std::string* diff);

}  // namespace sim
