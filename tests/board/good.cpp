// A minimal image that links: zero-initialised and initialised statics, no constructors.
#include "lcd.h"
LCD_BUFFER_PLACEMENT uint8 lcd_buffer[LCD_BUFFER_SIZE];
static int zeroed[16];
int initialised = 7;
int main() { return zeroed[3] + initialised + lcd_buffer[5]; }
