// Short instruction sequences of the ARM7TDMI for low-level code: no-operation, software
// interrupt, interrupt disable/enable around a critical section, nested IRQs and a byte
// mutex. INT_DISABLE/INT_ENABLE and the IRQ-nesting pair move the stack pointer behind the
// compiler's back: use each pair in one function, with nothing stack-addressed between them
// that the compiler could have placed relative to the moved pointer.
#pragma once

#define NOP asm volatile("nop")

// Software interrupt with comment field num (a constant). The exception overwrites the
// supervisor-mode lr, so lr is clobbered when this runs in supervisor mode.
#define SWI(num) asm volatile("swi %0" : : "i"(num) : "lr", "memory")

// In a software-interrupt handler, before lr is reused: the comment field of the SWI at lr - 4.
#define GET_SWI_NUMBER(num_p)                                                 \
    asm volatile("ldr r0, [lr, #-4]\n\tbic r0, r0, #0xFF000000\n\tstr r0, [%0]" \
                 : : "r"(num_p) : "r0", "memory")

// Pushes the CPSR, then sets its I and F bits.
#define INT_DISABLE                                                                          \
    asm volatile("mrs r0, cpsr\n\tstmfd sp!, {r0}\n\torr r0, r0, #0xC0\n\tmsr cpsr_c, r0" \
                 : : : "r0", "memory")

// Pops the CPSR saved by INT_DISABLE back into the control byte.
#define INT_ENABLE asm volatile("ldmfd sp!, {r0}\n\tmsr cpsr_c, r0" : : : "r0", "memory")

// Inside an IRQ handler: push SPSR, go to system mode with IRQs and FIQs on, push lr.
#define IRQ_NESTING_ENABLE                                                                  \
    asm volatile("mrs lr, spsr\n\tstmfd sp!, {lr}\n\tmsr cpsr_c, #0x1F\n\tstmfd sp!, {lr}" \
                 : : : "lr", "memory")

// Pop lr, back to IRQ mode with IRQs off, pop the saved SPSR and restore it.
#define IRQ_NESTING_DISABLE                                                                     \
    asm volatile("ldmfd sp!, {lr}\n\tmsr cpsr_c, #0x92\n\tldmfd sp!, {lr}\n\tmsr spsr_cxsf, lr" \
                 : : : "lr", "memory")

// Spins until the byte at mutex_p was not 1, swapping 1 into it atomically.
#define LOCK_MUTEX(mutex_p)                                                          \
    asm volatile("mov r1, #1\n1:\n\tswpb r2, r1, [%0]\n\tcmp r2, #1\n\tbeq 1b"        \
                 : : "r"(mutex_p) : "r1", "r2", "cc", "memory")

#define UNLOCK_MUTEX(mutex_p) asm volatile("mov r1, #0\n\tstrb r1, [%0]" : : "r"(mutex_p) : "r1", "memory")

// Compiler memory barrier: no instruction.
#define MEMBAR asm volatile("" : : : "memory")
