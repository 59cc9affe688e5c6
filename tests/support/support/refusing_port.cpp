// Loopback ports held bound without listening.
#include "support/refusing_port.hpp"

namespace vex::test {

RefusingPort::RefusingPort() : socket_(io_, boost::asio::ip::tcp::v4()) {
  socket_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  port_ = socket_.local_endpoint().port();
}

std::string RefusingPort::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

}  // namespace vex::test
