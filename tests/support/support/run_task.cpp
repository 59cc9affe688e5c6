// The global test environment that stops the engine after the last test.
#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex::test {
namespace {

class EngineStopper final : public ::testing::Environment {
 public:
  void TearDown() override { engine().stop(); }
};

}  // namespace

bool stopEngineAfterTheTests() {
  static const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new EngineStopper);
    return true;
  }();
  return registered;
}

}  // namespace vex::test
