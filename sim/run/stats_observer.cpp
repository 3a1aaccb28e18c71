/*
 * Copies the board's counters when the run ends and later writes them out as one line of JSON.
 * attach() keeps a pointer to the board, ended() reads through it into plain members, and write()
 * uses those members alone. The order attach(), ended(), write() therefore matters: without
 * ended(), the file would hold the zeros the members start with.
 */
#include "run/stats_observer.h"

#include <cstdio>

#include "cpu/cpu.h"

namespace sim {

namespace {

class StatsObserver : public RunObserver {
public:
    explicit StatsObserver(std::string path) : path_(std::move(path)) {}

    bool prepare(std::string* err) override { return can_write_file_at("--stats", path_, err); }
    bool attach(Board& board, Session&, std::string*) override {
        board_ = &board;
        return true;
    }
    void ended(const RunEnd&) override {
        instructions_ = board_->instructions();
        virtual_ns_ = board_->now();
        passed_over_ = board_->cpu().fast_forwarded();
        cycles_ = board_->cpu().cycles();
        timing_ = board_->cpu().timing();
        cpi_ = board_->cpu().cpi();
    }
    bool write(std::string* err) override {
        // Which timing made the cycles: "arm7", or "fixed" with its cycles an instruction.
        char timing[48];
        // The text is a piece of JSON with its own quotes, and in the fixed case it adds a second
        // key: a CPI of 3 gives "timing": "fixed", "cpi": 3. The longest case, 16 characters and a
        // 20-digit number, fits the 48 bytes.
        if (timing_ == TimingModel::Arm7)
            std::snprintf(timing, sizeof timing, "\"arm7\"");
        else
            std::snprintf(timing, sizeof timing, "\"fixed\", \"cpi\": %llu", static_cast<unsigned long long>(cpi_));
        std::FILE* f = std::fopen(path_.c_str(), "w");
        bool ok = f && std::fprintf(f, "{\"instructions\": %llu, \"virtual_time_ns\": %llu, \"cycles\": %llu, "
                                       "\"fast_forwarded_instructions\": %llu, \"timing\": %s}\n",
                                    static_cast<unsigned long long>(instructions_),
                                    static_cast<unsigned long long>(virtual_ns_),
                                    static_cast<unsigned long long>(cycles_),
                                    static_cast<unsigned long long>(passed_over_), timing) > 0;
        // Closing flushes the buffered text, so a full disk may show only here. A file that could
        // not be opened has already made ok false.
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) *err = "--stats: writing '" + path_ + "' failed";
        return ok;
    }

private:
    std::string path_;
    Board* board_ = nullptr;
    uint64_t instructions_ = 0, virtual_ns_ = 0, passed_over_ = 0, cycles_ = 0, cpi_ = 0;
    TimingModel timing_ = TimingModel::Arm7;
};

}  // namespace

std::unique_ptr<RunObserver> make_stats_observer(const std::string& path) {
    return std::make_unique<StatsObserver>(path);
}

}  // namespace sim
