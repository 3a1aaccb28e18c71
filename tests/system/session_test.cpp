// The session on the whole board, in-process: what it does around a halt.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board/board.h"
#include "run/script.h"
#include "run/session.h"

namespace sim {
namespace {

// uart_echo on a board, powered on, with a session around it (unpaced).
struct EchoRun {
    Board board;
    std::optional<Session> session;
    explicit EchoRun(bool keep_output) {
        std::string err;
        EXPECT_TRUE(board.load_elf(UART_ECHO_ELF, &err)) << err;
        board.power_on();
        session.emplace(board, nullptr, nullptr, Session::Options{false, std::nullopt, keep_output});
    }
};

// uart_echo halts on the line HALT: the boot monitor reports the undefined instruction on
// UART0, then the board stands. A script that stops at the start of that report leaves the
// rest of it in the UART; draining the halt lets it out, whole, and then time stands still.
TEST(Session, DrainingAHaltLetsTheLastMessageOutWhole) {
    EchoRun run(true);
    Session& session = *run.session;
    std::string err;
    Script script;
    ASSERT_TRUE(parse_script("wait \"ready\\n\"\ntype \"HALT\\n\"\nwait \"***\"\n", "halt", &script, &err)) << err;
    ScriptResult r = run_script(script, session);
    ASSERT_EQ(r.outcome, ScriptOutcome::Passed) << r.message;
    // On to the halt itself, a little at a time.
    for (int i = 0; i < 1000 && !session.halted(); ++i) session.advance_to(session.now() + 10 * NS_PER_US);
    ASSERT_TRUE(session.halted());
    ASSERT_NE(session.uart_output().back(), '\n') << "the report is still leaving: " << session.uart_output();

    session.drain_halt();
    const std::string& out = session.uart_output();
    EXPECT_NE(out.find("*** undefined instruction at 0x"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n') << out;
    ns_t end = session.now();
    session.drain_halt();
    EXPECT_EQ(session.advance_to(end + NS_PER_S), ScriptTarget::Advance::Halted);
    EXPECT_EQ(session.now(), end) << "a drained halt lets no more time pass";
}

// Without a halt there is nothing to drain: time stays where it is.
TEST(Session, DrainingWithoutAHaltDoesNothing) {
    EchoRun run(false);
    Session& session = *run.session;
    ASSERT_EQ(session.advance_to(50 * NS_PER_MS), ScriptTarget::Advance::Ok);
    ns_t before = session.now();
    session.drain_halt();
    EXPECT_EQ(session.now(), before);
}

}  // namespace
}  // namespace sim
