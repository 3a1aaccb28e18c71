// boardsim --coverage: the tracefile of the coverage test image, whose executed lines are
// marked in its sources (`cov: N`), checked line by line; the tracefile's format and rules
// on a made-up line table; and the refusals.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cov/coverage.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

const std::string kBoardsim = BOARDSIM_PATH;
const std::string kElf = COVERAGE_ELF;
const std::string kScript = COVERAGE_SCRIPT;
const std::string kSource = SOURCE_DIR;

// One record of a tracefile, as lcov reads it.
struct Record {
    std::map<std::string, unsigned> fn_line;
    std::map<std::string, uint64_t> fnda;
    std::map<unsigned, uint64_t> da;
    long fnf = -1, fnh = -1, lf = -1, lh = -1;
    bool ended = false;
};

std::map<std::string, Record> parse_tracefile(const std::string& text) {
    std::map<std::string, Record> recs;
    Record* cur = nullptr;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        auto num = [&](size_t from) { return std::stoull(l.substr(from)); };
        if (l.rfind("SF:", 0) == 0) {
            cur = &recs[l.substr(3)];
        } else if (!cur) {
            ADD_FAILURE() << "outside a record: " << l;
        } else if (l.rfind("FN:", 0) == 0) {
            size_t comma = l.find(',');
            cur->fn_line[l.substr(comma + 1)] = unsigned(std::stoul(l.substr(3, comma - 3)));
        } else if (l.rfind("FNDA:", 0) == 0) {
            size_t comma = l.find(',');
            cur->fnda[l.substr(comma + 1)] = std::stoull(l.substr(5, comma - 5));
        } else if (l.rfind("DA:", 0) == 0) {
            size_t comma = l.find(',');
            cur->da[unsigned(std::stoul(l.substr(3, comma - 3)))] = num(comma + 1);
        } else if (l.rfind("FNF:", 0) == 0) {
            cur->fnf = long(num(4));
        } else if (l.rfind("FNH:", 0) == 0) {
            cur->fnh = long(num(4));
        } else if (l.rfind("LF:", 0) == 0) {
            cur->lf = long(num(3));
        } else if (l.rfind("LH:", 0) == 0) {
            cur->lh = long(num(3));
        } else if (l == "end_of_record") {
            cur->ended = true;
            cur = nullptr;
        } else {
            ADD_FAILURE() << "unexpected line: " << l;
        }
    }
    return recs;
}

// The marks `cov: N` in a source file: line number -> N.
std::map<unsigned, uint64_t> marks(const std::string& path) {
    std::map<unsigned, uint64_t> m;
    std::istringstream in(read_file(path));
    std::string l;
    std::regex mark(R"(cov: ([0-9]+))");
    for (unsigned n = 1; std::getline(in, l); n++) {
        std::smatch s;
        if (std::regex_search(l, s, mark)) m[n] = std::stoull(s[1]);
    }
    return m;
}

class Coverage : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("coverage_test." + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string boardsim(const std::string& args) { return kBoardsim + " --fast --serial none " + args; }
    fs::path dir_;
};

TEST_F(Coverage, TheTestImagesLinesAndFunctionsRanAsTheirSourcesSay) {
    std::string info = (dir_ / "coverage.info").string(), out;
    ASSERT_EQ(run_command(boardsim("--coverage " + info + " --script " + kScript + " " + kElf), &out), 0) << out;
    auto recs = parse_tracefile(read_file(info));

    for (const char* file : {"tests/images/coverage/main.cpp", "tests/images/coverage/thumb.S"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(recs.count(file)) << "no record for it";
        const Record& r = recs[file];
        auto expected = marks(kSource + "/" + file);
        ASSERT_FALSE(expected.empty());
        for (auto [line, n] : expected) {
            ASSERT_TRUE(r.da.count(line)) << "line " << line << " has no DA";
            EXPECT_EQ(r.da.at(line), n) << "line " << line;
        }
    }
    struct Fn {
        const char* file;
        const char* name;
        unsigned line;
        uint64_t calls;
    };
    const Fn fns[] = {
        {"tests/images/coverage/main.cpp", "_Z6calledm", 13, 4},
        {"tests/images/coverage/main.cpp", "_Z12never_calledm", 17, 0},
        {"tests/images/coverage/main.cpp", "_Z9idle_oncev", 25, 2},
        {"tests/images/coverage/main.cpp", "main", 31, 1},
        {"tests/images/coverage/thumb.S", "thumb_pick", 10, 1},
    };
    for (const Fn& f : fns) {
        const Record& r = recs[f.file];
        ASSERT_TRUE(r.fnda.count(f.name)) << f.name;
        EXPECT_EQ(r.fn_line.at(f.name), f.line) << f.name;
        EXPECT_EQ(r.fnda.at(f.name), f.calls) << f.name;
    }
    // Every record is closed, its totals agree with its lines, and its path lies inside
    // the repository (the toolchain's library, which has a line table too, is left out).
    for (const auto& [path, r] : recs) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(fs::path(path).is_relative());
        EXPECT_TRUE(fs::exists(kSource + "/" + path));
        long hit_fns = 0, hit_lines = 0;
        for (auto& [n, c] : r.fnda) hit_fns += c > 0;
        for (auto& [n, c] : r.da) hit_lines += c > 0;
        EXPECT_EQ(r.fnf, long(r.fn_line.size()));
        EXPECT_EQ(r.fnh, hit_fns);
        EXPECT_EQ(r.lf, long(r.da.size()));
        EXPECT_EQ(r.lh, hit_lines);
    }
}

// Runs of one image with and without coverage send the same bytes at the same virtual
// times: counting does not change the run. And the loops fast-forward passes over count as
// if they had run: the tracefile is the same with fast-forward off.
TEST_F(Coverage, CountingDoesNotChangeTheRunNorDoesFastForwardChangeTheCounts) {
    std::string out, a = (dir_ / "a.log").string(), b = (dir_ / "b.log").string();
    std::string fast = (dir_ / "fast.info").string(), slow = (dir_ / "slow.info").string();
    std::string script = kSource + "/tests/system/meter/sale_without_refund.scenario";
    ASSERT_EQ(run_command(boardsim("--serial-log " + a + " --script " + script + " " + METER_ELF), &out), 0) << out;
    ASSERT_EQ(run_command(boardsim("--coverage " + fast + " --serial-log " + b + " --script " + script + " " + METER_ELF), &out),
              0)
        << out;
    ASSERT_EQ(run_command(boardsim("--no-fast-forward --coverage " + slow + " --script " + script + " " + METER_ELF), &out), 0)
        << out;
    EXPECT_FALSE(read_file(a).empty());
    EXPECT_EQ(read_file(a), read_file(b));
    EXPECT_FALSE(read_file(fast).empty());
    EXPECT_TRUE(read_file(fast) == read_file(slow)) << "the tracefiles differ";
}

TEST_F(Coverage, ImagesWithoutALineTableAndUnwritableFilesAreRefused) {
    std::string out, stripped = (dir_ / "stripped.elf").string();
    ASSERT_EQ(run_command("arm-none-eabi-objcopy --strip-debug " + kElf + " " + stripped, &out), 0) << out;
    std::string bin = kElf.substr(0, kElf.size() - 4) + ".bin";
    struct Case {
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"--coverage " + (dir_ / "x.info").string() + " " + bin, "is a raw image, without the ELF's line table; give the ELF"},
        {"--coverage " + (dir_ / "x.info").string() + " " + stripped, "has no line table for its code (build it with -g)"},
        {"--coverage /nonexistent/dir/x.info " + kElf, "--coverage: cannot write into the directory '/nonexistent/dir'"},
        {"--coverage", "--coverage needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_command(boardsim(c.args), &out), 2) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.info"));
}

// The rules of the tracefile on a made-up image: ARM code from 0x1000, Thumb from 0x1020.
TEST(LcovTracefile, LinesFunctionsAndFilesFollowTheRules) {
    sim::cov::ImageDebug d;
    d.code_lo = 0x1000;
    d.code_hi = 0x1040;
    d.marks = {{0x1000, false}, {0x1020, true}};
    d.files = {"/repo/src/a.cpp", "/repo/inc/b.h", "/toolchain/lib.S"};
    d.rows = {
        {0x1000, 0x1000, 0, 10, true},   // empty: counted with the instruction at 0x1000
        {0x1000, 0x1008, 0, 11, true},   // two instructions, 5 and 2 runs
        {0x1008, 0x100c, 0, 12, false},  // hoisted into the code of line 11: not line 12's run
        {0x100c, 0x1010, 0, 12, true},   // line 12's statement, never run
        {0x1010, 0x1014, 1, 3, false},   // only rows without a statement: counted from them
        {0x1020, 0x1024, 0, 20, true},   // Thumb: two instructions, 1 and 4 runs
        {0x1024, 0x1028, 2, 7, true},    // outside the repository: left out
    };
    d.functions = {
        {0x1000, 0x14, "_Z1fv", {0x1020}},  // called once, inlined once more at 0x1020
        {0x100c, 0x4, "_Z1gv", {}},         // never called
        {0x1024, 0x4, "__aeabi_idiv", {}},  // the toolchain's
    };
    std::vector<uint64_t> counts((d.code_hi - d.code_lo) / 2, 0);
    auto set = [&](uint32_t a, uint64_t n) { counts[(a - d.code_lo) / 2] = n; };
    set(0x1000, 5);
    set(0x1004, 2);
    set(0x1008, 2);
    set(0x1010, 6);
    set(0x1020, 1);
    set(0x1022, 4);
    set(0x1024, 9);
    EXPECT_EQ(sim::cov::lcov_tracefile(d, counts, "/repo"),
              "SF:inc/b.h\n"
              "FNF:0\nFNH:0\n"
              "DA:3,6\n"
              "LF:1\nLH:1\n"
              "end_of_record\n"
              "SF:src/a.cpp\n"
              "FN:10,_Z1fv\nFN:12,_Z1gv\n"
              "FNDA:6,_Z1fv\nFNDA:0,_Z1gv\n"
              "FNF:2\nFNH:1\n"
              "DA:10,5\nDA:11,5\nDA:12,0\nDA:20,4\n"
              "LF:4\nLH:3\n"
              "end_of_record\n");
}

TEST(LcovTracefile, TheRepositoryIsTheNearestDirectoryWithAGitEntry) {
    fs::path top = fs::temp_directory_path() / ("repo_root_test." + std::to_string(getpid()));
    fs::create_directories(top / "build/board");
    EXPECT_EQ(sim::cov::repository_root((top / "build/board").string()), "");
    std::ofstream(top / ".git") << "gitdir: elsewhere\n";  // a worktree's .git is a file
    EXPECT_EQ(sim::cov::repository_root((top / "build/board").string()), top.string());
    fs::remove_all(top);
}

}  // namespace
