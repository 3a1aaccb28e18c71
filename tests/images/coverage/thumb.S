@ Thumb code for the coverage test: thumb_pick(v) is 7 for v != 0, else 9. The image calls
@ it once with 1, so the path for 0 never runs.
    .syntax unified
    .text
    .thumb
    .global thumb_pick
    .type   thumb_pick, %function
    .thumb_func
thumb_pick:
    cmp     r0, #0          @ cov: 1
    beq     1f              @ cov: 1
    movs    r0, #7          @ cov: 1
    bx      lr              @ cov: 1
1:  movs    r0, #9          @ cov: 0
    bx      lr              @ cov: 0
    .size   thumb_pick, . - thumb_pick
