// Values of the ARM7TDMI's CPSR mode field (bits 4..0), shared by the board's CPSR
// primitives (board/cpsr.h) and the host build's stand-ins (host/port.h).
#pragma once

#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1B
#define SYSMODE 0x1F
