// The TLS engine in memory: a client and a server engine joined by handing each one's output
// to the other in the pieces a stream below would deliver. What it must get right is the
// shape of the traffic (small writes gathered into full records, a read that crosses records)
// and the bound on what a peer can make it hold.
#include "conn/tls_engine.hpp"
#include "conn/tls_stream.hpp"
#include "testserver/self_signed.hpp"

#include "common/buffer_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace vex {
namespace {

class TlsEngineTest : public ::testing::Test {
 protected:
  // Moves everything `from` has sent into `to`, one input space at a time, running `step`
  // after each piece (it must use up what it was given, as a handshake or read step does).
  static void carry(TlsEngine& from, TlsEngine& to, const std::function<void()>& step) {
    const asio::const_buffer sent = from.takeOutput();
    for (std::size_t offset = 0; offset < sent.size();) {
      const asio::mutable_buffer space = to.inputSpace();
      const std::size_t n = std::min(space.size(), sent.size() - offset);
      std::memcpy(space.data(), static_cast<const std::uint8_t*>(sent.data()) + offset, n);
      to.received(n);
      offset += n;
      step();
    }
  }

  void handshake() {
    bool clientDone = false;
    bool serverDone = false;
    auto step = [](TlsEngine& engine, bool& done) {
      auto result = engine.handshake();
      ASSERT_TRUE(result.ok()) << result.error().message();
      done = result.value();
    };
    step(client_, clientDone);
    for (int flight = 0; flight < 4 && !(clientDone && serverDone); ++flight) {
      carry(client_, server_, [&] { step(server_, serverDone); });
      if (clientDone && serverDone) break;
      carry(server_, client_, [&] { step(client_, clientDone); });
    }
    ASSERT_TRUE(clientDone && serverDone);
  }

  // Carries what the client sent to the server and reads it there; returns the plaintext
  // and records how many bytes each read that found any returned.
  Bytes receiveAtServer(std::vector<std::size_t>* readSizes = nullptr) {
    Bytes received;
    Bytes buffer(256 * 1024);
    carry(client_, server_, [&] {
      for (;;) {
        auto [n, err] = server_.read(asio::buffer(buffer));
        ASSERT_FALSE(err) << err.message();
        if (n == 0) return;
        if (readSizes) readSizes->push_back(n);
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
      }
    });
    return received;
  }

  std::shared_ptr<asio::ssl::context> clientContext_ = makeTlsClientContext();
  std::shared_ptr<asio::ssl::context> serverContext_ =
      testserver::keptCertificate().value().context;
  TlsEngine client_{clientContext_->native_handle(), true};
  TlsEngine server_{serverContext_->native_handle(), false};
};

TEST_F(TlsEngineTest, SmallPiecesShareRecords) {
  handshake();
  // Frames as the multiplexer writes them: a 7-byte header, then the content.
  Bytes payload;
  for (int frame = 0; frame < 200; ++frame) {
    const Bytes header(7, static_cast<std::uint8_t>(frame));
    const Bytes content(100 + frame % 50, static_cast<std::uint8_t>(~frame));
    for (const Bytes* piece : {&header, &content}) {
      ASSERT_FALSE(client_.write(asio::buffer(*piece)));
      payload.insert(payload.end(), piece->begin(), piece->end());
    }
  }
  ASSERT_FALSE(client_.flush());
  // About 22 bytes of framing per record; a record per piece would add 400 of them.
  const std::size_t records = payload.size() / TlsEngine::recordSize + 1;
  EXPECT_LE(client_.outputSize(), payload.size() + records * 32);
  EXPECT_EQ(receiveAtServer(), payload);
}

TEST_F(TlsEngineTest, OneReadDeliversEveryRecordReceived) {
  handshake();
  Bytes payload(3 * TlsEngine::recordSize + 100);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_FALSE(client_.write(asio::buffer(payload)));
  ASSERT_FALSE(client_.flush());
  std::vector<std::size_t> readSizes;
  EXPECT_EQ(receiveAtServer(&readSizes), payload);
  // The first piece carried is the small input space, part of the first record; the rest
  // arrives as one piece, and one read returns all four records.
  EXPECT_EQ(readSizes, std::vector<std::size_t>{payload.size()});
}

TEST_F(TlsEngineTest, APeerAskingForKeyUpdatesWithoutReadingTheAnswersIsCutOff) {
  handshake();
  receiveAtServer();
  // The server is the hostile peer: it asks for a key update before every byte it sends, and
  // never reads what the client answers (nothing is taken from the client's output).
  Error failure;
  Bytes buffer(1024);
  for (int round = 0; round < 10000 && !failure; ++round) {
    ASSERT_EQ(SSL_key_update(server_.nativeHandle(), SSL_KEY_UPDATE_REQUESTED), 1);
    ASSERT_FALSE(server_.write(asio::buffer("x", 1)));
    ASSERT_FALSE(server_.flush());
    carry(server_, client_, [&] {
      auto [n, err] = client_.read(asio::buffer(buffer));
      if (err) failure = err;
    });
  }
  EXPECT_EQ(failure.code(), asio::error::no_buffer_space) << failure.message();
  EXPECT_LE(client_.outputSize(), TlsEngine::maxUnsentReplies + 1024);
}

}  // namespace
}  // namespace vex
