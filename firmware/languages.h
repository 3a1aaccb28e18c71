// The meter's wording in its two languages. Code picks texts only through
// current_language, so switching language is one pointer assignment.
// Texts are ISO-8859-1: the byte 0xF1 is the letter n with a tilde.
#pragma once

#include "common_types.h"

// Both tables fill these fields by position, and every field has the same type, so a text put in
// the wrong place still compiles and shows up under another field's name. Add, move or remove a
// field at the same position in both tables.
typedef struct {
    const char* press_init_m;
    const char* tostart_m;
    const char* timetable_m;
    const char* space_m;
    const char* occupied_m;
    const char* end_m;
    const char* tariff_m;
    const char* credit_m;
    const char* insert_coins_m;
    const char* press_to_accept_m;
    const char* min_m;
    const char* price_x_min_m;
    const char* time_min_m;
    const char* time_max_m;
    const char* select_space_m;
    const char* free_m;
    const char* insufficient_m;
    const char* insufficient_m1;
    const char* excedeed_m;
    const char* excedeed_m1;
    const char* excedeed_m2;
    // The days run backwards from Sunday to Monday: the field after sunday_m is Saturday, so a
    // rising weekday number is no offset into them.
    const char* sunday_m;
    const char* saturday_m;
    const char* friday_m;
    const char* thursday_m;
    const char* wednesday_m;
    const char* tuesday_m;
    const char* monday_m;
    const char* end_of_parking_m;
    const char* change_m;
    const char* payment_m;
    const char* cost_m;
} strings_t;

// Catches a field added or removed here, but not a table left short: its last fields would be null
// pointers.
static_assert(sizeof(strings_t) == 32 * sizeof(const char*), "32 texts, no padding");

// Being inline, the table is one object with one address in the whole program, so current_language
// can be compared with &spanish in any module.
inline constexpr strings_t spanish = {
    "Pulsa la pantalla",
    "para comenzar",
    "HORARIO DE FUNCIONAMIENTO",
    "Plaza ",
    "ocupada",
    "Fin:",
    " TARIFA ",
    "Credito: ",
    "Inserte monedas",
    "Pulsa la pantalla para aceptar",
    " minutos",
    "Precio por minuto: ",
    "Estancia minima: ",
    "Estancia maxima: ",
    "Seleccione plaza",
    "gratis",
    "Saldo insuficiente",
    "Introduzca mas monedas",
    "Saldo max superadado",
    "Has superdo el saldo maximo",
    "permitido",
    "dom",
    "sab",
    "vie",
    "jue",
    "mie",
    "mar",
    "lun",
    "Fin de estacionamiento: ",
    "Cambio: ",
    "Pago: ",
    "Coste: ",
};

// Lengths differ either way: press_to_accept_m has 24 characters here and 30 in Spanish,
// excedeed_m1 30 and 27.
inline constexpr strings_t english = {
    "Tap the screen",
    "to start",
    "TIME OF OPERATION",
    "Place ",
    "ocuppied",
    "End:",
    "FEE",
    "Credit: ",
    "Insert coins",
    "Tap the screen to accept",
    " minutes",
    "Rate per minute: ",
    "Minimum stay: ",
    "Maximum stay: ",
    "Select place",
    "free",
    "Insufficient balance",
    "Introduce more coins",
    "Max balance exceeded",
    "You have exceeded the maximum ",
    "balance allowed",
    "sun",
    "sat",
    "fri",
    "thu",
    "wed",
    "tue",
    "mon",
    "End of parking: ",
    "Change: ",
    "Payment: ",
    "Cost: ",
};

// The active table; &spanish at load, set by the customer dialogue.
extern const strings_t* current_language;
