// Start-up: the register sequence of sys_init (ports included), the handler table it fills,
// sleep, and the fatal default handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_bus.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"

namespace {

// Rebuilds the console text from the recorded writes to UTXH0, in the order they were made. Writes
// to other registers are passed over, so the text comes out whole even when a test also touches
// ports or the display.
std::string sent(const RecordingBus& bus) {
    std::string out;
    for (const auto& w : bus.writes_to(UTXH0.address)) out += static_cast<char>(w.value);
    return out;
}

// Does nothing; the tests compare its address to tell a slot that was left alone from one that was
// filled.
void monitor_handler() {}

TEST(SysInit, WritesTheStartUpSequenceInOrder) {
    RecordingBus bus;
    sys_init();
    // The comparison is exact, so a missing, extra or swapped write fails the test. The handler
    // table is not in this list: its slots are checked through hw::host_slot in the next test.
    std::vector<RegWrite> expected = {
        {WTCON.address, 0},
        {INTMSK.address, 0xFFFFFFFF},
        {LOCKTIME.address, 0xFFF},
        {PLLCON.address, 0x38021},
        {CLKSLOW.address, 8},
        {CLKCON.address, 0x7FF8},
        {SBUSCON.address, 0x8000001B},
        {SYSCFG.address, 0},
        {I_PMST.address, 0x1F1B},
        {I_PSLV.address, 0x1B1B1B1B},
        {INTMOD.address, 0},
        {EXTINTPND.address, 0xF},
        {I_ISPC.address, 0x03FFFFFF},  // every source's flag
        {INTCON.address, 1},
        // Ports: data, configuration, pull-ups.
        {PDATA.address, 0xFFFFFFFF}, {PCONA.address, 0xFE},
        {PDATB.address, 0xFFFFFFFF}, {PCONB.address, 0x14F},
        {PDATC.address, 0xFFFFFFFF}, {PCONC.address, 0x5FF555FF}, {PUPC.address, 0x94FB},
        {PDATD.address, 0xFFFFFFFF}, {PCOND.address, 0xAAAA}, {PUPD.address, 0xFF},
        {PDATE.address, 0xFFFFFFFF}, {PCONE.address, 0x255A9}, {PUPE.address, 0xFB},
        {PDATF.address, 0xFFFFFFFF}, {PCONF.address, 0x251A}, {PUPF.address, 0x74},
        {PDATG.address, 0xFFFFFFFF}, {PCONG.address, 0xF5FF}, {PUPG.address, 0x30},
        {SPUCR.address, 7},
        {EXTINT.address, 0x22000220},
        // Display blank, console open.
        {SEGS.address, 0xFF},
        {UFCON0.address, 1}, {UMCON0.address, 0}, {ULCON0.address, 3}, {UBRDIV0.address, 34}, {UCON0.address, 5},
    };
    // The banner goes out as one UTXH0 write per character, 22 in all, after the UART set-up
    // writes. Line feeds are sent as they are, with no carriage return added.
    for (char c : std::string("\n\n SYSTEM INFORMATION ")) expected.push_back({UTXH0.address, static_cast<uint8_t>(c)});
    EXPECT_EQ(bus.writes(), expected) << describe(bus.writes());
    EXPECT_EQ(sent(bus), "\n\n SYSTEM INFORMATION ");
    // Blanking has to reach two places: the SEGS register, seen above as 0xFF, and the display
    // module's own record, which is what segs_status reports.
    EXPECT_EQ(segs_status(), SEGS_OFF);
}

// Pairs a table address with the default expected there. The address is kept rather than the slot
// object, so the loop below can read the word through hw::host_slot.
struct Slot {
    uint32_t addr;
    pisr_t handler;
};
// The 31 slots install_dummy_isr fills, in table order.
const Slot kFilled[] = {
    {pISR_SWI.address, isr_SWI_dummy},         {pISR_PABORT.address, isr_PABORT_dummy},
    {pISR_DABORT.address, isr_DABORT_dummy},   {pISR_IRQ.address, isr_IRQ_dummy},
    {pISR_FIQ.address, isr_FIQ_dummy},         {pISR_ADC.address, isr_ADC_dummy},
    {pISR_RTC.address, isr_RTC_dummy},         {pISR_UTXD1.address, isr_UTXD1_dummy},
    {pISR_UTXD0.address, isr_UTXD0_dummy},     {pISR_SIO.address, isr_SIO_dummy},
    {pISR_IIC.address, isr_IIC_dummy},         {pISR_URXD1.address, isr_URXD1_dummy},
    {pISR_URXD0.address, isr_URXD0_dummy},     {pISR_TIMER5.address, isr_TIMER5_dummy},
    {pISR_TIMER4.address, isr_TIMER4_dummy},   {pISR_TIMER3.address, isr_TIMER3_dummy},
    {pISR_TIMER2.address, isr_TIMER2_dummy},   {pISR_TIMER1.address, isr_TIMER1_dummy},
    {pISR_TIMER0.address, isr_TIMER0_dummy},   {pISR_UERR01.address, isr_UERR01_dummy},
    {pISR_WDT.address, isr_WDT_dummy},         {pISR_BDMA1.address, isr_BDMA1_dummy},
    {pISR_BDMA0.address, isr_BDMA0_dummy},     {pISR_ZDMA1.address, isr_ZDMA1_dummy},
    {pISR_ZDMA0.address, isr_ZDMA0_dummy},     {pISR_TICK.address, isr_TICK_dummy},
    {pISR_PB.address, isr_PB_dummy},           {pISR_ETHERNET.address, isr_ETHERNET_dummy},
    {pISR_TS.address, isr_TS_dummy},           {pISR_KEYPAD.address, isr_KEYPAD_dummy},
    {pISR_USB.address, isr_USB_dummy},
};

// Since the whole table starts out holding monitor_handler, a slot that sys_init misses still
// shows that address and fails, while the monitor's own words must show it to the end.
TEST(SysInit, FillsEverySlotWithItsDefaultAndLeavesTheMonitorsOwn) {
    RecordingBus bus;
    // The monitor's words, and stale values in every other slot.
    for (uint32_t a = ISR_TABLE_BASE; a <= pISR_USB.address; a += 4) hw::host_slot(a) = monitor_handler;
    sys_init();
    // Guards the table itself, as a row dropped from kFilled would silently leave its slot
    // unchecked. The 31 are 5 exceptions (SWI, the two aborts, IRQ, FIQ) and 26 interrupt sources.
    ASSERT_EQ(std::size(kFilled), 31u);
    for (const auto& s : kFilled) EXPECT_EQ(hw::host_slot(s.addr), s.handler) << std::hex << s.addr;
    // Reset and undefined instruction are absent from kFilled, so start-up has to leave them to
    // the monitor.
    EXPECT_EQ(static_cast<pisr_t>(pISR_RESET), &monitor_handler);
    EXPECT_EQ(static_cast<pisr_t>(pISR_UNDEF), &monitor_handler);
    // The word just after the data abort slot belongs to no row of kFilled, so a fill that ran
    // straight through the table would overwrite it and fail here.
    EXPECT_EQ(hw::host_slot(pISR_DABORT.address + 4), &monitor_handler);
}

// Counts the waits instead of waiting, which lets sleep() return and the test check how often it
// was called.
class IdleBus : public RecordingBus {
public:
    void idle() override { ++idles; }
    int idles = 0;
};

TEST(Sleep, SetsTheIdleBitKeepingTheClocksAndWaitsOnTheBus) {
    IdleBus bus;
    // Seeds CLKCON with the value sys_init leaves there. Setting only the idle bit gives 0x7FF8 |
    // 0x4 = 0x7FFC; a plain write of 0x4 would drop the clock enables.
    bus.set(CLKCON.address, 0x7FF8);
    sleep();
    EXPECT_EQ(bus.writes(), (std::vector<RegWrite>{{CLKCON.address, 0x7FFC}}));
    EXPECT_EQ(bus.idles, 1);
}

struct Fatal {
    pisr_t handler;
    const char* name;
};
const Fatal kFatal[] = {
    {isr_SWI_dummy, "isr_SWI_dummy"},       {isr_UNDEF_dummy, "isr_UNDEF_dummy"},
    {isr_IRQ_dummy, "isr_IRQ_dummy"},       {isr_FIQ_dummy, "isr_FIQ_dummy"},
    {isr_PABORT_dummy, "isr_PABORT_dummy"}, {isr_DABORT_dummy, "isr_DABORT_dummy"},
    {isr_ADC_dummy, "isr_ADC_dummy"},       {isr_RTC_dummy, "isr_RTC_dummy"},
    {isr_UTXD1_dummy, "isr_UTXD1_dummy"},   {isr_UTXD0_dummy, "isr_UTXD0_dummy"},
    {isr_SIO_dummy, "isr_SIO_dummy"},       {isr_IIC_dummy, "isr_IIC_dummy"},
    {isr_URXD1_dummy, "isr_URXD1_dummy"},   {isr_URXD0_dummy, "isr_URXD0_dummy"},
    {isr_TIMER5_dummy, "isr_TIMER5_dummy"}, {isr_TIMER4_dummy, "isr_TIMER4_dummy"},
    {isr_TIMER3_dummy, "isr_TIMER3_dummy"}, {isr_TIMER2_dummy, "isr_TIMER2_dummy"},
    {isr_TIMER1_dummy, "isr_TIMER1_dummy"}, {isr_TIMER0_dummy, "isr_TIMER0_dummy"},
    {isr_UERR01_dummy, "isr_UERR01_dummy"}, {isr_WDT_dummy, "isr_WDT_dummy"},
    {isr_BDMA1_dummy, "isr_BDMA1_dummy"},   {isr_BDMA0_dummy, "isr_BDMA0_dummy"},
    {isr_ZDMA1_dummy, "isr_ZDMA1_dummy"},   {isr_ZDMA0_dummy, "isr_ZDMA0_dummy"},
    {isr_TICK_dummy, "isr_TICK_dummy"},     {isr_PB_dummy, "isr_PB_dummy"},
    {isr_ETHERNET_dummy, "isr_ETHERNET_dummy"}, {isr_TS_dummy, "isr_TS_dummy"},
    {isr_KEYPAD_dummy, "isr_KEYPAD_dummy"}, {isr_USB_dummy, "isr_USB_dummy"},
};

TEST(FatalHandlers, EachNamesItselfShowsTheBarsAndHalts) {
    // One more than kFilled: isr_UNDEF_dummy exists and is fatal like the others, although
    // sys_init does not install it.
    ASSERT_EQ(std::size(kFatal), 32u);
    for (const auto& f : kFatal) {
        RecordingBus bus;
        // Gives the display record a known digit before the handler runs; the clear then drops the
        // writes this made, so what follows is the handler's alone.
        segs_putchar(7);
        bus.clear();
        try {
            f.handler();
            // Reached only if the handler comes back. On the host the halt is a SysFatalHalt
            // exception, which carries the handler's name.
            ADD_FAILURE() << f.name << " returned";
        } catch (const SysFatalHalt& h) {
            EXPECT_STREQ(h.handler, f.name);
        }
        EXPECT_EQ(sent(bus), std::string("\n\n*** ERROR FATAL: ejecutando ") + f.name);
        // Must be an ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(bus.writes().empty());
        // The bars have to be the last write, after the message. They go to the register without
        // passing through the module's record, which is why segs_status still gives 7 below.
        EXPECT_EQ(bus.writes().back(), (RegWrite{SEGS.address, 0x75})) << f.name;
        EXPECT_TRUE(bus.writes_to(I_ISPC.address).empty()) << "nothing acknowledged";
        EXPECT_EQ(segs_status(), 7) << "the display module's record is left alone";
    }
}

}  // namespace
