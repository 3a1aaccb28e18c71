// Placeholder bodies until this module is built.
#include "lcd.h"

LCD_BUFFER_PLACEMENT uint8 lcd_buffer[LCD_BUFFER_SIZE];
void lcd_init(void) {}
void lcd_on(void) {}
void lcd_off(void) {}
uint8 lcd_status(void) { return 0; }
void lcd_clear(void) {}
void lcd_putpixel(uint16, uint16, uint8) {}
uint8 lcd_getpixel(uint16, uint16) { return 0; }
void lcd_draw_hrow(uint16, uint16, uint16, uint8, uint16) {}
void lcd_draw_vrow(uint16, uint16, uint16, uint8, uint16) {}
void lcd_draw_box(uint16, uint16, uint16, uint16, uint8, uint16) {}
void lcd_putchar(uint16, uint16, uint8, char) {}
void lcd_puts(uint16, uint16, uint8, const char*) {}
void lcd_putint(uint16, uint16, uint8, int32) {}
void lcd_puthex(uint16, uint16, uint8, uint32) {}
void lcd_putchar_x2(uint16, uint16, uint8, char) {}
void lcd_puts_x2(uint16, uint16, uint8, const char*) {}
void lcd_putint_x2(uint16, uint16, uint8, int32) {}
void lcd_puthex_x2(uint16, uint16, uint8, uint32) {}
void lcd_putWallpaper(const uint8*) {}
