// The 320 x 240, 16-grey LCD: the frame buffer the controller refreshes from, and drawing.
#pragma once

#include "common_types.h"
#include "port.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa
#define BLACK 0xf

// 4 bits a pixel, the left pixel of a byte in its high nibble, rows of 160 bytes.
// On the board it lives in its own section, which the link map keeps 4-byte aligned, inside
// one 4 MB region and below 0x10000000 (the controller's addressing needs all three):
// LCD_BUFFER_PLACEMENT (port.h).
extern uint8 lcd_buffer[LCD_BUFFER_SIZE];

void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);
void lcd_clear(void);
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);
void lcd_draw_hrow(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vrow(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

// Text in 8 x 16 cells (normal) and 16 x 32 cells (double size), and the wallpaper.
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putWallpaper(const uint8* bmp);
