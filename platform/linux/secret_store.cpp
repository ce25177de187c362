/*
 * Reads, writes and removes keyring items through libsecret while the calling thread waits with a
 * time limit. get(), set() and remove() go through run(), which creates a shared Call, starts a
 * detached thread on run_call() and sleeps on the Call's condition variable. That thread opens a
 * VantuSecretService proxy, and on_opened() starts the operation whose callback stores the answer
 * with Call::finish(). The proxy reports its prompts to the same Call, so the waiter can suspend
 * the deadline of a write. A caller that gives up first cancels the call and leaves the thread to
 * finish with its own share of the Call.
 */
#include "platform/linux/secret_store.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.hpp"

namespace vantu::platform {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::platform::keychain";

const SecretSchema* schema() {
  // Matched by the two attributes alone, whatever schema name an item was stored under.
  static const SecretSchema kSchema = {
      "io.vantu.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

// Takes ownership: the GError is freed here and must not be used afterwards. A null error, or one
// without a message, becomes "unknown error".
Error from_gerror(GError* error) {
  Error out(error != nullptr && error->message != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return out;
}

enum class Kind { Lookup, Store, Clear };

// One keychain call: asked on the caller's thread, run with libsecret's asynchronous calls on a thread and main
// context of its own, which tells the caller when the keyring opens a prompt and when the call is done.
struct Call {
  Kind kind;
  std::string service;
  std::string account;
  std::string secret;
  // Both references are held until the last owner of the Call is gone, so cancel() can still wake
  // the context after the call's thread has ended.
  GMainContext* context = g_main_context_new();
  GCancellable* cancellable = g_cancellable_new();

  // Asked by the caller, acted on by the call's own thread (the library's prompt handling belongs to it).
  std::atomic<bool> cancel_wanted{false};

  // Guards prompting, prompts_closed, dismissed and result; a change to one of them is followed by
  // a notify on `changed` under the same lock.
  std::mutex mu;
  std::condition_variable changed;
  bool prompting = false;
  // A count and not a flag, so that a waiter comparing it with the last number it saw notices a
  // prompt that opened and closed between two wake-ups.
  int prompts_closed = 0;
  // Stays true once set: with a first prompt dismissed and a second one answered, a failure is
  // still reported as a dismissal.
  bool dismissed = false;
  std::optional<Result<std::optional<std::string>>> result;

  Call(Kind k, std::string_view s, std::string_view a, std::string_view secret_text = {})
      : kind(k), service(s), account(a), secret(secret_text) {}
  ~Call() {
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // A stored result is what ends the wait in run(), so the last callback of a call must come here
  // on failure as well as on success.
  void finish(Result<std::optional<std::string>> r) {
    std::lock_guard lock(mu);
    result.emplace(std::move(r));
    changed.notify_all();
  }
  void prompt_opened() {
    log::info(kTarget, "keychain prompt shown; waiting for the person");
    std::lock_guard lock(mu);
    prompting = true;
    changed.notify_all();
  }
  void prompt_closed(bool was_dismissed) {
    log::info(kTarget, "keychain prompt closed", {{"dismissed", was_dismissed}});
    std::lock_guard lock(mu);
    prompting = false;
    ++prompts_closed;
    dismissed = dismissed || was_dismissed;
    changed.notify_all();
  }
  // The flag is set before the wake-up, so the loop in run_call() finds it when its blocking
  // iteration returns. If the loop is not blocking at that moment, GLib lets the next iteration
  // return without blocking, and the request is not lost.
  void cancel() {
    cancel_wanted.store(true);
    g_main_context_wakeup(context);
  }
};

// ---- a Secret Service proxy that reports its prompts -------------------------------------------------------------
// The library's own prompt step never completes when the person dismisses a prompt (it returns no value and no
// error); ours ends with an error, and tells the call that a prompt is open meanwhile.

struct VantuSecretService {
  // Must stay the first member: the casts between SecretService* and this type rely on both
  // starting at the same address.
  SecretService parent;
  Call* call;  // the one call this proxy serves; set once it is open
};
struct VantuSecretServiceClass {
  SecretServiceClass parent_class;
};

GType vantu_secret_service_get_type();

GQuark dismissed_quark() { return g_quark_from_static_string("vantu-keychain-prompt-dismissed"); }

// A value or an error is passed on to the task as it is; neither of them means a dismissal, which
// becomes an error here. The Call is told before the task returns, so `dismissed` is already set
// when the operation fails because of it.
void on_prompt_done(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  auto* self = reinterpret_cast<VantuSecretService*>(g_task_get_source_object(task));
  GError* error = nullptr;
  GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
  const bool dismissed = value == nullptr && error == nullptr;
  if (self->call != nullptr) self->call->prompt_closed(dismissed);
  if (value != nullptr) g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  else if (error != nullptr) g_task_return_error(task, error);
  else
    g_task_return_new_error(task, dismissed_quark(), 1, "%s", std::string(CredentialStore::kPromptDismissed).c_str());
  // Drops the reference that prompt_async() handed over as callback data.
  g_object_unref(task);
}

void prompt_async(SecretService* service, SecretPrompt* prompt, const GVariantType* return_type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto* self = reinterpret_cast<VantuSecretService*>(service);
  GTask* task = g_task_new(service, cancellable, callback, data);
  // Reported before the prompt is performed, so that the Call never hears of the closing ahead of
  // the opening.
  if (self->call != nullptr) self->call->prompt_opened();
  secret_prompt_perform(prompt, nullptr, return_type, cancellable, on_prompt_done, task);
}

// Hands over the value given to the task, together with its ownership, or returns null with
// `error` set.
GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void vantu_secret_service_class_init(gpointer klass, gpointer) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_async = prompt_async;
  service_class->prompt_finish = prompt_finish;
}

void vantu_secret_service_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<VantuSecretService*>(instance)->call = nullptr;
}

GType vantu_secret_service_get_type() {
  // The static registers the type once, even when several call threads arrive together; GObject
  // does not accept a second type of the same name.
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "VantuSecretService", sizeof(VantuSecretServiceClass), vantu_secret_service_class_init,
      sizeof(VantuSecretService), vantu_secret_service_init, GTypeFlags{});
  return type;
}

// ---- the call's steps, on its own thread ----------------------------------------------------------------------------

struct Running {
  // Keeps the Call alive on the worker's side after run() has returned. The callbacks receive a
  // raw pointer to this struct on the stack of run_call(), which therefore may not return while an
  // operation is pending.
  std::shared_ptr<Call> call;
  SecretService* service = nullptr;
  bool done = false;
};

// Returns a new table that the caller has to unref.
GHashTable* attributes_of(const Call& call) {
  return secret_attributes_build(schema(), "service", call.service.c_str(), "account", call.account.c_str(), nullptr);
}

void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  auto* running = static_cast<Running*>(data);
  GError* error = nullptr;
  SecretValue* value = secret_service_lookup_finish(running->service, result, &error);
  if (error != nullptr) {
    running->call->finish(from_gerror(error).context("키 모음을 읽지 못했어요"));
  } else if (value == nullptr) {
    // A missing item is a success with an empty optional, distinct from an item whose secret is
    // the empty string.
    running->call->finish(std::optional<std::string>());
  } else {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Built from pointer and length, so a secret containing zero bytes comes back whole.
    running->call->finish(std::optional<std::string>(std::string(bytes, length)));
    secret_value_unref(value);
  }
  running->done = true;
}

// Ends both kinds of write. Success is an empty optional because run() has one result type for all
// kinds; set() and remove() look only at the error.
void on_written(GObject*, GAsyncResult* result, gpointer data) {
  auto* running = static_cast<Running*>(data);
  GError* error = nullptr;
  if (running->call->kind == Kind::Store) (void)secret_service_store_finish(running->service, result, &error);
  else
    // False without an error when nothing matched: no error either.
    (void)secret_service_clear_finish(running->service, result, &error);
  if (error != nullptr) running->call->finish(from_gerror(error));
  else running->call->finish(std::optional<std::string>());
  running->done = true;
}

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* running = static_cast<Running*>(data);
  GError* error = nullptr;
  running->service = secret_service_open_finish(result, &error);
  if (error != nullptr) {
    running->call->finish(from_gerror(error));
    running->done = true;
    return;
  }
  Call& call = *running->call;
  // Has to precede the operation below, or its first prompt would go unreported and the write
  // would run into its deadline.
  reinterpret_cast<VantuSecretService*>(running->service)->call = &call;
  GHashTable* attributes = attributes_of(call);
  switch (call.kind) {
    case Kind::Lookup:
      secret_service_lookup(running->service, schema(), attributes, call.cancellable, on_looked_up, running);
      break;
    case Kind::Store: {
      const std::string label = "vantu " + call.account;
      // libsecret copies the bytes, and the explicit size keeps zero bytes inside the secret.
      SecretValue* value = secret_value_new(call.secret.data(), static_cast<gssize>(call.secret.size()), "text/plain");
      secret_service_store(running->service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                           call.cancellable, on_written, running);
      secret_value_unref(value);
      break;
    }
    case Kind::Clear:
      secret_service_clear(running->service, schema(), attributes, call.cancellable, on_written, running);
      break;
  }
  g_hash_table_unref(attributes);
}

void run_call(std::shared_ptr<Call> call) {
  Running running{std::move(call)};
  GMainContext* context = running.call->context;
  // GLib delivers asynchronous results to the context that is the thread's default when an
  // operation starts, so this comes before the open.
  g_main_context_push_thread_default(context);
  secret_service_open(vantu_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, running.call->cancellable,
                      on_opened, &running);
  bool cancelled = false;
  while (!running.done) {
    // Blocks until a source is ready or cancel() wakes it. After a cancellation the loop goes on
    // until a callback sets `done`, since the pending operation still points at `running`.
    g_main_context_iteration(context, TRUE);
    if (!cancelled && running.call->cancel_wanted.load()) {
      // An open prompt is dismissed by the library on cancel.
      cancelled = true;
      g_cancellable_cancel(running.call->cancellable);
    }
  }
  if (running.service != nullptr) {
    // Detached before the unref, so that a proxy kept alive by another reference no longer reaches
    // the Call.
    reinterpret_cast<VantuSecretService*>(running.service)->call = nullptr;
    g_object_unref(running.service);
  }
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

// Asks and waits: at most `timeout` while the keyring works, and, for a write, as long as its prompt is open, until
// `cancel` or `ending` fires.
Result<std::optional<std::string>> run(std::chrono::milliseconds timeout, const CancelSignal& ending_signal, Kind kind,
                                       std::string_view service, std::string_view account, std::string_view secret,
                                       const CancelSignal* cancel) {
  // Shared by this function, the wake callbacks and the worker thread, so it survives whichever of
  // them finishes first.
  auto call = std::make_shared<Call>(kind, service, account, secret);
  // A lookup keeps its short limit; a write waits for the person while the keyring's prompt is open.
  const bool patient = kind != Kind::Lookup;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ending{false};
  // Builds a callback that raises one flag and wakes the loop below. Taking the lock before
  // notifying matters: otherwise the signal could fall between the loop's check and its wait, and
  // be missed.
  const auto wake = [&call](std::atomic<bool>& flag) {
    return [&flag, call] {
      flag.store(true);
      std::lock_guard lock(call->mu);
      call->changed.notify_all();
    };
  };
  const std::uint64_t cancel_id = cancel != nullptr ? cancel->subscribe(wake(cancelled)) : 0;
  const std::uint64_t ending_id = ending_signal.subscribe(wake(ending));

  // Detached, since joining would hold the caller for as long as a silent keyring takes.
  std::thread([call] { run_call(call); }).detach();

  std::optional<Result<std::optional<std::string>>> outcome;
  bool unfinished = false;
  {
    std::unique_lock lock(call->mu);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int closed_seen = 0;
    while (!call->result) {
      // `cancelled` ends the wait at once, prompt or not. `ending` does so only while a prompt is
      // open; a write without one keeps working under its deadline.
      if (cancelled.load() || (ending.load() && call->prompting)) {
        outcome.emplace(Error(std::string(CredentialStore::kWaitCancelled)));
        break;
      }
      if (call->prompts_closed != closed_seen) {
        // The prompt was answered; what follows is the keyring's own work again.
        closed_seen = call->prompts_closed;
        // For a write with a 5000 ms timeout that works for 1 s and then shows a prompt for 40 s,
        // the keyring gets a full 5 s again after the prompt closes.
        deadline = std::chrono::steady_clock::now() + timeout;
      }
      if (patient && call->prompting && !ending.load()) {
        call->changed.wait(lock);
        continue;
      }
      // A timeout counts only if no answer arrived meanwhile and no write has a prompt open. A
      // prompt that opens just as the deadline passes sends a write round the loop into the
      // unlimited wait above.
      if (call->changed.wait_until(lock, deadline) == std::cv_status::timeout && !call->result &&
          !(patient && call->prompting)) {
        outcome.emplace(Error("키 모음이 응답하지 않아요 (" + std::to_string(timeout.count()) + " ms)"));
        break;
      }
    }
    // Read under the lock held since the loop ended, so it is true exactly when the loop gave up
    // without an answer.
    unfinished = !call->result;
    if (!outcome) {
      // A dismissal replaces the error only when the call failed; a call that succeeded in spite
      // of a dismissed prompt keeps its result.
      if (call->dismissed && !*call->result) outcome.emplace(Error(std::string(CredentialStore::kPromptDismissed)));
      else outcome.emplace(std::move(*call->result));
    }
  }
  // The callbacks refer to flags in this stack frame, so both subscriptions are ended before
  // returning.
  if (cancel != nullptr) cancel->unsubscribe(cancel_id);
  ending_signal.unsubscribe(ending_id);
  // Left to end by itself; its answer is dropped.
  if (unfinished) call->cancel();
  return std::move(*outcome);
}

}  // namespace

void SecretServiceStore::end_waits() { ending_->fire(); }

// Success with an empty optional means that no item matched. There is no cancel signal here, and
// an open prompt does not extend the wait.
Result<std::optional<std::string>> SecretServiceStore::get(std::string_view service, std::string_view account) {
  return run(timeout_, *ending_, Kind::Lookup, service, account, {}, nullptr);
}

Status SecretServiceStore::set(std::string_view service, std::string_view account, std::string_view secret,
                               const CancelSignal* cancel) {
  auto done = run(timeout_, *ending_, Kind::Store, service, account, secret, cancel);
  if (!done) return done.error();
  return {};
}

// Removing an item that does not exist succeeds, because clearing nothing gives no error.
Status SecretServiceStore::remove(std::string_view service, std::string_view account, const CancelSignal* cancel) {
  auto done = run(timeout_, *ending_, Kind::Clear, service, account, {}, cancel);
  if (!done) return done.error();
  return {};
}

}  // namespace vantu::platform
