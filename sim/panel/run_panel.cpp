/*
 * Serves a browser panel for a run: loaded() stores the image string, attach() hands it to a new
 * BoardPanel and starts serving, and ended() publishes the closing message. So loaded() has to
 * come before attach(). Whether panel_ is set tells the later calls if serving began.
 */
#include "panel/run_panel.h"

#include "panel/board_panel.h"
#include "run/session.h"

namespace sim::panel {

namespace {

class RunPanel : public RunObserver {
public:
    explicit RunPanel(int port) : port_(port) {}

    bool loaded(Board&, const std::string& image, std::string*) override {
        image_ = image;
        return true;
    }
    bool attach(Board& board, Session& session, std::string* err) override {
        // The callback keeps a reference to the session, which must outlive the panel's use of it.
        panel_ = std::make_unique<BoardPanel>(board, session.commands(), session.output(),
                                              [&session](std::string b) { return session.post_serial(std::move(b)); });
        panel_->attach_session(session, image_);
        if (!panel_->start(port_, err)) {
            *err = "--panel: " + *err;
            // With panel_ empty again, ended() publishes nothing and shows_halt() answers false.
            panel_.reset();
            return false;
        }
        say("front panel on " + panel_->url() + " (open it in a browser)");
        session.set_panel_url(panel_->url());
        return true;
    }
    void ended(const RunEnd& end) override {
        if (panel_) panel_->publish(true, end.status == kExitHalted ? end.message : "the run has ended");
    }
    bool shows_halt() const override { return panel_ != nullptr; }

private:
    int port_;
    std::string image_;
    std::unique_ptr<BoardPanel> panel_;
};

}  // namespace

std::unique_ptr<RunObserver> make_run_panel(int port) { return std::make_unique<RunPanel>(port); }

}  // namespace sim::panel
