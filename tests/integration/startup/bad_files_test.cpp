// Start-up meets stored files that are not what they should be: each is refused as unreadable without blocking,
// growing or stalling the process, and is left in place or kept aside.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer slows the whole start, so the limit is wider there.
constexpr auto kStartLimit = 10s;
#else
constexpr auto kStartLimit = 2s;
#endif

// Builds valid JSON of at least `bytes` bytes from one key repeated. Each round adds 6 bytes: for
// 10 the text grows 1, 7, 13, and the closing pair, which has no trailing comma, makes it 19.
std::string repeated_keys(std::size_t bytes) {
  std::string text = "{";
  while (text.size() < bytes) text += "\"k\":1,";
  text += "\"k\":1}";
  return text;
}

TEST(BadStoredFilesTest, StartUpRefusesThemQuicklyAndKeepsThem) {
  struct File {
    const char* name;
    fs::path (*where)(const TempHome&);
  };
  const File files[] = {
      {"settings.json", [](const TempHome& h) { return h.config() / "settings.json"; }},
      {".window-state.json", [](const TempHome& h) { return h.config() / ".window-state.json"; }},
      {"screen-frames.json", [](const TempHome& h) { return h.data() / "screen-frames.json"; }},
      {"pending.json", [](const TempHome& h) { return h.data() / "app-update" / "pending.json"; }},
  };
  struct Kind {
    const char* name;
    void (*make)(const fs::path&);
  };
  // Each kind goes wrong differently: /dev/zero never ends, opening a pipe to read blocks without
  // a writer, and a folder has no contents to read. The oversized file is valid JSON padded to 5
  // MiB and 2 bytes, so only its size speaks against it.
  const Kind kinds[] = {
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"over the limit", [](const fs::path& p) { write_file(p, "{}" + std::string(5 << 20, ' ')); }},
      {"1 MB of repeated keys", [](const fs::path& p) { write_file(p, repeated_keys(1 << 20)); }},
  };
  for (const auto& file : files) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(file.name) + ", " + kind.name);
      // A fresh application and home for each pair, so no earlier bad file affects the next.
      auto s = std::make_unique<StartupApp>();
      const fs::path path = file.where(s->home);
      fs::create_directories(path.parent_path());
      kind.make(path);

      // A hung start cannot be unwound: the watchdog ends the test process instead.
      std::promise<void> ended;
      // Owns its copy of the description and the future, so it uses nothing of the stuck thread's
      // stack. _Exit skips destructors and exit handlers, which could hang too.
      std::thread watchdog([done = ended.get_future(), what = std::string(file.name) + ", " + kind.name]() {
        if (done.wait_for(kStartLimit) == std::future_status::ready) return;
        std::fprintf(stderr, "start-up did not end in time: %s\n", what.c_str());
        std::_Exit(1);
      });
      const Status started = s->start();
      // Must come before join(); otherwise the watchdog would wait out its limit and end the
      // process.
      ended.set_value();
      watchdog.join();
      EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().text());
      EXPECT_TRUE(s->backend->has_window("setup"));
      std::error_code ec;
      fs::path aside = path;
      aside += ".invalid";
      // symlink_status looks at the entry itself without following a link, and the error code
      // keeps a missing path from throwing.
      EXPECT_TRUE(fs::exists(fs::symlink_status(path, ec)) || fs::exists(fs::symlink_status(aside, ec)))
          << "the bad file is gone";
    }
  }
}

}  // namespace
}  // namespace vantu::testing
