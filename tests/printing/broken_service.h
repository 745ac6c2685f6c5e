// A broken print service for tests: a listener on a loopback port of its
// own (bound to port 0, so no other test can take it) that accepts every
// connection and then never answers, answers random bytes, or answers a
// byte at a time without end. It serves from a thread of its own and stops
// by itself after a minute at most.
#ifndef VEXO_TESTS_BROKEN_SERVICE_H
#define VEXO_TESTS_BROKEN_SERVICE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vexo::test {

enum class Breakage { Silent, RandomBytes, Trickle };

inline const char* nameOf(Breakage breakage) {
  return breakage == Breakage::Silent        ? "silent"
         : breakage == Breakage::RandomBytes ? "random bytes"
                                             : "trickle";
}

inline void PrintTo(Breakage breakage, std::ostream* out) { *out << nameOf(breakage); }

class BrokenService {
 public:
  explicit BrokenService(Breakage breakage) : breakage_(breakage) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    server_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~BrokenService() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  BrokenService(const BrokenService&) = delete;
  BrokenService& operator=(const BrokenService&) = delete;

  // "host:port" for CUPS_SERVER; empty when the listener could not start.
  const std::string& server() const { return server_; }

 private:
  static constexpr auto kLifetime = std::chrono::seconds(60);
  static constexpr auto kTrickleGap = std::chrono::milliseconds(200);
  static constexpr size_t kMaxClients = 16;
  static constexpr size_t kRandomBytes = 4096;

  void serve() {
    auto until = std::chrono::steady_clock::now() + kLifetime;
    auto nextByte = std::chrono::steady_clock::now();
    std::vector<int> clients;
    uint32_t noise = 0x2545F491u;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      for (int client : clients) watched.push_back({client, POLLIN, 0});
      poll(watched.data(), watched.size(), 20);
      if ((watched[0].revents & POLLIN) && clients.size() < kMaxClients) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          clients.push_back(client);
          if (breakage_ == Breakage::RandomBytes) {
            std::vector<uint8_t> bytes(kRandomBytes);
            for (uint8_t& byte : bytes) {
              noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
              byte = static_cast<uint8_t>(noise);
            }
            (void)send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          }
        }
      }
      for (size_t i = 1; i < watched.size(); ++i) {
        char ignored[4096];
        if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
            recv(watched[i].fd, ignored, sizeof ignored, 0) <= 0) {
          close(watched[i].fd);
          clients.erase(std::find(clients.begin(), clients.end(), watched[i].fd));
        }
      }
      if (breakage_ == Breakage::Trickle && std::chrono::steady_clock::now() >= nextByte) {
        // A reply that never ends: a header line that never closes.
        for (int client : clients) (void)send(client, "H", 1, MSG_NOSIGNAL);
        nextByte += kTrickleGap;
      }
    }
    for (int client : clients) close(client);
  }

  Breakage breakage_;
  int listener_ = -1;
  std::string server_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vexo::test

#endif
