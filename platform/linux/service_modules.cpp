/*
 * Provides text recognition, calendar access and audio input through shared libraries that are
 * opened only when first needed. Each factory returns a thin wrapper around a Loaded<T>, whose
 * get() opens the library, looks up its entry function and lets that create the real object. The
 * wrapper then forwards its calls to this object, or gives a fallback answer when loading failed,
 * so callers need not know whether the library is present. The outcome of the first load is kept
 * for the life of the wrapper.
 */
#include "platform/linux/service_modules.hpp"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/log.hpp"

namespace vantu::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::platform::modules";

// One module's object, made on the first get(); null for good when the module could not be opened.
template <class T>
class Loaded {
 public:
  // `file` and `entry` are kept as pointers and not copied, so they must outlive this object, as
  // string literals do.
  Loaded(fs::path dir, const char* file, const char* entry) : dir_(std::move(dir)), file_(file), entry_(entry) {}

  T* get() {
    // Concurrent first callers wait here until the one load has finished. A null result is
    // remembered too, so a failed module is not tried again on each call.
    std::call_once(once_, [this] {
      object_ = open();
      // Published last, and atomically, because if_loaded() reads it without passing through the
      // once_flag.
      ready_.store(object_.get());
    });
    return ready_.load();
  }
  // The object when it has been made; never opens the module.
  T* if_loaded() const { return ready_.load(); }

 private:
  std::shared_ptr<T> open() const {
    const auto began = std::chrono::steady_clock::now();
    const fs::path path = dir_ / file_;
    // With an empty folder the path would be a bare file name, which dlopen looks for in the
    // system's library directories; that must not happen, so the load stops here.
    if (dir_.empty()) {
      log::warn(kTarget, "service module not loaded: the program's folder is unknown", {{"module", file_}});
      return nullptr;
    }
    // Never closed: its objects and the libraries it brought live as long as the program.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves undefined functions during the open, so a missing dependency or symbol
    // shows up here and not in the middle of a later call.
    if (handle == nullptr) {
      const char* why = ::dlerror();
      log::warn(kTarget, "service module not loaded", {{"module", path.string()}, {"reason", why ? why : "unknown"}});
      return nullptr;
    }
    using Make = void (*)(std::shared_ptr<T>*);
    // dlsym knows nothing of types: the entry must really have the signature of Make for this T,
    // with the same C++ library types on both sides.
    auto make = reinterpret_cast<Make>(::dlsym(handle, entry_));
    if (make == nullptr) {
      log::warn(kTarget, "service module has no entry", {{"module", path.string()}, {"entry", entry_}});
      return nullptr;
    }
    // The entry fills this in. If it leaves the pointer empty, get() returns null and the wrapper
    // uses its fallback.
    std::shared_ptr<T> object;
    make(&object);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    log::debug(kTarget, "service module loaded", {{"module", file_}, {"ms", ms.count()}});
    return object;
  }

  fs::path dir_;
  const char* file_;
  const char* entry_;
  std::once_flag once_;
  // Owns the object; set once inside get() and not replaced, so the raw pointer in ready_ holds
  // for as long as this Loaded does.
  std::shared_ptr<T> object_;
  std::atomic<T*> ready_{nullptr};
};

class TextRecognitionModule final : public TextRecognizer {
 public:
  explicit TextRecognitionModule(fs::path dir)
      : module_(std::move(dir), kTextRecognitionModule, "vantu_text_recognizer_new") {}

  Result<std::vector<TextBox>> recognise(const fs::path& png) override {
    if (auto* engine = module_.get()) return engine->recognise(png);
    return NoTextRecognizer().recognise(png);
  }

 private:
  Loaded<TextRecognizer> module_;
};

class CalendarModule final : public CalendarStore {
 public:
  explicit CalendarModule(fs::path dir) : module_(std::move(dir), kCalendarModule, "vantu_calendar_store_new") {}

  int authorization_status() override {
    if (auto* store = module_.get()) return store->authorization_status();
    return UnavailableCalendarStore().authorization_status();
  }
  void request_full_access(std::function<void(bool)> done) override {
    // `done` is moved in just one of the two branches, so it is handed on once, to the module or
    // to the fallback.
    if (auto* store = module_.get()) {
      store->request_full_access(std::move(done));
    } else {
      UnavailableCalendarStore().request_full_access(std::move(done));
    }
  }
  Result<std::vector<CalendarEvent>> events(std::int64_t from, std::int64_t to) override {
    if (auto* store = module_.get()) return store->events(from, to);
    return UnavailableCalendarStore().events(from, to);
  }

 private:
  Loaded<CalendarStore> module_;
};

// Without its module: no audio server, as on a computer without one.
class AudioModule final : public AudioInput {
 public:
  explicit AudioModule(fs::path dir) : module_(std::move(dir), kAudioModule, "vantu_audio_input_new") {}

  MicPermission permission() override {
    if (auto* input = module_.get()) return input->permission();
    return MicPermission::NotAvailable;
  }
  void request_permission(std::function<void(bool)> done) override {
    if (auto* input = module_.get()) input->request_permission(std::move(done));
  }
  AudioFormat input_format() override {
    if (auto* input = module_.get()) return input->input_format();
    // A value-initialised format stands for having no input.
    return {};
  }
  bool has_input_device() override {
    if (auto* input = module_.get()) return input->has_input_device();
    return false;
  }
  std::optional<AudioStartError> start(const AudioFormat& format, std::uint32_t frames, AudioTap tap) override {
    if (auto* input = module_.get()) return input->start(format, frames, std::move(tap));
    return AudioStartError{-1, "no audio module"};
  }
  // Nothing to stop before anything was started.
  void stop() override {
    if (auto* input = module_.if_loaded()) input->stop();
  }

 private:
  Loaded<AudioInput> module_;
};

}  // namespace

// Goes two levels up from the running executable: /opt/app/bin/tool gives /opt/app/lib. Only the
// directories are used, so the name of the executable does not matter. If the link cannot be read
// the path is empty, which Loaded::open() turns into a warning and no module.
fs::path program_module_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().parent_path() / "lib";
}

// Creating the wrapper opens nothing, so a wrong folder shows only at the first call that needs
// the module.
std::shared_ptr<TextRecognizer> text_recognizer_module(fs::path dir) {
  return std::make_shared<TextRecognitionModule>(std::move(dir));
}

std::shared_ptr<CalendarStore> calendar_module(fs::path dir) {
  return std::make_shared<CalendarModule>(std::move(dir));
}

std::shared_ptr<AudioInput> audio_input_module(fs::path dir) { return std::make_shared<AudioModule>(std::move(dir)); }

}  // namespace vantu::platform
