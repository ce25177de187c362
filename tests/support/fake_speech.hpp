#pragma once
// A scripted speech service for tests: the test sets the authorisation and the recognisers, answers permission
// requests (on a thread of their own, as the system does) and delivers results and errors of a task when it
// chooses, late ones included.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech.hpp"

namespace vantu::testing {

class FakeSpeechRequest final : public platform::SpeechRequest {
 public:
  explicit FakeSpeechRequest(platform::SpeechRequestOptions o) : options(o) {}
  void append(const platform::AudioBuffer&) override { ++appended; }
  void end_audio() override { ended = true; }

  const platform::SpeechRequestOptions options;
  std::atomic<int> appended{0};
  std::atomic<bool> ended{false};
};

class FakeSpeechTask final : public platform::SpeechTask {
 public:
  explicit FakeSpeechTask(platform::SpeechResultHandler h) : handler_(std::move(h)) {}
  ~FakeSpeechTask() override {
    for (auto& t : threads_) t.join();
  }
  void cancel() override { cancelled = true; }

  // Hands a result and/or an error to the handler on the calling thread; nothing once cancelled unless `even_if_
  // cancelled` plays a recogniser whose answer was already under way.
  void deliver(std::optional<platform::SpeechResult> result, std::optional<platform::SpeechError> error = std::nullopt,
               bool even_if_cancelled = false) {
    if (cancelled && !even_if_cancelled) return;
    handler_(result, error);
  }
  void deliver_text(const std::string& text, bool is_final, bool even_if_cancelled = false) {
    deliver(platform::SpeechResult{text, is_final}, std::nullopt, even_if_cancelled);
  }
  void deliver_error(std::int64_t code) { deliver(std::nullopt, platform::SpeechError{code, "error"}); }
  // The same on a thread of its own; `delivered` counts the finished ones.
  void deliver_text_on_thread(const std::string& text, bool is_final) {
    threads_.emplace_back([this, text, is_final] {
      deliver_text(text, is_final);
      ++delivered;
    });
  }

  std::atomic<bool> cancelled{false};
  std::atomic<int> delivered{0};

 private:
  platform::SpeechResultHandler handler_;
  std::vector<std::thread> threads_;
};

class FakeRecognizer final : public platform::SpeechRecognizer {
 public:
  bool available() const override { return is_available; }
  bool supports_on_device() const override { return on_device; }
  std::shared_ptr<platform::SpeechRequest> new_request(const platform::SpeechRequestOptions& o) override {
    auto r = std::make_shared<FakeSpeechRequest>(o);
    std::lock_guard lock(mu_);
    requests_.push_back(r);
    return r;
  }
  std::shared_ptr<platform::SpeechTask> start_task(std::shared_ptr<platform::SpeechRequest>,
                                                   platform::SpeechResultHandler handler) override {
    auto t = std::make_shared<FakeSpeechTask>(std::move(handler));
    std::lock_guard lock(mu_);
    tasks_.push_back(t);
    return t;
  }

  std::vector<std::shared_ptr<FakeSpeechRequest>> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::shared_ptr<FakeSpeechTask>> tasks() const {
    std::lock_guard lock(mu_);
    return tasks_;
  }
  std::shared_ptr<FakeSpeechTask> last_task() const {
    std::lock_guard lock(mu_);
    return tasks_.empty() ? nullptr : tasks_.back();
  }

  bool is_available = true;
  bool on_device = false;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<FakeSpeechRequest>> requests_;
  std::vector<std::shared_ptr<FakeSpeechTask>> tasks_;
};

class FakeSpeechService final : public platform::SpeechService {
 public:
  ~FakeSpeechService() override {
    for (auto& t : threads_) t.join();
  }

  platform::SpeechAuthorization authorization() override { return status.load(); }
  void request_authorization(std::function<void(platform::SpeechAuthorization)> done) override {
    std::lock_guard lock(mu_);
    ++asked;
    pending_ = std::move(done);
  }
  std::optional<std::string> preferred_locale() override { return locale; }
  std::shared_ptr<platform::SpeechRecognizer> recognizer(std::string_view l) override {
    std::lock_guard lock(mu_);
    asked_locales.emplace_back(l);
    auto it = by_locale.find(std::string(l));
    return it == by_locale.end() ? nullptr : it->second;
  }
  std::shared_ptr<platform::SpeechRecognizer> default_recognizer() override { return fallback; }

  // The user's answer to the pending request: the status changes and the handler runs on another thread. Join
  // with settle().
  void answer(platform::SpeechAuthorization answer) {
    std::function<void(platform::SpeechAuthorization)> done;
    {
      std::lock_guard lock(mu_);
      done = std::move(pending_);
    }
    status = answer;
    if (done) threads_.emplace_back([done, answer] { done(answer); });
  }

  std::atomic<platform::SpeechAuthorization> status{platform::SpeechAuthorization::Authorized};
  std::optional<std::string> locale = "en-US";
  std::map<std::string, std::shared_ptr<platform::SpeechRecognizer>> by_locale;
  std::shared_ptr<platform::SpeechRecognizer> fallback;
  std::atomic<int> asked{0};
  std::vector<std::string> asked_locales;

 private:
  std::mutex mu_;
  std::function<void(platform::SpeechAuthorization)> pending_;
  std::vector<std::thread> threads_;
};

}  // namespace vantu::testing
