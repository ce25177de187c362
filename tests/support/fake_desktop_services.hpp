#pragma once
// Desktop services in memory for tests: a clipboard that can be told to refuse, a frontmost window the test sets,
// and a time zone whose clock changes the test places.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.hpp"
#include "platform/frontmost_window.hpp"
#include "platform/pasteboard.hpp"

namespace vantu::testing {

class FakePasteboard final : public platform::Pasteboard {
 public:
  Result<std::optional<std::string>> read_text() override {
    std::lock_guard lock(mu_);
    ++reads_;
    if (refuse_) return Error("the clipboard refused");
    return text_;
  }
  Status write_text(std::string_view text) override {
    std::function<void()> written;
    {
      std::unique_lock lock(mu_);
      if (refuse_) return Error("the clipboard refused");
      text_ = std::string(text);
      image_.reset();
      types_ = {"UTF8_STRING", "text/plain;charset=utf-8"};
      ++count_;
      written = on_write_;
      tell(lock);
    }
    if (written) written();
    return {};
  }
  // Runs after each text written (on the writer's thread).
  void on_write(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    on_write_ = std::move(fn);
  }
  Status write_png(const std::vector<std::uint8_t>& png) override {
    std::unique_lock lock(mu_);
    if (refuse_) return Error("the clipboard refused");
    text_.reset();
    image_ = Image{png, 0, 0};
    types_ = {"image/png"};
    ++count_;
    tell(lock);
    return {};
  }
  std::int64_t change_count() override {
    std::lock_guard lock(mu_);
    return count_;
  }
  // Only once tell_changes() was called, as a desktop that sends its changes.
  bool notify_changes(std::function<void()> changed) override {
    std::lock_guard lock(mu_);
    if (!tells_) return false;
    changed_ = std::move(changed);
    return true;
  }
  // From now on this board (and a named one made later) tells of its changes to whoever asks.
  void tell_changes() {
    std::lock_guard lock(mu_);
    tells_ = true;
  }
  void request_types(std::function<void(std::vector<std::string>)> done) override {
    std::vector<std::string> types;
    {
      std::lock_guard lock(mu_);
      types = types_;
    }
    done(std::move(types));
  }
  void request_text(std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> text;
    {
      std::lock_guard lock(mu_);
      text = text_;
    }
    done(std::move(text));
  }
  void request_image(std::function<void(std::optional<Image>)> done) override {
    std::optional<Image> image;
    {
      std::lock_guard lock(mu_);
      image = image_;
    }
    done(std::move(image));
  }
  std::shared_ptr<platform::Pasteboard> named(std::string_view name) override { return board(name); }

  // Another application copies: the content and the types it offers; the count rises.
  void copy(std::optional<std::string> text, std::optional<Image> image, std::vector<std::string> types) {
    std::unique_lock lock(mu_);
    text_ = std::move(text);
    image_ = std::move(image);
    types_ = std::move(types);
    ++count_;
    tell(lock);
  }
  void set_text(std::optional<std::string> text) {
    std::unique_lock lock(mu_);
    text_ = std::move(text);
    ++count_;
    tell(lock);
  }
  std::optional<Image> image() const {
    std::lock_guard lock(mu_);
    return image_;
  }
  // The named board (made on first use).
  std::shared_ptr<FakePasteboard> board(std::string_view name) {
    std::lock_guard lock(mu_);
    auto& b = boards_[std::string(name)];
    if (!b) {
      b = std::make_shared<FakePasteboard>();
      b->tells_ = tells_;
    }
    return b;
  }
  std::optional<std::string> text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  // While set, every read and write fails.
  void refuse(bool on) {
    std::lock_guard lock(mu_);
    refuse_ = on;
  }
  int reads() const {
    std::lock_guard lock(mu_);
    return reads_;
  }

 private:
  // After a change: whoever asked is told, outside the lock (which stays released).
  void tell(std::unique_lock<std::mutex>& lock) {
    auto changed = changed_;
    lock.unlock();
    if (changed) changed();
  }

  mutable std::mutex mu_;
  std::optional<std::string> text_;
  std::optional<Image> image_;
  std::vector<std::string> types_;
  std::int64_t count_ = 0;
  std::map<std::string, std::shared_ptr<FakePasteboard>> boards_;
  bool refuse_ = false;
  int reads_ = 0;
  std::function<void()> on_write_;
  bool tells_ = false;
  std::function<void()> changed_;
};

class FakeFrontmostWindow final : public platform::FrontmostWindow {
 public:
  bool trusted() override {
    std::lock_guard lock(mu_);
    return trusted_;
  }
  std::optional<platform::FrontWindow> read() override {
    std::lock_guard lock(mu_);
    if (!window_) return std::nullopt;
    if (trusted_) return window_;
    return platform::FrontWindow{window_->app_name, std::nullopt, std::nullopt};
  }

  void set(std::optional<platform::FrontWindow> window, bool trusted = true) {
    std::lock_guard lock(mu_);
    window_ = std::move(window);
    trusted_ = trusted;
  }

 private:
  std::mutex mu_;
  std::optional<platform::FrontWindow> window_;
  bool trusted_ = true;
};

// A zone at a fixed offset, except that once a clock change moves it: at `change` (a local time) the clock jumps
// by `jump` (forward: the local times in between never happen; back: they happen twice).
class ShiftingZone final : public TimeZone {
 public:
  ShiftingZone(std::chrono::seconds offset, LocalSeconds change, std::chrono::seconds jump)
      : before_(offset), after_(offset + jump), change_at_(SysSeconds((change - offset).time_since_epoch())) {}

  LocalSeconds to_local(SysSeconds instant) const override {
    return LocalSeconds((instant + (instant < change_at_ ? before_ : after_)).time_since_epoch());
  }
  std::vector<SysSeconds> to_instants(LocalSeconds local) const override {
    std::vector<SysSeconds> out;
    for (auto offset : {before_, after_}) {
      const SysSeconds candidate((local - offset).time_since_epoch());
      if (to_local(candidate) == local && (out.empty() || out.back() != candidate)) out.push_back(candidate);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::chrono::seconds before_, after_;
  SysSeconds change_at_;
};

}  // namespace vantu::testing
