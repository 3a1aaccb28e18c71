// Fixed addresses inside the boot monitor ROM, shared by monitor.S and the board.
// Only preprocessor definitions: the assembler includes this file too.
#pragma once

#define MON_VECTORED_BASE 0x20  /* IRQ entry of source n at 0x20 + 4 * n (26 sources) */
#define MON_PARAM_ENTRY 0xF0    /* word patched by the board: the image's entry point */
#define MON_PARAM_PSR 0xF4      /* word patched by the board: mode and I/F bits for the entry */
#define MON_UNHANDLED_BASE 0x100 /* a halt loop per handler-table slot: slot i at 0x100 + 4 * i */
#define MON_UNHANDLED_COUNT 34   /* slots 0x0C7FFF00 .. 0x0C7FFF84 */
#define MON_UNDEF_HALT 0x1C0    /* where the undefined-instruction report halts; r4 = address */
#define MON_RETURN_HALT 0x1C4   /* where the image's main lands if it returns */
#define MON_CODE 0x200          /* the monitor's code */
