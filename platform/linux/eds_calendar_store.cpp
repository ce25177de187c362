#include "platform/linux/eds_calendar_store.hpp"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace vantu::platform {

struct EdsCalendarStore::Gate {
  std::mutex mu;
  bool busy = false;  // a call's worker is still running (perhaps past its limit)
};

namespace {

constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kRegistryPath = "/org/gnome/evolution/dataserver/SourceManager";

Error from_gerror(GError* error, std::string_view what) {
  Error out(error != nullptr && error->message != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return out.context(std::string(what));
}

template <class T>
using Work = std::function<Result<T>(GCancellable*)>;

// Runs `work` on a thread of its own, inside a main context of its own (the calendar libraries deliver their
// signals there, never to the application's loop), and waits at most `limit`. On time-out the work is cancelled and
// left to end by itself; until it has, every further call fails at once.
template <class T>
Result<T> bounded(const std::shared_ptr<EdsCalendarStore::Gate>& gate, std::chrono::milliseconds limit, Work<T> work) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done;
    std::optional<Result<T>> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  {
    std::lock_guard lock(gate->mu);
    if (gate->busy) return Error("the calendar has not finished an earlier request");
    gate->busy = true;
  }
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([gate, shared, work = std::move(work)] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      Result<T> result = work(shared->cancellable);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      // Free before the answer, so that the caller's next call finds the gate open.
      {
        std::lock_guard lock(gate->mu);
        gate->busy = false;
      }
      {
        std::lock_guard lock(shared->mu);
        shared->result.emplace(std::move(result));
      }
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(gate->mu);
    gate->busy = false;
    return Error(e.what()).context("calendar thread");
  }
  std::unique_lock lock(shared->mu);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    g_cancellable_cancel(shared->cancellable);
    return Error("the calendar did not answer within " + std::to_string(limit.count()) + " ms");
  }
  return std::move(*shared->result);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "mailto:Kim@Example.org " → "kim@example.org".
std::string address_key(std::string_view value) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  std::string lower = ascii_lower(value);
  if (lower.starts_with("mailto:")) lower.erase(0, 7);
  return lower;
}

// The addresses of the enabled mail identities: the user's own, for calendars that have none of their own.
std::vector<std::string> identity_addresses(ESourceRegistry* registry) {
  std::vector<std::string> out;
  GList* identities = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
  for (GList* l = identities; l != nullptr; l = l->next) {
    auto* ext = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(l->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
    gchar* address = e_source_mail_identity_dup_address(ext);
    if (address != nullptr && *address != '\0') out.push_back(address_key(address));
    g_free(address);
  }
  g_list_free_full(identities, g_object_unref);
  return out;
}

struct Collect {
  const std::vector<std::string>* own = nullptr;  // the user's addresses
  std::vector<CalendarEvent>* out = nullptr;
};

std::optional<std::string> text_of(const gchar* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

gboolean on_instance(ICalComponent* icomp, ICalTime* instance_start, ICalTime*, gpointer data, GCancellable*,
                     GError**) {
  auto* collect = static_cast<Collect*>(data);
  CalendarEvent e;
  e.id = text_of(i_cal_component_get_uid(icomp));
  e.title = text_of(i_cal_component_get_summary(icomp));
  e.location = text_of(i_cal_component_get_location(icomp));
  e.cancelled = i_cal_component_get_status(icomp) == I_CAL_STATUS_CANCELLED;
  if (instance_start != nullptr && !i_cal_time_is_null_time(instance_start)) {
    e.all_day = i_cal_time_is_date(instance_start) != 0;
    e.start = static_cast<std::int64_t>(
        i_cal_time_as_timet_with_zone(instance_start, i_cal_time_get_timezone(instance_start)));
  }
  for (ICalProperty* p = i_cal_component_get_first_property(icomp, I_CAL_ATTENDEE_PROPERTY); p != nullptr;) {
    CalendarAttendee a;
    if (ICalParameter* cn = i_cal_property_get_first_parameter(p, I_CAL_CN_PARAMETER)) {
      if (const gchar* name = i_cal_parameter_get_cn(cn); name != nullptr && *name != '\0') a.name = name;
      g_object_unref(cn);
    }
    if (const gchar* value = i_cal_property_get_attendee(p)) {
      const std::string key = address_key(value);
      a.current_user =
          !key.empty() && std::find(collect->own->begin(), collect->own->end(), key) != collect->own->end();
    }
    if (ICalParameter* status = i_cal_property_get_first_parameter(p, I_CAL_PARTSTAT_PARAMETER)) {
      a.declined = i_cal_parameter_get_partstat(status) == I_CAL_PARTSTAT_DECLINED;
      g_object_unref(status);
    }
    e.attendees.push_back(std::move(a));
    g_object_unref(p);
    p = i_cal_component_get_next_property(icomp, I_CAL_ATTENDEE_PROPERTY);
  }
  collect->out->push_back(std::move(e));
  return TRUE;
}

Status read_calendar(ESource* source, std::vector<std::string> own, std::int64_t from, std::int64_t to,
                     GCancellable* cancellable, std::vector<CalendarEvent>& out) {
  GError* error = nullptr;
  // Without waiting to be online (the largest value; 0 would wait for good): a local calendar answers at once, a
  // remote one from what it has kept.
  EClient* client =
      e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancellable, &error);
  if (client == nullptr) return from_gerror(error, e_source_get_display_name(source));
  ECalClient* calendar = E_CAL_CLIENT(client);
  // Times without a zone are the user's local times.
  if (ICalTimezone* zone = e_cal_util_get_system_timezone()) e_cal_client_set_default_timezone(calendar, zone);
  gchar* address = nullptr;
  if (e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, cancellable,
                                         nullptr) &&
      address != nullptr && *address != '\0')
    own.push_back(address_key(address));
  g_free(address);
  Collect collect{&own, &out};
  e_cal_client_generate_instances_sync(calendar, static_cast<time_t>(from), static_cast<time_t>(to), cancellable,
                                       &on_instance, &collect);
  g_object_unref(client);
  if (g_cancellable_is_cancelled(cancellable)) return Error("cancelled");
  return {};
}

Result<std::vector<CalendarEvent>> read_sources(std::int64_t from, std::int64_t to, GCancellable* cancellable) {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(cancellable, &error);
  if (registry == nullptr) return from_gerror(error, "calendar sources");
  const std::vector<std::string> identities = identity_addresses(registry);
  std::vector<CalendarEvent> out;
  std::optional<Error> failed;
  bool any = false;
  GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* l = sources; l != nullptr && !g_cancellable_is_cancelled(cancellable); l = l->next) {
    auto* source = E_SOURCE(l->data);
    auto* backend = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    // The address book's birthdays and anniversaries: all-day only, and reading them waits on the address books.
    if (g_strcmp0(e_source_backend_get_backend_name(backend), "contacts") == 0) continue;
    if (auto read = read_calendar(source, identities, from, to, cancellable, out)) {
      any = true;
    } else if (!failed) {
      failed = read.error();
    }
  }
  g_list_free_full(sources, g_object_unref);
  g_object_unref(registry);
  if (g_cancellable_is_cancelled(cancellable)) return Error("cancelled");
  if (!any && failed) return *failed;
  return out;
}

Result<std::vector<CalendarEvent>> read_events(std::int64_t from, std::int64_t to, GCancellable* cancellable) {
  GError* error = nullptr;
  // The calendar libraries share the process's session-bus connection, which by default ends the process with
  // SIGTERM when the bus goes away; a calendar read must not tie the application's life to that bus. Held for the
  // read, so that the libraries use this very connection.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  if (bus == nullptr) return from_gerror(error, "session bus");
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  auto read = read_sources(from, to, cancellable);
  g_object_unref(bus);
  return read;
}

}  // namespace

EdsCalendarStore::EdsCalendarStore(Options options) : options_(options), gate_(std::make_shared<Gate>()) {}

int EdsCalendarStore::authorization_status() {
  const auto limit = options_.status_limit;
  auto answered = bounded<bool>(gate_, limit, [limit](GCancellable* cancellable) -> Result<bool> {
    // A connection of its own: the answer is about the bus the environment names now.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (address == nullptr) return from_gerror(error, "session bus");
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    g_free(address);
    if (bus == nullptr) return from_gerror(error, "session bus");
    // The bus starts the registry when it is installed but not running.
    GVariant* reply = g_dbus_connection_call_sync(bus, kRegistryName, kRegistryPath, "org.freedesktop.DBus.Peer",
                                                  "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(limit.count()), cancellable, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return from_gerror(error, "calendar sources");
    g_variant_unref(reply);
    return true;
  });
  return answered ? kCalendarFullAccess : kCalendarRestricted;
}

void EdsCalendarStore::request_full_access(std::function<void(bool)> done) {
  done(authorization_status() == kCalendarFullAccess);
}

Result<std::vector<CalendarEvent>> EdsCalendarStore::events(std::int64_t from, std::int64_t to) {
  return bounded<std::vector<CalendarEvent>>(
      gate_, options_.read_limit, [from, to](GCancellable* cancellable) { return read_events(from, to, cancellable); });
}

}  // namespace vantu::platform
