#pragma once
// One running instance per user. The first launch holds a lock file and listens on a Unix socket next to it;
// a later launch finds the lock taken, hands its arguments and working folder to the first over the socket
// and is told to end. Both files live in a folder only the user can enter, and the listener accepts only
// peers of the same user.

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

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the primary for `dir`, or forwards `launch` to the primary that holds it. Answers the primary's
  // handle, or null when the launch was handed over (the caller then ends with status 0).
  static Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& dir, const Launch& launch);

  // Starts accepting forwarded launches; each one reaches `callback` through `dispatch`.
  Status listen(MainDispatcher dispatch, Callback callback);

  const std::filesystem::path& socket_path() const { return socket_path_; }

  // The lock and socket folder used by the application: a folder of its own inside the runtime folder.
  static std::filesystem::path default_dir();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void serve();
  void handle_client(int fd);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::filesystem::path socket_path_;
  MainDispatcher dispatch_;
  Callback callback_;
  std::thread thread_;
};

// Makes `dir` (and missing parents) a folder that only this user may enter: refuses a symbolic link or a
// folder owned by someone else, and tightens the mode to 0700 when it is wider.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace vantu::framework::plugins
