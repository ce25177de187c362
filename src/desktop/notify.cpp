/*
 * Carries a notification from request to answer. A console request is filtered, queued under its
 * id when it has one, turned into content and handed to the notification service once the server's
 * capabilities are known. The callbacks handed over with it lead back to respond, which looks the
 * id up in the queue, classifies the answer and follows the application's route, tells the console
 * or opens a window. Queue and category registry sit in Notifier, each behind its own mutex. An
 * entry has to be queued before posting, and answers count only after install_delegate has run.
 */
#include "src/desktop/notify.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"
#include "src/capture/files.hpp"
#include "src/console/console_action.hpp"
#include "src/console/windows.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::notify {

namespace {

namespace plugins = framework::plugins;

constexpr std::string_view kTarget = "vantu_desktop::notify";
// Ids with this prefix keep their buttons without the console's consent, and button or reply
// answers to them go to answer_test instead of the console.
constexpr std::string_view kTestPrefix = "vantu-test:";
// The console must have declared this feature before its notifications may carry buttons or a
// reply.
constexpr std::string_view kAnswersFeature = "notification-response";
constexpr std::size_t kMaxButtons = 3;
constexpr std::size_t kLabelChars = 40;
constexpr std::size_t kPlaceholderChars = 80;
constexpr std::size_t kStubReplyChars = 60;

bool blank(std::string_view s) { return text::trim(s).empty(); }

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Nanoseconds since the Unix epoch; 0 before it.
std::uint64_t now_ns(framework::App& app) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(app.clock().wall().time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// The prefix of at most n Unicode scalar values of valid UTF-8.
std::string_view first_scalars(std::string_view s, std::size_t n) {
  // Stepping over continuation bytes (10xxxxxx) keeps the cut on a character boundary: "한글a" with
  // n = 2 stops at byte 6 of 7.
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// One pass over the input, so the "&" of an entity just written is not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c".
std::string escape_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A path must start with exactly one slash: "/orders" passes, while "//host/x" is refused because
// a browser reads it as an address on another host.
bool is_console_path(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/' && !path->starts_with("//");
}

// Null and unknown words both give no level, which leaves the choice to content_of; a value that
// is not a string fails the reading.
Result<std::optional<Level>> read_level(json::Node n) {
  if (n->is_null()) return std::optional<Level>();
  if (!n->is_string()) return json::invalid_type(n.value(), "a string");
  const auto& s = n->get_ref<const std::string&>();
  if (s == "passive") return std::optional<Level>(Level::Passive);
  if (s == "active") return std::optional<Level>(Level::Active);
  if (s == "timeSensitive") return std::optional<Level>(Level::TimeSensitive);
  return std::optional<Level>();
}

Result<NotificationButton> read_button(json::Node n) {
  json::ObjectReader r(n, "struct NotificationButton");
  NotificationButton b;
  r.required("id", b.id, json::as_string).required("label", b.label, json::as_string);
  r.with_default("destructive", b.destructive, json::as_bool);
  return r.finish(std::move(b));
}

Result<NotificationReply> read_reply(json::Node n) {
  json::ObjectReader r(n, "struct NotificationReply");
  NotificationReply reply;
  r.required("label", reply.label, json::as_string).required("button", reply.button, json::as_string);
  r.optional("placeholder", reply.placeholder, json::as_string);
  return r.finish(std::move(reply));
}

// The service belongs to the plugin and is only borrowed here. Callers treat a missing plugin
// differently: request_and_post logs it, send_local returns it, withdraw and install_delegate do
// nothing.
Result<plugins::Notifications*> service_of(framework::App& app) {
  auto* plugin = app.plugin<plugins::NotificationPlugin>();
  if (plugin == nullptr) return Error("notifications are not set up");
  return plugin->notifications();
}

// Writes the cause as a warning and the consequence as an information line; the code is empty
// where no bus error supplied one.
void log_refused(const Error& error, std::string_view code) {
  log::warn(kTarget, "notification authorization failed: " + error.text(), {{"code", code}});
  log::info(kTarget, "notifications not allowed for vantu — skipped");
}

// What the notification server is handed for a posted notification.
plugins::Notification platform_notification(const Content& content, const HostNotification& n,
                                            const plugins::Capabilities& caps) {
  plugins::Notification out;
  out.tag = content.request_id;
  out.summary = content.title;
  // Escaped only for a server that reads markup; another one would show the reader a literal
  // "&lt;".
  out.body = contains(caps, plugins::kCapBodyMarkup) ? escape_markup(content.body) : content.body;
  if (!contains(caps, plugins::kCapActions)) return out;  // a server without actions shows title and body only
  // The unlabelled default action stands for a click on the notification itself. Buttons follow as
  // "b0", "b1" and so on, by position, and classify turns the number back into the button's id, so
  // this order must match the ids in the pending entry.
  out.actions.emplace_back(std::string(plugins::kDefaultAction), "");
  for (std::size_t i = 0; i < n.actions.size(); ++i)
    out.actions.emplace_back("b" + std::to_string(i), n.actions[i].label);
  if (n.reply) out.reply = plugins::InlineReply{n.reply->label, n.reply->placeholder.value_or(""), n.reply->button};
  // The enum's number goes out as the urgency, so renumbering Level changes what the server is
  // told: Passive is sent as 0, TimeSensitive as 2.
  out.urgency = static_cast<std::uint8_t>(content.level);
  out.suppress_sound = !content.sound;
  return out;
}

// The callbacks can run long after the posting function has returned, so each holds its own copy
// of the id; app is held by reference and must outlive them.
plugins::NotificationCallbacks answers_for(framework::App& app, const std::string& id) {
  plugins::NotificationCallbacks cb;
  cb.on_action = [&app, id](const std::string& key) {
    respond(app, Response{id, key == plugins::kDefaultAction ? std::string(kClickAction) : key, std::nullopt});
  };
  cb.on_reply = [&app, id](const std::string& text) { respond(app, Response{id, std::string(kReplyAction), text}); };
  // Only the user's own dismissal is an answer; a notification closed for another reason reports
  // nothing and its queue entry stays.
  cb.on_closed = [&app, id](plugins::CloseReason reason) {
    if (reason == plugins::CloseReason::Dismissed) respond(app, Response{id, std::string(kDismissAction), {}});
  };
  return cb;
}

// The posting once the server's capabilities are known (they stand for the permission to notify); answers
// whether the notification carries buttons or a reply.
bool post_with(framework::App& app, plugins::Notifications& service, HostNotification n,
               const plugins::CapabilitiesAnswer& answer) {
  // No capabilities means no permission to notify: the refusal is logged and nothing is posted.
  if (!answer.caps) {
    const plugins::BusFailure failure =
        answer.failure.value_or(plugins::BusFailure{Error("no answer from the notification server"), ""});
    log_refused(failure.error, failure.code);
    return false;
  }
  const plugins::Capabilities& caps = *answer.caps;
  const bool modern = contains(caps, plugins::kCapActions);
  // Buttons and reply are stripped before anything is derived from them, so the category, the
  // level and the returned answer describe what the user will really see.
  if (!modern) {
    n.actions.clear();
    n.reply.reset();
  }
  // An inline reply needs its own capability besides actions. Without it, a notification with two
  // buttons and a reply keeps the buttons, and one with a reply alone is posted as a plain one.
  if (!contains(caps, plugins::kCapInlineReply)) n.reply.reset();
  const bool answers = !n.actions.empty() || n.reply.has_value();
  std::optional<std::string> category;
  if (answers) category = register_category(app.state<Notifier>(), n);
  const Content content = content_of(n, category, now_ns(app));
  plugins::Notification shown = platform_notification(content, n, caps);
  // A server without actions reports no clicks: nothing waits for one.
  plugins::NotificationCallbacks callbacks =
      modern ? answers_for(app, content.request_id) : plugins::NotificationCallbacks{};
  service.show(std::move(shown), std::move(callbacks), [](plugins::ShowAnswer shown_answer) {
    if (shown_answer.failure)
      log::warn(kTarget, "notification not delivered: " + shown_answer.failure->error.text(),
                {{"code", shown_answer.failure->code}});
  });
  return answers;
}

// Asks for the capabilities and posts; when they are known already the answer is decided before this returns.
bool post_to(framework::App& app, plugins::Notifications& service, HostNotification n) {
  // Shared between this call and the callback, because the callback may run after the return; it
  // is atomic as that may be on another thread. If the capabilities come late, the caller has
  // already been told false even though buttons may still be shown.
  struct Decision {
    std::atomic<bool> actions{false};
  };
  auto decision = std::make_shared<Decision>();
  // The notification is moved into the callback and out again when it runs, so the callback is
  // good for one run. app and service are held by reference and must live until then.
  service.capabilities([&app, &service, n = std::move(n), decision](plugins::CapabilitiesAnswer answer) mutable {
    decision->actions.store(post_with(app, service, std::move(n), answer));
  });
  return decision->actions.load();
}

void open_in_console_or_main(framework::App& app, const std::optional<PendingNotification>& entry) {
  if (entry && entry->path) windows::send_console_action(app, windows::action::Navigate{*entry->path});
  else windows::show_main_window(app);
}

// A test notification's answer stays here: logged and shown back to the user.
void answer_test(framework::App& app, const std::string& id, const Answer& answer) {
  // Respond handles clicks and dismissals before calling this, so one of the two branches below
  // fills the text.
  std::string what;
  if (const auto* button = std::get_if<answer::Button>(&answer)) {
    log::info(kTarget, "test notification response (stub)", {{"id", id}, {"action", button->id}});
    what = "버튼: " + button->id;
  } else if (const auto* reply = std::get_if<answer::Reply>(&answer)) {
    // The log gets the reply's length, not its words; the user sees up to 60 characters of it in
    // the notification below. That one has no id, so it gets a time-based one without the test
    // prefix and cannot bring about another test answer.
    log::info(kTarget, "test notification response (stub)", {{"id", id}, {"reply_len", reply->text.size()}});
    what = "답장: " + clip_text(reply->text, kStubReplyChars);
  }
  (void)request_and_post(app, plain_notification("알림 시험 — 응답 받음",
                                                 what + " (시험 받이 — 아무 데도 보내지 않았어요)", std::nullopt));
}

}  // namespace

// Checks only the shape of the request; blank texts, button limits, lengths and the path are left
// to send_notification.
Result<HostNotification> host_notification_from_json(json::Node node) {
  json::ObjectReader r(node, "struct HostNotification");
  HostNotification n;
  r.optional("id", n.id, json::as_string);
  r.required("title", n.title, json::as_string);
  r.optional("body", n.body, json::as_string);
  r.with_default("level", n.level, &read_level);
  r.optional("path", n.path, json::as_string);
  r.optional("thread", n.thread, json::as_string);
  r.optional("reply", n.reply, &read_reply);
  r.with_default("actions", n.actions, json::as_array(&read_button));
  return r.finish(std::move(n));
}

std::string clip_text(std::string_view text, std::size_t n) {
  const std::string_view trimmed = text::trim(text);
  const std::string_view head = first_scalars(trimmed, n);
  // The head is a prefix of the trimmed text, so equal byte lengths mean that nothing was cut. The
  // mark comes on top of the n characters: "  abcdef " with n = 3 gives "abc…".
  if (head.size() == trimmed.size()) return std::string(trimmed);
  return std::string(head) + "…";
}

// Leaves the id unset, so send_notification does not queue it and content_of makes up a request id
// from the time.
HostNotification plain_notification(std::string title, std::optional<std::string> body,
                                    std::optional<std::string> path) {
  HostNotification n;
  n.title = std::move(title);
  n.body = std::move(body);
  n.path = std::move(path);
  return n;
}

NotifyOutcome send_notification(framework::App& app, HostNotification n) {
  // Stays quiet only when both questions succeed and both say yes; a missing window or a failed
  // query counts as the user looking elsewhere, and the notification is posted.
  if (auto main = app.get_window(windows::kMainLabel)) {
    auto visible = main->is_visible();
    auto focused = main->is_focused();
    if (visible && *visible && focused && *focused) return {};
  }
  auto& state = app.state<state::AppState>();
  // Stays false until the console is ready, so a request made before that loses its buttons and
  // reply unless it is a test.
  bool declared = false;
  if (state.console_ready.load()) {
    std::lock_guard lock(state.console_features_mu);
    declared = contains(state.console_features, kAnswersFeature);
  }

  // The id is stored trimmed because withdraw trims its ids too and the queue compares them
  // exactly; a blank id counts as none.
  if (n.id) {
    const std::string_view trimmed = text::trim(*n.id);
    if (trimmed.empty()) n.id.reset();
    else n.id = std::string(trimmed);
  }

  // The limit counts buttons kept, not buttons given, and the first of a repeated id wins: the ids
  // a, "", a, b, c, d leave a, b and c.
  std::vector<NotificationButton> kept;
  for (auto& button : n.actions) {
    if (kept.size() == kMaxButtons) break;
    if (blank(button.id) || blank(button.label)) continue;
    // Repeated ids are compared as given; only the blank test trims.
    if (std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.id == button.id; })) continue;
    kept.push_back({std::move(button.id), clip_text(button.label, kLabelChars), button.destructive});
  }
  n.actions = std::move(kept);

  // A reply without a usable label or send button is dropped whole, whereas a blank placeholder
  // costs only the placeholder.
  if (n.reply && !blank(n.reply->label) && !blank(n.reply->button)) {
    n.reply->label = clip_text(n.reply->label, kLabelChars);
    n.reply->button = clip_text(n.reply->button, kLabelChars);
    if (n.reply->placeholder) {
      std::string placeholder = clip_text(*n.reply->placeholder, kPlaceholderChars);
      if (placeholder.empty()) n.reply->placeholder.reset();
      else n.reply->placeholder = std::move(placeholder);
    }
  } else {
    n.reply.reset();
  }

  // Answers are matched by id, so without one buttons would lead nowhere; the same holds for a
  // console that has not said it takes answers. Test ids pass because they are answered here.
  if (!n.id || (!declared && !n.id->starts_with(kTestPrefix))) {
    n.actions.clear();
    n.reply.reset();
  }
  // Checked before queueing, since a click later navigates to the path held in the entry.
  if (!is_console_path(n.path)) n.path.reset();

  // Queued before posting so that even an immediate answer finds its entry. The button ids are
  // copied after filtering, in the order in which platform_notification numbers them; post_with
  // may later drop the buttons altogether but never a single one, so the numbers stay right.
  if (n.id) {
    PendingNotification entry{route::ConsoleResponse{}, *n.id, {}, n.path};
    for (const auto& button : n.actions) entry.actions.push_back(button.id);
    push_pending(app.state<Notifier>(), std::move(entry));
  }
  // The first value says that the focus check let the notification through; a failure to post is
  // logged and does not turn it false.
  return {true, request_and_post(app, std::move(n))};
}

// Any id, buttons, reply or path given are overwritten: the click route alone decides where an
// answer leads, and the new id ties the click to it.
Status send_local(framework::App& app, HostNotification n, ClickRoute route) {
  n.id = "vantu-local:" + std::to_string(now_ns(app));
  n.actions.clear();
  n.reply.reset();
  n.path.reset();
  // The entry goes in ahead of the posting, or a quick click would find no route and open the main
  // window.
  push_pending(app.state<Notifier>(), PendingNotification{std::move(route), *n.id, {}, std::nullopt});
  auto service = service_of(app);
  if (!service) return service.error();
  (void)post_to(app, **service, std::move(n));
  return {};
}

Status send_local(framework::App& app, std::string title, std::string body, ClickRoute route) {
  return send_local(app, plain_notification(std::move(title), std::move(body), std::nullopt), std::move(route));
}

void push_pending(Notifier& notifier, PendingNotification entry) {
  std::lock_guard lock(notifier.pending_mu);
  auto& q = notifier.pending;
  // An id posted again replaces its old entry and moves to the newest place, so it is also the
  // last to be dropped. With 64 others waiting, the push makes 65 and the front one goes.
  std::erase_if(q, [&](const PendingNotification& p) { return p.id == entry.id; });
  q.push_back(std::move(entry));
  while (q.size() > Notifier::kMaxPending) q.pop_front();
}

void remove_pending(Notifier& notifier, std::string_view id) {
  std::lock_guard lock(notifier.pending_mu);
  std::erase_if(notifier.pending, [&](const PendingNotification& p) { return p.id == id; });
}

// Returns a copy, so the caller can use the entry after the lock is released and even after the
// entry has been removed.
std::optional<PendingNotification> find_pending(Notifier& notifier, std::string_view id) {
  std::lock_guard lock(notifier.pending_mu);
  for (const auto& p : notifier.pending)
    if (p.id == id) return p;
  return std::nullopt;
}

// Button ids are left out of the hash, so notifications with the same labels and marks in the same
// order share a category whatever their ids are.
std::optional<std::string> category_id(const HostNotification& n) {
  if (n.actions.empty() && !n.reply) return std::nullopt;
  // The standard FNV-1a starting value; the products wrap around at 64 bits, which is well defined
  // for unsigned numbers.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto part = [&hash](std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
    // Ends each part as a zero byte would: the XOR changes nothing, but the multiplication does.
    // Without it the labels "ab", "c" and "a", "bc" would hash alike.
    hash ^= 0;
    hash *= 0x100000001b3ULL;
  };
  for (const auto& button : n.actions) {
    part(button.label);
    part(button.destructive ? "!" : "");
  }
  if (n.reply) {
    part("reply");
    part(n.reply->label);
    part(n.reply->button);
    part(n.reply->placeholder.value_or(""));
  }
  // Sixteen digits and the terminating zero; the padding keeps a small hash at full width.
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016" PRIx64, hash);
  return "vantu.actions." + std::string(hex.data());
}

std::optional<std::string> register_category(Notifier& notifier, const HostNotification& n) {
  auto id = category_id(n);
  if (!id) return id;
  std::lock_guard lock(notifier.categories_mu);
  auto& registry = notifier.categories;
  // A known category keeps its place and its first notification, so the registry drops by age of
  // first registration, not by last use.
  if (std::any_of(registry.begin(), registry.end(), [&](const auto& c) { return c.first == *id; })) return id;
  registry.emplace_back(*id, n);
  while (registry.size() > Notifier::kMaxCategories) registry.pop_front();
  return id;
}

std::vector<std::string> registered_categories(Notifier& notifier) {
  std::lock_guard lock(notifier.categories_mu);
  std::vector<std::string> out;
  for (const auto& c : notifier.categories) out.push_back(c.first);
  return out;
}

// Takes the time as an argument instead of reading a clock, so the same input gives the same
// content.
Content content_of(const HostNotification& n, std::optional<std::string> category, std::uint64_t now) {
  Content c;
  c.request_id = n.id ? *n.id : "vantu-" + std::to_string(now);
  c.title = n.title;
  c.body = n.body.value_or("");
  const bool answers = !n.actions.empty() || n.reply.has_value();
  // With no level given, a notification with buttons or a reply becomes TimeSensitive and a plain
  // one Active; both sound. Only an explicit Passive is silent.
  c.level = n.level.value_or(answers ? Level::TimeSensitive : Level::Active);
  c.sound = c.level != Level::Passive;
  c.category = std::move(category);
  if (n.thread && !blank(*n.thread)) {
    c.thread = std::string(text::trim(*n.thread));
  } else if (n.path) {
    // Pages that differ only in query, fragment or closing slashes share a thread:
    // "/orders/7/?tab=1" gives "/orders/7". The bare "/" shrinks to nothing and gets no thread.
    std::string_view p = *n.path;
    p = p.substr(0, p.find_first_of("?#"));
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (!p.empty()) c.thread = std::string(p);
  }
  return c;
}

// A missing service is logged and answered with false, so callers need not handle an error;
// send_local goes to post_to itself in order to return it.
bool request_and_post(framework::App& app, HostNotification n) {
  auto service = service_of(app);
  if (!service) {
    log_refused(service.error(), "");
    return false;
  }
  return post_to(app, **service, std::move(n));
}

void route_response(framework::App& app, const ClickRoute& route) {
  std::visit(
      [&app](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, route::FillLauncher>) {
          launcher::fill_launcher(app, r.text);
        } else if constexpr (std::is_same_v<R, route::LauncherFiles>) {
          // When registering leaves no files, the launcher is still shown, so the click has a
          // visible effect.
          auto files = files::register_paths(app.state<files::DroppedFiles>(), r.paths);
          if (!files.empty()) launcher::open_launcher(app, files);
          else launcher::show_launcher(app);
        } else if constexpr (std::is_same_v<R, route::ConsolePath>) {
          windows::send_console_action(app, windows::action::Navigate{r.path});
        }
      },
      route);
}

Answer classify(const Response& response, const std::optional<PendingNotification>& entry) {
  const std::string_view action = response.action;
  if (action == kClickAction) return answer::Click{};
  if (action == kDismissAction) return answer::Dismissal{};
  if (action == kReplyAction) {
    // Sending an empty or blank reply counts as a click, so answer::Reply holds at least one
    // visible character.
    const std::string_view typed = response.text ? text::trim(*response.text) : std::string_view();
    if (typed.empty()) return answer::Click{};
    return answer::Reply{std::string(typed)};
  }
  if (action.starts_with('b')) {
    // With the ids "yes" and "no" in the entry, "b1" means the button "no"; "b7", or "b1" without
    // an entry, falls through to a click.
    auto index = text::parse_u64(action.substr(1));
    if (index && entry && *index < entry->actions.size()) return answer::Button{entry->actions[*index]};
  }
  return answer::Click{};
}

void respond(framework::App& app, const Response& response) {
  auto& notifier = app.state<Notifier>();
  if (!notifier.answering.load()) return;
  const auto entry = find_pending(notifier, response.id);
  const Answer answer = classify(response, entry);
  const bool dismissed = std::holds_alternative<answer::Dismissal>(answer);

  // An application notification ends here whatever the answer was, and its entry stays, so a
  // second click on it works again.
  if (entry && !std::holds_alternative<route::ConsoleResponse>(entry->route)) {
    if (!dismissed) route_response(app, entry->route);
    return;
  }
  if (dismissed) return;
  // A plain click leaves the entry in the queue, so its path remains available for a later answer.
  if (std::holds_alternative<answer::Click>(answer)) return open_in_console_or_main(app, entry);

  // Removed before the answer is passed on, so a button or reply is delivered once; a repeat finds
  // no entry. The copy in entry still serves the fallback below.
  remove_pending(notifier, response.id);
  if (response.id.starts_with(kTestPrefix)) return answer_test(app, response.id, answer);
  windows::action::NotificationResponse reply{response.id, std::nullopt, std::nullopt};
  if (const auto* button = std::get_if<answer::Button>(&answer)) reply.button = button->id;
  if (const auto* typed = std::get_if<answer::Reply>(&answer)) reply.text = typed->text;
  // If the console cannot take the answer, the user at least lands on the notification's page or
  // in the main window.
  if (!windows::send_console_action_quiet(app, reply)) open_in_console_or_main(app, entry);
}

void withdraw(framework::App& app, const std::vector<std::string>& ids) {
  auto& notifier = app.state<Notifier>();
  std::vector<std::string> kept;
  // The queue is cleared even when there is no notification service, so a late answer to a
  // withdrawn id finds no entry; blank ids are skipped, and if none remain the service is not
  // called.
  for (const auto& id : ids) {
    const std::string_view trimmed = text::trim(id);
    if (trimmed.empty()) continue;
    kept.emplace_back(trimmed);
    remove_pending(notifier, trimmed);
  }
  if (kept.empty()) return;
  if (auto service = service_of(app)) (*service)->withdraw(kept);
}

void install_delegate(framework::App& app) {
  // Set before the task is started, so answers are already accepted while the capabilities are
  // being fetched.
  app.state<Notifier>().answering.store(true);
  // Learn the server's capabilities early, so that the first notification already knows what it may carry.
  app.spawn([&app] {
    if (auto service = service_of(app)) (*service)->capabilities([](plugins::CapabilitiesAnswer) {});
  });
}

}  // namespace vantu::notify
