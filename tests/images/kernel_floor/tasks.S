@ Six task bodies that return at once: one instruction each.
    .text
    .arm
    .syntax unified

    .irp n, 0, 1, 2, 3, 4, 5
    .global floor_task\n
    .type floor_task\n, %function
floor_task\n:
    bx      lr
    .size floor_task\n, . - floor_task\n
    .endr
