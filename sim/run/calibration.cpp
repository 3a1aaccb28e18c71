/*
 * Tests for a calibration mark in a row-major frame: the first pixel of its square that isn't 15
 * refutes it.
 */
#include "run/calibration.h"

#include <cstddef>

namespace sim {

bool frame_shows_mark(const Frame& f, const CalibrationMark& m) {
    for (int y = m.y0; y < m.y0 + kCalibrationMarkSize; ++y)
        for (int x = m.x0; x < m.x0 + kCalibrationMarkSize; ++x)
            if (f[static_cast<size_t>(y) * LCD_W + x] != 15) return false;
    return true;
}

}  // namespace sim
