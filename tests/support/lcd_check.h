// Checks of what the firmware drew into lcd_buffer: character cells against the font, and
// whole screens against committed PNGs (the same files boardsim's expect-screen reads).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/parts.h"
#include "common_types.h"

// lcd_buffer as grey levels, as the glass shows it.
sim::Frame frame_of_lcd_buffer();

// lcd_buffer shows exactly the PNG at `path`. With UPDATE_GOLDEN set in the environment the
// PNG is written from lcd_buffer first (look at it before committing it).
::testing::AssertionResult matches_golden(const std::string& path);

// The 8 x 16 cell at (x, y) shows the glyph of `code` in `color` on white.
::testing::AssertionResult cell_shows(int x, int y, unsigned code, uint8 color = 0xF);
// The characters of s in cells 8 apart from (x, y).
::testing::AssertionResult text_shows(int x, int y, const std::string& s, uint8 color = 0xF);
// The 16 x 32 double-size cell of `code` drawn at x (so from column x - 1).
::testing::AssertionResult cell_x2_shows(int x, int y, unsigned code, uint8 color = 0xF);
::testing::AssertionResult text_x2_shows(int x, int y, const std::string& s, uint8 color = 0xF);
