// Where the meter's image draws its touch calibration marks, and where boardsim touches
// them: the scenario's `calibrate` step (and anything else that calibrates the touch panel
// as a user would) takes the geometry from here and from nowhere else.
//
// This is boardsim's knowledge of the image, not something it shares with it: the firmware
// draws the marks itself (filled 5 x 5 squares, black on white) and never includes this.
#pragma once

#include <array>

#include "core/parts.h"

namespace sim {

struct CalibrationMark {
    const char* name;      // for messages
    int x0, y0;            // top-left corner of the filled square
    int touch_x, touch_y;  // where it is touched
};

constexpr int kCalibrationMarkSize = 5;

// In the order the image asks for them. The image takes the first mark's reading for
// pixel (0, 0) and the second's for (319, 239), so those corner pixels are touched: later
// touches then land within a pixel of where they are made (the marks' centres would leave
// up to three pixels of error at the edges). The centre mark is only checked, so its
// centre is touched.
constexpr std::array<CalibrationMark, 3> kCalibrationMarks = {{
    {"top-left", 0, 0, 0, 0},
    {"bottom-right", LCD_W - kCalibrationMarkSize, LCD_H - kCalibrationMarkSize, LCD_W - 1, LCD_H - 1},
    {"centre", LCD_W / 2 - 2, LCD_H / 2 - 2, LCD_W / 2, LCD_H / 2},
}};

// True when the frame shows the mark: its whole square black (grey 15).
bool frame_shows_mark(const Frame& f, const CalibrationMark& m);

}  // namespace sim
