// What a first start of the program costs, next to a bare window of the same backend showing a trivial page and,
// given one, a reference program (the platform prototype: cmake -S <prototype> -B /tmp/proto && cmake --build
// /tmp/proto, then --reference /tmp/proto/app).
// Run by hand on an X display (a private Xvfb is what the figures are taken on; --wm starts openbox on it first):
//   scripts/with-xvfb build/default/bench/gtk/first_use_cost [--program PATH] [--reference PATH] [--runs N]
//                                   [--idle SECONDS] [--weigh-at SECONDS] [--both-modes] [--no-bare] [--wm] [--also
//                                   PATH]
// (--idle 0: no idle CPU figures, only start and memory).
// With --both-modes the reference and the program each start in both drawing modes, one after the other in every
// round: composited (WebKit's accelerated compositing: the prototype as it is, the program with VANTU_COMPOSITE_ALL=1
// so that even its set-up window composites) and not composited (the prototype with WEBKIT_DISABLE_COMPOSITING_MODE=1,
// the program as built: its set-up window paints only what changed, its hidden panels as they are). Ratios are the
// program's to the reference in the same mode. The software rasteriser is used unless LIBGL_ALWAYS_SOFTWARE is set
// otherwise.
// For each program, each start in a fresh temporary HOME (a first use):
//   splash visible  from starting the process to its first window's page having painted: more than one colour
//                   below the window's top quarter, where a menu bar may be drawn before the page (median of N
//                   starts); for the program that is the set-up window's splash
//   CPU until the splash  the CPU time the whole process tree spent until then (less sensitive to the machine's
//                   load than the wall time)
//   processes     how many processes its tree holds --weigh-at seconds (10) after the start, by then with the panels'
//                 pages loaded, their unique memory (USS) and their anonymous memory (anonymous PSS: what the tree
//                 adds, shared pages split between the processes that share them); each process of the last start
//                 is listed with its anonymous PSS, its threads and whether it composites (its compositor threads)
//   idle CPU      the whole process tree, untouched, over SECONDS with its window focused, again from 65 s after
//                 the focus (decorative animations rest after a minute without input), and then unfocused.
// "--also PATH" adds another build of the program (an earlier one, say), started as built in every round too.
// "--bare" runs the bare window itself (the tool starts itself with it).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/gtk/process_tree.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/window.hpp"

// After our own headers: Xlib defines macros (Status, None, Bool) that would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

extern char** environ;

namespace vantu::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Its one line of text sits in the middle, where the first frame is looked for.
constexpr const char* kBarePage =
    "<!doctype html><meta charset=\"utf-8\"><title>bare</title>"
    "<body style=\"margin:0;height:100vh;display:grid;place-items:center\"><p>A bare window of the same backend.</p>";

// ---------------------------------------------------------------------------------------------- the bare window

int run_bare() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  framework::gtk::GtkBackendOptions options;
  // Site data on disk, as the program keeps it.
  options.data_dir = fs::path(data ? data : "/tmp") / "bare";
  options.cache_dir = fs::path(cache ? cache : "/tmp") / "bare";
  auto backend = framework::gtk::GtkBackend::create(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().text().c_str());
    return 2;
  }
  framework::Context ctx;
  ctx.product_name = "bare";
  ctx.identifier = "io.vantu.bare";
  ctx.version = "0.1.0";
  ctx.capability_check = [](std::string_view, std::string_view, std::string_view) { return false; };
  ctx.app_assets = [](const framework::SchemeRequest&) -> std::optional<framework::SchemeResponse> {
    return framework::SchemeResponse::text(200, "text/html; charset=utf-8", kBarePage);
  };
  framework::Builder builder;
  builder.setup([](framework::App& app) -> vantu::Status {
    auto w = framework::WindowBuilder(app, "bare", framework::WebviewUrl::app("index.html"))
                 .title("bare")
                 .size(880, 620)
                 .build();
    if (!w) return w.error();
    return {};
  });
  auto app = builder.build(ctx, *backend);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 2;
  }
  return (*app)->run();
}

// ---------------------------------------------------------------------------------------------- processes

// Unique set size in KiB: the pages only this process maps.
long uss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      total += std::atol(line.c_str() + line.find(':') + 1);
      any = true;
    }
  }
  return any ? total : -1;
}

// Anonymous proportional set size in KiB: heap and other memory backed by no file, shared pages counted in part.
long anon_pss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss_Anon:")) return std::atol(line.c_str() + line.find(':') + 1);
  return -1;
}

// ---------------------------------------------------------------------------------------------- the X display

class Display {
 public:
  Display() : dpy_(XOpenDisplay(nullptr)) {
    if (dpy_ == nullptr) {
      std::fprintf(stderr, "no X display (run through scripts/with-xvfb)\n");
      std::exit(2);
    }
    pid_atom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    // Windows come and go while the tool looks at them; a request about one that is gone just fails.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() { XCloseDisplay(dpy_); }

  // A viewable top-level window of the process, if one is mapped; under a window manager it sits in a frame.
  std::optional<Window> window_of(int pid) { return window_of(pid, DefaultRootWindow(dpy_), 3); }

  // More than one colour below the window's top quarter: its page has painted (a menu bar above it does not count).
  bool painted(Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.width < 2 || attrs.height < 8) return false;
    const int top = attrs.height / 4;
    XImage* img = XGetImage(dpy_, w, 0, top, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height - top), AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    const unsigned long first = XGetPixel(img, 0, 0);
    bool varied = false;
    for (int y = 0; y < img->height && !varied; ++y)
      for (int x = 0; x < img->width; ++x)
        if (XGetPixel(img, x, y) != first) {
          varied = true;
          break;
        }
    XDestroyImage(img);
    return varied;
  }

  // Focus on the window, or on nothing at all.
  void focus(std::optional<Window> w) {
    if (w) XSetInputFocus(dpy_, *w, RevertToParent, CurrentTime);
    else XSetInputFocus(dpy_, None, RevertToNone, CurrentTime);
    XSync(dpy_, False);
  }

  void reset_focus() {
    XSetInputFocus(dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
  }

 private:
  std::optional<Window> window_of(int pid, ::Window parent_window, int depth) {
    ::Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, parent_window, &root_ret, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (pid_of(children[i]) == pid) found = children[i];
      else if (depth > 1) found = window_of(pid, children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
  }

  long pid_of(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32)
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  ::Display* dpy_;
  Atom pid_atom_;
};

// ---------------------------------------------------------------------------------------------- one start

struct Options {
  fs::path program;
  fs::path self;
  std::optional<fs::path> reference;
  int runs = 3;
  int idle_seconds = 60;
  int weigh_at_seconds = 10;
  bool both_modes = false;
  bool bare = true;
  bool window_manager = false;
  std::optional<fs::path> also;
};

// One process of a tree when it was weighed.
struct Member {
  std::string name;
  double anon_pss_mib = 0;
  int threads = 0;
  bool composites = false;  // it runs WebKit's compositor threads
};

struct Start {
  double first_frame_ms = -1;
  double cpu_to_frame_ms = -1;  // CPU time the whole tree spent until then
  int processes = 0;
  double uss_mib = 0;
  double anon_pss_mib = 0;
  bool uss_complete = true;
  std::vector<Member> members;
  double idle_focused = -1;  // % of one core
  double idle_rested = -1;
  double idle_unfocused = -1;
};

// The process's name, thread count and whether any of its threads is a compositor thread.
Member describe(int pid) {
  Member m;
  const fs::path dir = "/proc/" + std::to_string(pid);
  std::ifstream comm(dir / "comm");
  std::getline(comm, m.name);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
    ++m.threads;
    std::ifstream in(task.path() / "comm");
    std::string thread;
    std::getline(in, thread);
    // Thread names are cut to 15 characters: "ThreadedCompositor" reads "eadedCompositor" or similar.
    if (thread.find("Compositor") != std::string::npos) m.composites = true;
  }
  return m;
}

// A fresh HOME and XDG folders for one start; removed afterwards.
class FirstUseHome {
 public:
  FirstUseHome() {
    char pattern[] = "/tmp/vantu-first-use-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~FirstUseHome() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::vector<std::string> environment() const {
    const std::map<std::string, fs::path> own = {
        {"HOME", dir_ / "home"},
        {"XDG_CONFIG_HOME", dir_ / "config"},
        {"XDG_DATA_HOME", dir_ / "data"},
        {"XDG_CACHE_HOME", dir_ / "cache"},
        {"XDG_STATE_HOME", dir_ / "state"},
        {"XDG_RUNTIME_DIR", dir_ / "runtime"},
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view kv(*e);
      const std::string key(kv.substr(0, kv.find('=')));
      if (!own.contains(key) && key != "NO_AT_BRIDGE") env.emplace_back(kv);
    }
    for (const auto& [key, value] : own) env.push_back(key + "=" + value.string());
    env.emplace_back("NO_AT_BRIDGE=1");  // no accessibility bus here, for either program
    return env;
  }
  fs::path log() const { return dir_ / "output.log"; }

 private:
  fs::path dir_;
};

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const FirstUseHome& home) {
  std::vector<std::string> env = home.environment();
  for (const auto& e : extra_env) {
    const std::string key = e.substr(0, e.find('='));
    std::erase_if(env, [&](const std::string& kv) { return kv.starts_with(key + "="); });
    env.push_back(e);
  }
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, home.log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attrs, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, &attrs, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  return rc == 0 ? pid : -1;
}

// Ends the started process and whatever it started that is still there.
void stop(int pid) {
  const auto members = tree(pid);
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + 10s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::this_thread::sleep_for(500ms);
  for (const auto& [child, st] : members) {
    if (child == pid) continue;
    auto now = read_stat(child);
    if (now && now->start == st.start) ::kill(child, SIGKILL);
  }
}

// What one column starts: a program, its arguments and what it adds to the environment.
struct Subject {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  int base = -1;  // the column its ratios are taken to; none: no ratio
};

Start start_once(Display& x, const Subject& subject, bool measure_idle, const Options& o) {
  const int idle_seconds = o.idle_seconds;
  Start out;
  FirstUseHome home;
  x.reset_focus();
  const auto t0 = Clock::now();
  const int pid = spawn(subject.argv, subject.env, home);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", subject.argv[0].c_str());
    std::exit(2);
  }
  std::optional<Window> window;
  while (Clock::now() - t0 < 60s) {
    if (!window) window = x.window_of(pid);
    if (window && x.painted(*window)) {
      out.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      out.cpu_to_frame_ms =
          1000.0 * static_cast<double>(cpu_ticks({}, pid)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (out.first_frame_ms < 0) std::fprintf(stderr, "no painted window within 60 s (output: %s)\n", home.log().c_str());

  std::this_thread::sleep_until(t0 + std::chrono::seconds(o.weigh_at_seconds));
  long uss = 0, anon = 0;
  for (const auto& [member, st] : tree(pid)) {
    ++out.processes;
    const long k = uss_kib(member);
    const long a = anon_pss_kib(member);
    if (k < 0 || a < 0) out.uss_complete = false;
    uss += std::max(k, 0L);
    anon += std::max(a, 0L);
    Member m = describe(member);
    m.anon_pss_mib = static_cast<double>(std::max(a, 0L)) / 1024.0;
    out.members.push_back(std::move(m));
  }
  out.uss_mib = static_cast<double>(uss) / 1024.0;
  out.anon_pss_mib = static_cast<double>(anon) / 1024.0;

  if (measure_idle && window && idle_seconds > 0) {
    x.focus(window);
    const auto focused_at = Clock::now();
    std::this_thread::sleep_for(5s);
    out.idle_focused = cpu_percent(pid, std::chrono::seconds(idle_seconds));
    std::this_thread::sleep_until(std::max(Clock::now(), focused_at + 65s));
    out.idle_rested = cpu_percent(pid, std::chrono::seconds(idle_seconds));
    x.focus(std::nullopt);
    std::this_thread::sleep_for(5s);
    out.idle_unfocused = cpu_percent(pid, std::chrono::seconds(idle_seconds));
  }
  stop(pid);
  return out;
}

struct Summary {
  std::vector<double> frames;
  std::vector<double> cpu;   // CPU time until the splash of each start
  std::vector<double> anon;  // anonymous PSS of each start
  Start last;
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
  double median_frame() const { return median(frames); }
  double median_anon() const { return median(anon); }
  double median_cpu() const { return median(cpu); }
};

void print(const std::vector<Subject>& subjects, const std::vector<Summary>& results, const Options& o) {
  for (std::size_t i = 0; i < subjects.size(); ++i) std::printf("  [%zu] %s\n", i, subjects[i].name.c_str());
  std::printf("\n  %-34s", "");
  for (std::size_t i = 0; i < subjects.size(); ++i) std::printf(" %10s", ("[" + std::to_string(i) + "]").c_str());
  std::printf("\n");
  auto row = [&](const std::string& what, double (*value)(const Summary&), const char* unit) {
    std::printf("  %-34s", what.c_str());
    for (const auto& r : results) std::printf(" %10.1f", value(r));
    std::printf(" %s", unit);
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      const int b = subjects[i].base;
      if (b >= 0 && value(results[b]) > 0)
        std::printf("   [%zu]/[%d] %.2fx", i, b, value(results[i]) / value(results[b]));
    }
    std::printf("\n");
  };
  row(
      "splash visible, median", [](const Summary& s) { return s.median_frame(); }, "ms");
  auto each = [&](const char* what, const std::vector<double> Summary::*values, const char* unit) {
    std::printf("  %-34s", what);
    for (const auto& r : results) {
      std::string all;
      for (double f : r.*values) all += (all.empty() ? "" : " ") + std::to_string(static_cast<int>(f));
      std::printf(" [%s]", all.c_str());
    }
    std::printf(" %s\n", unit);
  };
  each("  each start", &Summary::frames, "ms");
  row(
      "CPU until the splash, median", [](const Summary& s) { return s.median_cpu(); }, "ms");
  each("  each start", &Summary::cpu, "ms");
  row(
      "anonymous PSS, median of the starts", [](const Summary& s) { return s.median_anon(); }, "MiB");
  each("  each start", &Summary::anon, "MiB");
  bool complete = true;
  for (const auto& r : results) complete = complete && r.last.uss_complete;
  struct Row {
    std::string what;
    double (*value)(const Summary&);
    const char* unit;
  };
  const Row rows[] = {
      {"processes (at " + std::to_string(o.weigh_at_seconds) + " s, last start)",
       [](const Summary& s) { return static_cast<double>(s.last.processes); }, ""},
      {"USS of those processes", [](const Summary& s) { return s.last.uss_mib; },
       complete ? "MiB" : "MiB (some processes unreadable)"},
      {"idle CPU, window focused", [](const Summary& s) { return s.last.idle_focused; }, "% of a core"},
      {"idle CPU, focused, 65 s untouched", [](const Summary& s) { return s.last.idle_rested; }, "% of a core"},
      {"idle CPU, window unfocused", [](const Summary& s) { return s.last.idle_unfocused; }, "% of a core"},
  };
  for (const Row& r : rows) row(r.what, r.value, r.unit);
  std::printf("\n  processes of the last start (anonymous PSS, threads, composites):\n");
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::printf("  [%zu]", i);
    for (const Member& m : results[i].last.members)
      std::printf("  %s %.1f MiB %d%s", m.name.c_str(), m.anon_pss_mib, m.threads, m.composites ? " composites" : "");
    std::printf("\n");
  }
}

// openbox on the display, for as long as the tool runs; none if it cannot start.
int start_window_manager() {
  std::vector<char*> argv = {const_cast<char*>("openbox"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "openbox did not start\n");
    return -1;
  }
  std::this_thread::sleep_for(1s);  // it takes the display before the first start
  return pid;
}

int run_driver(const Options& o) {
  Display x;
  // The software rasteriser, as the figures are stated, unless the caller chose otherwise.
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  const int wm = o.window_manager ? start_window_manager() : -1;
  std::vector<Subject> subjects;
  if (o.bare) subjects.push_back({"bare window of the same backend", {o.self.string(), "--bare"}, {}, -1});
  // The prototype ends itself after its --timeout.
  const std::vector<std::string> reference_argv =
      o.reference
          ? std::vector<std::string>{o.reference->string(), "--timeout", std::to_string(o.idle_seconds * 3 + 120)}
          : std::vector<std::string>{};
  const std::string not_composited = "WEBKIT_DISABLE_COMPOSITING_MODE=1";
  if (o.both_modes) {
    int ref_composited = -1, ref_not = -1;
    if (o.reference) {
      ref_composited = static_cast<int>(subjects.size());
      subjects.push_back({"reference, composited", reference_argv, {}, -1});
      ref_not = static_cast<int>(subjects.size());
      subjects.push_back({"reference, not composited", reference_argv, {not_composited}, -1});
    }
    subjects.push_back({"program, composited (VANTU_COMPOSITE_ALL=1)",
                        {o.program.string()},
                        {"VANTU_COMPOSITE_ALL=1"},
                        ref_composited});
    subjects.push_back({"program as built (set-up window not composited)", {o.program.string()}, {}, ref_not});
    if (o.also) subjects.push_back({"also, as built: " + o.also->string(), {o.also->string()}, {}, ref_not});
  } else {
    int base = o.bare ? 0 : -1;
    if (o.reference) {
      base = static_cast<int>(subjects.size());
      subjects.push_back({"reference", reference_argv, {}, -1});
    }
    subjects.push_back({"program", {o.program.string()}, {}, base});
    if (o.also) subjects.push_back({"also: " + o.also->string(), {o.also->string()}, {}, base});
  }
  std::vector<Summary> results(subjects.size());
  // Alternate them, so that a change in the machine's load weighs on all alike.
  for (int i = 0; i < o.runs; ++i) {
    const bool last = i + 1 == o.runs;
    std::fprintf(stderr, "round %d of %d\n", i + 1, o.runs);
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      results[k].last = start_once(x, subjects[k], last, o);
      results[k].frames.push_back(results[k].last.first_frame_ms);
      results[k].anon.push_back(results[k].last.anon_pss_mib);
      results[k].cpu.push_back(results[k].last.cpu_to_frame_ms);
    }
  }
  if (wm > 0) {
    ::kill(wm, SIGTERM);
    ::waitpid(wm, nullptr, 0);
  }
  std::printf("program: %s\n", o.program.c_str());
  if (o.reference) std::printf("reference: %s\n", o.reference->c_str());
  print(subjects, results, o);
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  vantu::bench::Options o;
  o.self = fs::read_symlink("/proc/self/exe");
  o.program = o.self.parent_path() / ".." / ".." / "src" / "vantu";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bare") return vantu::bench::run_bare();
    if (a == "--program" && i + 1 < argc) {
      o.program = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--reference" && i + 1 < argc) {
      o.reference = fs::weakly_canonical(argv[++i]);
    } else if (a == "--weigh-at" && i + 1 < argc) {
      o.weigh_at_seconds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--idle" && i + 1 < argc) {
      o.idle_seconds = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--both-modes") {
      o.both_modes = true;
    } else if (a == "--no-bare") {
      o.bare = false;
    } else if (a == "--also" && i + 1 < argc) {
      o.also = fs::weakly_canonical(argv[++i]);
    } else if (a == "--wm") {
      o.window_manager = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--program PATH] [--reference PATH] [--runs N] [--idle SECONDS] [--weigh-at SECONDS]"
                   " [--both-modes] [--no-bare] [--wm] [--also PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  o.program = fs::weakly_canonical(o.program);
  return vantu::bench::run_driver(o);
}
