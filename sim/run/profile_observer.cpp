/*
 * Follows a run with a BoardProfile and leaves its report as JSON at the given path. The hooks
 * build on each other in the order Run calls them: loaded() reads the ELF's symbols, attach()
 * hands them to the profile before power-on, and write() takes the report once the run is over. A
 * hook that fails leaves its message in err.
 */
#include "run/profile_observer.h"

#include <unicorn/unicorn.h>

#include <fstream>

#include "board/board.h"
#include "chip/clkpower.h"
#include "chip/uart.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "prof/board_profile.h"
#include "prof/report.h"

namespace sim {

namespace {

class ProfileObserver : public RunObserver {
public:
    explicit ProfileObserver(std::string path) : path_(std::move(path)) {}

    bool prepare(std::string* err) override { return can_write_file_at("--profile", path_, err); }
    bool loaded(Board& board, const std::string& image, std::string* err) override {
        if (board.raw_image()) {
            *err = "--profile: " + image + " is a raw image, without the ELF's symbols; give the ELF";
            return false;
        }
        if (!cov::read_image_symbols(image, &image_, err)) {
            *err = "--profile: " + image + ": " + *err;
            return false;
        }
        image_path_ = image;
        return true;
    }
    bool attach(Board& board, Session&, std::string* err) override {
        board_ = &board;
        // loaded() must have filled image_ by now, since the profile is built with its symbols.
        profile_ = std::make_unique<prof::BoardProfile>(board, image_);
        if (!profile_->attach()) {
            *err = "--profile: the core has no room for another observer";
            return false;
        }
        return true;
    }
    bool write(std::string* err) override {
        // A run that never attached has no profile, which counts as success.
        if (!profile_) return true;
        prof::Report r = profile_->report();
        r.image = image_path_;
        // Written beside the target and renamed over it, so a failed write leaves an earlier
        // profile at path_ as it was.
        std::string tmp = path_ + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f << prof::to_json(r);
            // Closing flushes the last buffered bytes, so the test below also catches an error
            // that shows up only then.
            f.close();
            if (!f) {
                std::remove(tmp.c_str());
                *err = "--profile: cannot write " + path_;
                return false;
            }
        }
        if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
            std::remove(tmp.c_str());
            *err = "--profile: cannot write " + path_;
            return false;
        }
        return true;
    }

private:
    std::string path_, image_path_;
    cov::ImageDebug image_;
    Board* board_ = nullptr;
    std::unique_ptr<prof::BoardProfile> profile_;
};

}  // namespace

std::unique_ptr<RunObserver> make_profile_observer(const std::string& path) {
    return std::make_unique<ProfileObserver>(path);
}

}  // namespace sim
