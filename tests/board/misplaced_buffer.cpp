// A frame buffer that straddles a 4 MB boundary: the board link must refuse it.
#include "lcd.h"
LCD_BUFFER_PLACEMENT uint8 lcd_buffer[LCD_BUFFER_SIZE];
int main() { return lcd_buffer[0]; }
