// What the rest of boardsim (the command, scenario scripts, the front panel) needs of the
// board's parts, as narrow interfaces. Each part's model implements its interface; the
// board (board.h) holds a pointer to each, null while the part is not fitted.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

constexpr int LCD_W = 320;
constexpr int LCD_H = 240;
// One frame as the glass shows it: a grey level 0 (white) .. 15 (black) per pixel, row-major.
using Frame = std::array<uint8_t, LCD_W * LCD_H>;

// The LCD glass: what the LCD controller shows now.
class Screen {
public:
    virtual ~Screen() = default;
    // The frame on the glass; all white (0) while the controller's output is off.
    virtual Frame frame() const = 0;
    virtual bool output_on() const = 0;
};

// The resistive touch panel over the glass, pressed at a screen pixel.
class TouchInput {
public:
    virtual ~TouchInput() = default;
    virtual void press(int x, int y) = 0;
    virtual void release() = 0;
    virtual bool pressed() const = 0;
};

// The 4 x 4 keypad; keys 0..15 (0..9, A..F).
class KeypadInput {
public:
    virtual ~KeypadInput() = default;
    virtual void key(int k, bool down) = 0;
    virtual bool down(int k) const = 0;
    // A read of the keypad latch at KEYPAD_ADDR + offset: the low four bits are the keys of
    // the row the address selects (0 = down). The board sends every CPU read of the keypad
    // window here; a keypad model overrides it (the default reads every key up).
    virtual uint8_t latch_read(uint32_t offset) const {
        (void)offset;
        return 0xFF;
    }
};

// The coin mover's indicators.
class Indicators {
public:
    virtual ~Indicators() = default;
    virtual bool led_left() const = 0;
    virtual bool led_right() const = 0;
    virtual uint8_t segs_latch() const = 0;  // the byte last written to SEGS (active low)
    // What the digit shows: '0'..'9', 'A', 'b', 'c', 'd', 'E', 'F', ' ' when dark, '=' for
    // the three bars of a fatal halt, '?' for any other pattern.
    virtual char segs_char() const = 0;
};

}  // namespace sim
