# Inside the kernel's tick handler (IRQ mode): info registers shows the IRQ mode's banked sp
# (on the IRQ stack, 0x0C7FF400 and below) and lr, CPSR in IRQ mode with IRQs disabled, and the
# SPSR of the interrupted supervisor-mode code.
# image: meter
# boardsim: --script {system}/meter/sale_without_refund.scenario
# expect: ^Breakpoint 1, scheduler \(\) at \S+:\d+
# expect: ^sp +0xc7ff[34][0-9a-f]{2} +0xc7ff[34][0-9a-f]{2}$
# expect: ^lr +0xc1[0-9a-f]{5} +\d+$
# expect: ^cpsr +0x[0-9a-f]*[9d]2 +\d+$
# expect: ^spsr +0x[0-9a-f]*[15]3 +\d+$
# expect: ^irq mode 1, I set 1, sp on the IRQ stack 1, spsr mode svc 1, lr in the image 1$
# exit: 0
break scheduler
continue
info registers
printf "irq mode %d, I set %d, sp on the IRQ stack %d, spsr mode svc %d, lr in the image %d\n", ($cpsr & 0x1f) == 0x12, ($cpsr & 0x80) != 0, $sp >= 0x0c7ff300 && $sp <= 0x0c7ff400, ($spsr & 0x1f) == 0x13, $lr >= 0x0c100000 && $lr < 0x0c200000
delete
detach
