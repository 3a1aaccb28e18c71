// Clock task: keeps rtc_time current from the real-time clock and shows the date and time on
// the top text line of the LCD (y = 1), above every screen. The date is kept on the line on
// every run; the time is brought up to date once a second, when the clock's tick interrupt
// has raised flag.
//
// Only what changed is drawn. Cells are opaque and none of the line's cells overlap another,
// so drawing a cell again with the same character leaves every pixel as it was: the task
// remembers what the line shows and draws a cell only when its character differs. The line
// belongs to this task; the screens never draw on rows 1..16 and only wipe them whole, with
// lcd_clear. A wipe is seen by looking at one byte of ink of the "," cell: once it is white,
// the line is blank and everything is drawn again (the time at the next tick, as it always
// was after a clear). The date, the same all day, is kept as a picture of its part of the
// line as drawn on a blank line, and copied back after a wipe: a few word copies instead of
// twelve characters.
#include "proyecto.h"

#include "font8x16.h"
#include "lcd.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr uint16 kLineY = 1;
constexpr uint8 kTickCount = 127;
constexpr uint16 kCommaX = 90;

// The time's cells, left to right: hh:mm:ss, 10 pixels apart from x = 190.
constexpr uint32 kTimeCells = 8;
constexpr uint16 kTimeX = 190;
constexpr uint16 kTimeStep = 10;
constexpr char kBlank = '\0';

// What the line shows now.
struct line_shown {
    bool date;  // the date below is drawn
    const char* wday;
    uint8 mday, mon, year;
    uint8 wday_number;            // the weekday and the language that gave wday
    const strings_t* language;
    char time[kTimeCells];  // kBlank: nothing drawn in that cell since the last wipe
};
constinit line_shown shown = {};

// One byte of the "," cell that holds ink once the date is drawn, and that ink.
constinit uint32 mark_index = 0;
constinit uint8 mark_ink = 0;  // 0: no mark taken yet

// The date's part of the line: x 64..183 of rows 1..16, whole words of the frame buffer
// (bytes 32..91 of each 160-byte row). The date's cells lie within x 65..177; the rest of it
// no one draws, so on a wiped line it is white.
constexpr uint32 kRowWords = LCD_WIDTH / 8;
constexpr uint32 kDateWord = 8;
constexpr uint32 kDateWords = 15;  // three blocks of five
typedef uint32 __attribute__((may_alias)) frame_word;

struct date_picture {
    bool taken;
    const char* wday;
    uint8 mday, mon, year;
    uint32 words[16][kDateWords];
};
constinit date_picture picture = {};

frame_word* date_row(uint32 row) {
    return reinterpret_cast<frame_word*>(lcd_buffer) + (kLineY + row) * kRowWords + kDateWord;
}

// One row of the date's part, five words at a time (block loads and stores).
void copy_date_row(frame_word* dst, const frame_word* src) {
    for (uint32 i = 0; i < kDateWords; i += 5) {
        const uint32 a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3], e = src[i + 4];
        dst[i] = a;
        dst[i + 1] = b;
        dst[i + 2] = c;
        dst[i + 3] = d;
        dst[i + 4] = e;
    }
}

bool picture_shows(const char* wday) {
    return picture.taken && picture.wday == wday && picture.mday == rtc_time.mday && picture.mon == rtc_time.mon &&
           picture.year == rtc_time.year;
}

// The tick runs once a second into isr_tick, unmasked.
bool tick_armed() {
    return TICNT == (TICNT_ENABLE | kTickCount) && static_cast<pisr_t>(pISR_TICK) == isr_tick &&
           (INTMSK & (BIT_GLOBAL | BIT_TICK)) == 0;
}

// Tens at x, units 10 pixels to the right; values below 10 keep their leading 0. Each digit
// is one character cell, so it is put as that character: the same pixels as printing the
// digit as a number.
void draw_two_digits(uint16 x, uint8 value) {
    split_two_digits(value);
    lcd_putchar(x, kLineY, BLACK, static_cast<char>('0' + dig2));
    lcd_putchar(static_cast<uint16>(x + 10), kLineY, BLACK, static_cast<char>('0' + dig1));
}

// The first byte of the frame buffer that the "," glyph inks at (kCommaX, kLineY).
uint32 comma_ink_index() {
    const uint8* g = &font[static_cast<uint8>(',') * 16u];
    for (uint32 row = 0; row < 16; ++row)
        for (uint32 pair = 0; pair < 4; ++pair)
            if ((g[row] >> (6 - 2 * pair)) & 3u) return (kLineY + row) * (LCD_WIDTH / 2) + kCommaX / 2 + pair;
    return 0;  // a blank comma: no mark, so the line counts as wiped on every run
}

// The line no longer shows what this task drew: its mark's ink is gone (or no mark yet).
bool line_changed() { return mark_ink == 0 || lcd_buffer[mark_index] != mark_ink; }
// The mark's byte is white: lcd_clear (or the dialogue, in its place) wiped the line.
bool line_blank() { return lcd_buffer[mark_index] == 0; }

// The date at its place; on a wiped line from its picture when that shows this date, or
// drawn and its picture taken.
void draw_date(const char* wday, bool wiped) {
    if (wiped && picture_shows(wday)) {
        for (uint32 row = 0; row < 16; ++row) copy_date_row(date_row(row), picture.words[row]);
    } else {
        lcd_puts(65, kLineY, BLACK, wday);
        lcd_putchar(kCommaX, kLineY, BLACK, ',');
        draw_two_digits(100, rtc_time.mday);
        lcd_putchar(120, kLineY, BLACK, '/');
        draw_two_digits(130, rtc_time.mon);
        lcd_putchar(150, kLineY, BLACK, '/');
        draw_two_digits(160, rtc_time.year);
        // Drawn over an older date, the line may keep some of it: no picture of that.
        picture.taken = wiped;
        if (wiped) {
            for (uint32 row = 0; row < 16; ++row) copy_date_row(picture.words[row], date_row(row));
            picture.wday = wday;
            picture.mday = rtc_time.mday;
            picture.mon = rtc_time.mon;
            picture.year = rtc_time.year;
        }
    }
    shown.date = true;
    shown.wday = wday;
    shown.wday_number = rtc_time.wday;
    shown.language = current_language;
    shown.mday = rtc_time.mday;
    shown.mon = rtc_time.mon;
    shown.year = rtc_time.year;
    mark_ink = lcd_buffer[mark_index];
}

void put_time_cell(uint32 i, char c) {
    if (shown.time[i] == c) return;
    lcd_putchar(static_cast<uint16>(kTimeX + kTimeStep * i), kLineY, BLACK, c);
    shown.time[i] = c;
}

void put_time_digits(uint32 i, uint8 value) {
    split_two_digits(value);
    put_time_cell(i, static_cast<char>('0' + dig2));
    put_time_cell(i + 1, static_cast<char>('0' + dig1));
}

void draw_time() {
    put_time_digits(0, rtc_time.hour);
    put_time_cell(2, ':');
    put_time_digits(3, rtc_time.min);
    put_time_cell(5, ':');
    put_time_digits(6, rtc_time.sec);
}

// The line shows what this task drew, with today's date in the language it was drawn in, and
// the tick is armed: a run that finds no new second has nothing to do.
bool line_up_to_date() {
    return mark_ink != 0 && lcd_buffer[mark_index] == mark_ink && shown.date && shown.wday_number == rtc_time.wday &&
           shown.language == current_language && shown.mday == rtc_time.mday && shown.mon == rtc_time.mon &&
           shown.year == rtc_time.year && tick_armed();
}

// The run that has something to do: the line brought up to date, the tick armed, the time
// drawn when a second has passed.
__attribute__((noinline)) void update_line() {
    if (mark_ink == 0) mark_index = comma_ink_index();
    const bool changed = line_changed();
    const bool wiped = changed && line_blank();
    if (changed) shown = {};
    const char* wday = getwday(rtc_time.wday);
    if (!shown.date || wday != shown.wday || rtc_time.mday != shown.mday || rtc_time.mon != shown.mon ||
        rtc_time.year != shown.year)
        draw_date(wday, wiped);

    // One tick a second: (127 + 1) / 128 s. Armed again only when it is not armed so (the
    // first run, or after anything changed it): a chip that restarts the tick's countdown
    // on every TICNT write would otherwise never tick, as this task runs ten times a second.
    if (!tick_armed()) rtc_open(isr_tick, kTickCount);

    if (flag) {
        flag = FALSE;
        rtc_gettime(&rtc_time);
        draw_time();
    }
}

}  // namespace

void clockTask(void) {
    rtc_gettime(&rtc_time);
    // Nearly every run: nothing drawn, nothing armed; the rest only when something changed.
    if (line_up_to_date() && !flag) return;
    update_line();
}

void isr_tick(void) {
    flag = TRUE;
    I_ISPC = BIT_TICK;
}
