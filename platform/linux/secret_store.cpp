#include "platform/linux/secret_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantu::platform {

namespace {

const SecretSchema* schema() {
  // Matched by the two attributes alone, whatever schema name an item was stored under.
  static const SecretSchema kSchema = {
      "io.vantu.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

Error from_gerror(GError* error) {
  Error out(error != nullptr && error->message != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return out;
}

// Runs `work` on a thread of its own and waits at most `timeout` for it. On time-out the work is cancelled and left
// to end by itself; its answer is dropped.
template <class T>
Result<T> bounded(std::chrono::milliseconds timeout, std::function<Result<T>(GCancellable*)> work) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done;
    std::optional<Result<T>> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)] {
    Result<T> result = work(shared->cancellable);
    std::lock_guard lock(shared->mu);
    shared->result.emplace(std::move(result));
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->done.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
    g_cancellable_cancel(shared->cancellable);
    return Error("키체인이 응답하지 않아요 (" + std::to_string(timeout.count()) + " ms)");
  }
  return std::move(*shared->result);
}

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view service, std::string_view account) {
  using Found = std::optional<std::string>;
  return bounded<Found>(timeout_, [service = std::string(service), account = std::string(account)](
                                      GCancellable* cancellable) -> Result<Found> {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), cancellable, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    if (error != nullptr) return from_gerror(error).context("키체인을 읽지 못했어요");
    if (secret == nullptr) return Found();
    Found found(secret);
    secret_password_free(secret);
    return found;
  });
}

Status SecretServiceStore::set(std::string_view service, std::string_view account, std::string_view secret) {
  auto done = bounded<bool>(timeout_, [service = std::string(service), account = std::string(account),
                                       secret = std::string(secret)](GCancellable* cancellable) -> Result<bool> {
    GError* error = nullptr;
    const std::string label = "vantu " + account;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable,
                               &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) return from_gerror(error);
    return true;
  });
  if (!done) return done.error();
  return {};
}

Status SecretServiceStore::remove(std::string_view service, std::string_view account) {
  auto done = bounded<bool>(timeout_, [service = std::string(service), account = std::string(account)](
                                          GCancellable* cancellable) -> Result<bool> {
    GError* error = nullptr;
    // False without an error when nothing matched: no error either.
    secret_password_clear_sync(schema(), cancellable, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error != nullptr) return from_gerror(error);
    return true;
  });
  if (!done) return done.error();
  return {};
}

}  // namespace vantu::platform
