#pragma once
// Fakes of the screen capture and of the reading of other applications, scripted by tests.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/color_sampler.hpp"
#include "platform/screen_capture.hpp"
#include "platform/text_recognizer.hpp"

namespace vantu::testing {

class FakeScreenCapture final : public platform::ScreenCapture {
 public:
  // What a capture does: writes `bytes` to the path, ends without a file (the user cancelled), or fails.
  enum class Outcome { Write, Cancel, Fail };
  struct Taken {
    std::filesystem::path path;
    bool whole_screen;
  };

  bool preflight() override {
    std::lock_guard lock(mu_);
    return allowed_;
  }
  void request() override {
    std::lock_guard lock(mu_);
    ++requests_;
  }
  Result<bool> capture(const std::filesystem::path& path, bool whole_screen) override {
    std::lock_guard lock(mu_);
    taken_.push_back({path, whole_screen});
    switch (outcome_) {
      case Outcome::Write: std::ofstream(path, std::ios::binary) << bytes_; return true;
      case Outcome::Cancel: return false;
      case Outcome::Fail: return Error("screencapture 실패 (exit status: 3)");
    }
    return false;
  }

  void allow(bool on) {
    std::lock_guard lock(mu_);
    allowed_ = on;
  }
  void answer(Outcome outcome, std::string bytes = "png") {
    std::lock_guard lock(mu_);
    outcome_ = outcome;
    bytes_ = std::move(bytes);
  }
  std::vector<Taken> taken() const {
    std::lock_guard lock(mu_);
    return taken_;
  }
  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  bool allowed_ = true;
  Outcome outcome_ = Outcome::Write;
  std::string bytes_ = "png";
  std::vector<Taken> taken_;
  int requests_ = 0;
};

// The focused element's answer (none: it cannot be read) and the primary selection, chosen by the platform's rule;
// paste chords are counted.
class FakeAccessibility final : public platform::Accessibility {
 public:
  bool trusted() override {
    std::lock_guard lock(mu_);
    return trusted_;
  }
  std::optional<std::string> selected_text() override {
    std::optional<std::string> focused;
    {
      std::lock_guard lock(mu_);
      focused = focused_;
    }
    return platform::choose_selection(focused, [this]() -> std::optional<std::string> {
      std::lock_guard lock(mu_);
      ++primary_reads_;
      return primary_;
    });
  }

  void set(bool trusted, std::optional<std::string> focused, std::optional<std::string> primary) {
    std::lock_guard lock(mu_);
    trusted_ = trusted;
    focused_ = std::move(focused);
    primary_ = std::move(primary);
  }
  bool post_paste() override {
    std::lock_guard lock(mu_);
    ++pastes_;
    return true;
  }
  bool keys_reach_every_program() override {
    std::lock_guard lock(mu_);
    return reach_every_program_;
  }
  void set_keys_reach_every_program(bool all) {
    std::lock_guard lock(mu_);
    reach_every_program_ = all;
  }
  int primary_reads() const {
    std::lock_guard lock(mu_);
    return primary_reads_;
  }
  int pastes() const {
    std::lock_guard lock(mu_);
    return pastes_;
  }

 private:
  mutable std::mutex mu_;
  bool trusted_ = true;
  bool reach_every_program_ = true;
  std::optional<std::string> focused_;
  std::optional<std::string> primary_;
  int primary_reads_ = 0;
  int pastes_ = 0;
};

// Answers every picture with the boxes or the error it was given, and records which pictures it saw (and whether
// they were still there).
class FakeTextRecognizer final : public platform::TextRecognizer {
 public:
  Result<std::vector<platform::TextBox>> recognise(const std::filesystem::path& png) override {
    std::lock_guard lock(mu_);
    seen_.push_back(png);
    return answer_;
  }
  void answer(Result<std::vector<platform::TextBox>> answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
  }
  std::vector<std::filesystem::path> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  Result<std::vector<platform::TextBox>> answer_ = std::vector<platform::TextBox>{};
  std::vector<std::filesystem::path> seen_;
};

// Answers the next pick with the colour (or none: dismissed) it was given.
class FakeColorSampler final : public platform::ColorSampler {
 public:
  std::optional<platform::SampledColor> sample() override {
    std::lock_guard lock(mu_);
    ++samples_;
    return next_;
  }
  void answer(std::optional<platform::SampledColor> next) {
    std::lock_guard lock(mu_);
    next_ = next;
  }
  int samples() const {
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<platform::SampledColor> next_;
  int samples_ = 0;
};

}  // namespace vantu::testing
