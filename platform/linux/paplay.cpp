// The sound player on this computer: the PulseAudio client's paplay (PipeWire's pulse server plays it too).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/sound_player.hpp"

extern char** environ;

namespace vantu::platform {

namespace {

// play() returns as soon as the program has started, so its Status covers the start and not the
// playing.
class Paplay final : public SoundPlayer {
 public:
  explicit Paplay(PaplayOptions options) : options_(std::move(options)) {}

  Status play(std::string_view name) override {
    const ThemeSound* sound = nullptr;
    for (const auto& s : kThemeSounds)
      if (s.name == name) sound = &s;
    // An unknown name is silently accepted: nothing plays and the result is success.
    if (sound == nullptr) return {};

    std::string program = options_.program;
    std::string file = (options_.folder / sound->file).string();
    // Points into program and file, which therefore have to live until the spawn returns.
    char* argv[] = {program.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error(options_.program + " could not be started", Error(std::strerror(rc)));

    // Waiting here keeps the finished child from staying a zombie. The thread captures a copy of
    // the callback and not the player, which may be destroyed meanwhile.
    std::thread([pid, exited = options_.exited] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Runs on the waiting thread. A death by signal is reported the way shells do: signal 9
      // becomes 137.
      if (exited) exited(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
    return {};
  }

 private:
  PaplayOptions options_;
};

}  // namespace

std::shared_ptr<SoundPlayer> paplay_sound_player(PaplayOptions options) {
  return std::make_shared<Paplay>(std::move(options));
}

}  // namespace vantu::platform
