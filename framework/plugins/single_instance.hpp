#pragma once
// One running instance per user. The first launch holds a lock file and listens on a Unix socket next to it;
// a later launch finds the lock taken, hands its arguments and working folder to the first over the socket
// and is told to end. Both files live in a folder only the user can enter; the listener accepts only peers of
// the same user, and a launch sends nothing to a listener of another user.
//
// The hand-over, as the small launcher beside the program speaks it too: the launch connects, sends a 4-byte
// length in host order and that many bytes of JSON {"args": [...], "cwd": "...", "activation_token": "..."}
// (the token optional), and reads the answer until the listener closes: "ok" when the launch was taken, "no"
// followed by the reason when it was refused.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/dispatch.hpp"

namespace vantu::framework::plugins {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  // The launcher's startup id or activation token, so the running instance can bring its window forward with
  // the keyboard and end the launch's startup notification ("" when none, or when it was not a plausible one).
  std::string activation_token = {};
};

// Whether a token from a launcher or a peer looks like one: printable ASCII without blanks, at most 512 bytes.
bool plausible_activation_token(std::string_view token);

class SingleInstance {
 public:
  using Callback = std::function<void(const Launch&)>;
  // Runs on the listener's thread for every launch, before the launcher is answered: "" takes the launch,
  // anything else is the reason the launcher is told. The launch reaches the callback either way.
  using Vet = std::function<std::string(const Launch&)>;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the primary for `dir`, or forwards `launch` to the primary that holds it. Answers the primary's
  // handle, or null when the launch was handed over (the caller then ends: with status 0, or, when the primary
  // refused it and `refusal` is given, after saying the reason it was given there).
  static Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& dir, const Launch& launch,
                                                       std::string* refusal = nullptr);

  // Starts accepting forwarded launches, many peers at once, each for at most kPeerPatience; each launch
  // reaches `callback` through `dispatch`.
  Status listen(MainDispatcher dispatch, Callback callback, Vet vet = {});

  // How long one peer may take to send its launch; a peer that stalls is dropped, and never delays another.
  static constexpr int kPeerPatienceMs = 2000;
  // Peers served at once; past it the one waiting longest is dropped.
  static constexpr std::size_t kMaxPeers = 64;

  const std::filesystem::path& socket_path() const { return socket_path_; }

  // The lock and socket folder used by the application: a folder of its own inside the runtime folder.
  static std::filesystem::path default_dir();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void serve();
  // A whole message from a peer: answers what the peer is told.
  std::string take(const std::string& body);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::filesystem::path socket_path_;
  MainDispatcher dispatch_;
  Callback callback_;
  Vet vet_;
  std::thread thread_;
};

// The launching side of one hand-over attempt, against the listener on `socket_path`. Nothing is sent unless the
// listener's process runs as `owner` (its peer credentials).
enum class HandOver { Taken, Refused, NoListener, WrongOwner, Failed };
HandOver hand_over(const std::filesystem::path& socket_path, const std::string& message, uid_t owner,
                   std::string* refusal);

// Makes `dir` (and missing parents) a folder that only this user may enter: refuses a symbolic link or a
// folder owned by someone else, and tightens the mode to 0700 when it is wider.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace vantu::framework::plugins
