// A stored TLS profile run by the supervisor against the test server: its first connection
// pins the server's key in the data file; after the server presents another certificate the
// profile's reason is the changed certificate, with the new fingerprint, and the server never
// receives a key digest; accepting the new certificate in an edit stores it and the profile
// connects again.
#include "app/data_file.hpp"
#include "app/profile_store.hpp"
#include "common/engine.hpp"
#include "integration/e2e/recording_logger.hpp"
#include "integration/e2e/session.hpp"
#include "support/eventually.hpp"
#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include "support/handshake_bytes.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ProfileStore and a Supervisor run in the test process against a TLS server whose certificate
// the tests switch. The two are linked both ways: the store is built on the supervisor, and the
// supervisor gets the store as the keeper of its pins. Toggling the profile only starts or stops
// it, so the tests poll snapshots until the expected state appears. They then compare the
// snapshot, the data file on disk and the recorded log.
constexpr const char* kKey = "pin-e2e-key";

using test::eventually;

class CertificatePinRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This folder becomes the configuration home of the whole process, since loadPersistentStore
    // takes no path. It has to be set before the store is created.
    root_ = fs::temp_directory_path() / ("vxc-pin-run-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);

    auto started = testserver::TestServer::Start(engine().executor(),
                                                 {.verifyKey = kKey, .tls = first_.context});
    ASSERT_TRUE(started.ok());
    server_ = started.value();
    address_ = server_->bridgeAddress();

    SupervisorOptions options;
    // Short times keep the repeated attempts quick enough for the tests to wait for them.
    options.pauseBetweenSessions = 200ms;
    options.firstConnectionLimit = 300ms;
    // The lambda holds its own reference to the recorder and ignores its argument, so every
    // session logs to one place and counts cover the whole test.
    options.sessionLogger = [log = log_](const std::string&) -> LoggerPtr { return log; };
    options.appLogInfo = [](std::string_view, const AppLogAttributes&) {};
    options.newSession = [](const SessionTarget& target, LoggerPtr logger) {
      return newTunnelSession(target, std::move(logger), e2e::fastClientOptions());
    };
    supervisor_ = Supervisor::Create(std::move(options));
    store_ = std::make_unique<ProfileStore>(supervisor_);
    // The supervisor gets a plain pointer here, before the profile can run; TearDown takes it back
    // while the store still exists.
    supervisor_->keepCertificatePinsIn(store_.get());
    // No fingerprint is given, so the first connection finds nothing to compare with and pins what
    // it sees.
    store_->addShortcut(ShortClient{.Name = "p", .Addr = address_, .Key = kKey, .TLS = true});
  }
  void TearDown() override {
    // The profile is identified by address and key joined with "|", not by its name "p".
    supervisor_->Forget(address_ + "|" + kKey);
    supervisor_->keepCertificatePinsIn(nullptr);
    server_->Stop();
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  // Each call takes a new snapshot, so two calls in a row may show different moments.
  ShortClient profile() { return store_->snapshotShortcuts().at(0); }
  void toggle(bool run) { supervisor_->ToggleClient("p", address_, kKey, true, run); }
  // Reads the file again rather than the store's memory, which proves that the pin was written.
  std::string storedPin() { return loadPersistentStore()->Shortcuts->at(0).CertFingerprint; }

  fs::path root_;
  testserver::PresentedCertificate first_ = testserver::keptCertificate().value();
  testserver::PresentedCertificate second_ = testserver::keptCertificate().value();
  std::shared_ptr<testserver::TestServer> server_;
  std::string address_;
  std::shared_ptr<e2e::RecordingLogger> log_ = std::make_shared<e2e::RecordingLogger>();
  std::shared_ptr<Supervisor> supervisor_;
  // Declared after supervisor_, so it is destroyed before the fixture's reference to the
  // supervisor it was built on.
  std::unique_ptr<ProfileStore> store_;
};

TEST_F(CertificatePinRunTest, TheFirstConnectionPinsTheServersKeyInTheDataFile) {
  toggle(true);
  ASSERT_TRUE(eventually([&] { return profile().Status == "connected"; }));
  // There is no wait here: the pin must already be on disk when the status reads connected.
  EXPECT_EQ(storedPin(), first_.fingerprint);
  EXPECT_EQ(profile().CertFingerprint, first_.fingerprint);
  EXPECT_EQ(log_->count("info", "pinned the server certificate " + first_.fingerprint), 1u)
      << log_->dump();
}

TEST_F(CertificatePinRunTest, AnotherCertificateIsRefusedUntilTheUserAcceptsIt) {
  toggle(true);
  ASSERT_TRUE(eventually([&] { return profile().Status == "connected"; }));
  toggle(false);
  // Counted after the stop and before the switch, so that later records belong to attempts against
  // the second certificate.
  const std::size_t before = server_->records().size();
  server_->PresentCertificate(second_.context);

  toggle(true);
  ASSERT_TRUE(eventually([&] { return profile().Failure == FailureKind::certificateChanged; }))
      << log_->dump();
  // A refused certificate does not end the profile; it goes on trying, which lets it recover below
  // without another toggle.
  EXPECT_EQ(profile().Status, "connecting");
  EXPECT_EQ(profile().NewCertFingerprint, second_.fingerprint);
  EXPECT_EQ(storedPin(), first_.fingerprint);
  // Waits because the log line may arrive later than the state seen in the snapshot.
  EXPECT_TRUE(log_->waitFor("error",
                            "server certificate changed: pinned " + first_.fingerprint +
                                ", presented " + second_.fingerprint,
                            5s));
  // Not one byte of the exchange, the key digest above all, reached the new certificate's end.
  const auto refusedOneEnded = [&] {
    const auto records = server_->records();
    for (std::size_t i = before; i < records.size(); ++i) {
      if (records[i].finished) return true;
    }
    return false;
  };
  // At least one refused connection must have ended, or the loop below could pass without checking
  // anything.
  ASSERT_TRUE(eventually(refusedOneEnded));
  const auto records = server_->records();
  for (std::size_t i = before; i < records.size(); ++i) {
    // An open connection could still receive bytes, so only finished records are judged.
    if (records[i].finished) {
      EXPECT_TRUE(records[i].received.empty()) << "connection " << i;
    }
  }

  // The edit starts from a snapshot taken while the new fingerprint is still filled in; a
  // successful update clears it.
  ShortClient accepted = profile();
  accepted.CertFingerprint = accepted.NewCertFingerprint;
  ASSERT_FALSE(store_->UpdateShortcut("p", address_, kKey, accepted));
  ASSERT_TRUE(eventually([&] { return profile().Status == "connected"; })) << log_->dump();
  EXPECT_EQ(storedPin(), second_.fingerprint);
  EXPECT_EQ(profile().Error, "");
  EXPECT_EQ(profile().Failure, FailureKind::none);
  EXPECT_EQ(profile().NewCertFingerprint, "");
}

TEST_F(CertificatePinRunTest, TheServerGoingBackToThePinnedCertificateClearsTheChangedState) {
  toggle(true);
  ASSERT_TRUE(eventually([&] { return profile().Status == "connected"; }));
  server_->PresentCertificate(second_.context);
  // A certificate is presented only during a handshake, so the running session would not notice
  // the switch. Dropping it afterwards forces a new dial that meets the second certificate.
  server_->DropSignal();
  ASSERT_TRUE(eventually([&] { return profile().Failure == FailureKind::certificateChanged; }))
      << log_->dump();
  // No edit is needed this time: the refused fingerprint never replaced the pin, so the next
  // attempt matches again.
  server_->PresentCertificate(first_.context);
  ASSERT_TRUE(eventually([&] { return profile().Status == "connected"; })) << log_->dump();
  EXPECT_EQ(profile().Error, "");
  EXPECT_EQ(profile().Failure, FailureKind::none);
  EXPECT_EQ(profile().NewCertFingerprint, "");
  EXPECT_EQ(storedPin(), first_.fingerprint);
}

}  // namespace
}  // namespace vex
