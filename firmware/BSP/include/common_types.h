// Fixed-width types and truth values shared by every module of the meter.
#pragma once

#include <stdint.h>
#include <stddef.h>

typedef uint8_t boolean;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;

#define TRUE 1
#define FALSE 0
#define ON 1
#define OFF 0
#ifndef NULL
#define NULL nullptr
#endif

// A task or an interrupt handler: no arguments, no result.
typedef void (*pisr_t)(void);
