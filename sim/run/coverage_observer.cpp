/*
 * Collects a run's code coverage for --coverage. prepare checks that the output can be written,
 * loaded opens the image and attaches the counter to the CPU, and write saves the result, so they
 * have to be called in that order.
 */
#include "run/coverage_observer.h"

#include "cov/coverage.h"

namespace sim {

namespace {

class CoverageObserver : public RunObserver {
public:
    explicit CoverageObserver(std::string path) : path_(std::move(path)) {}

    bool prepare(std::string* err) override { return can_write_file_at("--coverage", path_, err); }
    bool loaded(Board& board, const std::string& image, std::string* err) override {
        if (board.raw_image()) {
            *err = "--coverage: " + image + " is a raw image, without the ELF's line table; give the ELF";
            return false;
        }
        // open has put its reason in *err, which is kept behind the option and the image.
        if (!coverage_.open(image, err)) {
            *err = "--coverage: " + image + ": " + *err;
            return false;
        }
        // Comes after every refusal, so a rejected image leaves the CPU without a counter.
        coverage_.attach(board.cpu());
        return true;
    }
    bool write(std::string* err) override {
        if (coverage_.write_lcov(path_, err)) return true;
        *err = "--coverage: " + *err;
        return false;
    }

private:
    std::string path_;
    cov::Coverage coverage_;
};

}  // namespace

std::unique_ptr<RunObserver> make_coverage_observer(const std::string& tracefile) {
    return std::make_unique<CoverageObserver>(tracefile);
}

}  // namespace sim
