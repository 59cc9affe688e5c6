// The session as a Listener.
#include "mux/mux.hpp"

namespace vex::mux {
namespace {

// Presents a session as a Listener by forwarding each call to it; accepted streams are converted
// to StreamPtr and errors pass through. The shared pointer keeps the session alive as long as the
// listener.
class MuxListener final : public Listener {
 public:
  explicit MuxListener(std::shared_ptr<Mux> mux) : mux_(std::move(mux)) {}

  asio::awaitable<Result<StreamPtr>> Accept() override {
    auto accepted = co_await mux_->Accept();
    if (!accepted) co_return accepted.error();
    co_return StreamPtr(std::move(accepted.value()));
  }
  void Close() override { mux_->Close(); }
  NetAddr Addr() const override { return mux_->Addr(); }

 private:
  std::shared_ptr<Mux> mux_;
};

}  // namespace

ListenerPtr AsListener(std::shared_ptr<Mux> mux) {
  return std::make_shared<MuxListener>(std::move(mux));
}

}  // namespace vex::mux
