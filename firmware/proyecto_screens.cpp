// Placeholder bodies until this module is built.
#include "proyecto.h"

void freeServiceScreen(void) {}
void selectLanguageScreen(void) {}
void plotWelcomeScreen(void) {}
void select_parking_space(void) {}
void lcd_draw_grid(void) {}
void payment_screen(uint8, uint16) {}
void parking_space_occupied(uint8) {}
void show_fin_date(uint8) {}
void insufficient_balance(void) {}
void excedeed_balance(void) {}
