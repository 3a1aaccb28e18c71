# A write watchpoint on printTicketFlag during the scripted sale: it stops where the
# customer dialogue raises the flag (the sale, in the payment state's run), before the
# ticket is printed; after the detach the scenario goes on and passes (the ticket and the
# coin mover as without a debugger).
# image: meter
# boardsim: --script {system}/meter/sale_without_refund.scenario
# expect: ^Hardware watchpoint 1: printTicketFlag$
# expect: ^Old value = 0 '\\000'$
# expect: ^New value = 1 '\\001'$
# expect: ^(0x[0-9a-f]+ in )?.*\b(sell|payment_run) \(.*\) at \S+/firmware/proyecto_dialogue\.cpp:\d+
# expect: ^\$1 = 3 '\\003'$
# exit: 0
watch printTicketFlag
continue
print parking_space
delete
detach
