#pragma once
// A PulseAudio server of our own in a temporary folder: one null sink (whose monitor is the default source) and a
// native socket without authentication. With `tone`, a source that hears a 440 Hz tone is the default source
// instead: WebKitGTK's capture lists real sources only, never a sink's monitor. PULSE_SERVER points at it while the
// object lives, so the code under test and the programs it starts reach this server and never the user's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {

class PrivatePulse {
 public:
  static constexpr unsigned kRate = 44100;
  static constexpr unsigned kChannels = 2;

  explicit PrivatePulse(bool tone = false) {
    const auto home = dir_.path();
    std::filesystem::create_directories(home / "run");
    socket_ = home / "native";
    // As root the server only warns; its own HOME and runtime folder keep it off the user's.
    std::vector<std::string> args{"pulseaudio",
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--use-pid-file=no",
                                  "--log-target=stderr",
                                  "-L",
                                  "module-null-sink sink_name=vantu_test rate=" + std::to_string(kRate) +
                                      " channels=" + std::to_string(kChannels),
                                  "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
    if (tone) args.insert(args.end(), {"-L", "module-sine-source source_name=vantu_tone frequency=440"});
    server_ = Child::spawn(args,
                           {{"HOME", home.string()},
                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                            {"PULSE_SERVER", ""},
                            {"DBUS_SESSION_BUS_ADDRESS", ""},
                            {"DISPLAY", ""}},
                           {}, home / "server.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(socket_)) ADD_FAILURE() << "the private PulseAudio server did not start";
    ScopedEnv::set("PULSE_SERVER", server().c_str());
  }
  ~PrivatePulse() { server_.stop(); }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  std::string server() const { return "unix:" + socket_.string(); }

 private:
  ScopedEnv env_{"PULSE_SERVER"};
  TempDir dir_{"vantu-pulse"};
  std::filesystem::path socket_;
  Child server_;
};

}  // namespace vantu::testing
