#include "src/console/console_action.hpp"

#include "framework/app.hpp"

namespace vantu::windows {
namespace {

// Merges several lambdas into one visitor by inheriting from each and exposing their call
// operators. There is no catch-all lambda in either visit, so a kind that is left out fails to
// compile instead of being sent without its fields.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce the lambda types, which cannot be written out by hand.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The views returned point to string literals, so they stay valid after the action is gone.
std::string_view kind_name(const ConsoleAction& action) {
  return std::visit(Overloaded{
                        [](const action::NewTask&) { return std::string_view("new-task"); },
                        [](const action::Search&) { return std::string_view("search"); },
                        [](const action::Settings&) { return std::string_view("settings"); },
                        [](const action::Navigate&) { return std::string_view("navigate"); },
                        [](const action::LaunchTask&) { return std::string_view("launch-task"); },
                        [](const action::AppUpdateReady&) { return std::string_view("app-update-ready"); },
                        [](const action::DownloadFinished&) { return std::string_view("download-finished"); },
                        [](const action::NotificationResponse&) { return std::string_view("notification-response"); },
                        [](const action::CallStart&) { return std::string_view("call-start"); },
                        [](const action::CallEnd&) { return std::string_view("call-end"); },
                    },
                    action);
}

json::Value to_json(const ConsoleAction& action) {
  json::Value out = json::Value::object();
  // Written before the visit so that "action" comes first; the lambdas below add their fields in
  // the order of the contract.
  out["action"] = std::string(kind_name(action));
  std::visit(Overloaded{
                 [](const action::NewTask&) {},
                 [](const action::Search&) {},
                 [](const action::Settings&) {},
                 [&](const action::Navigate& a) { out["path"] = a.path; },
                 [&](const action::LaunchTask& a) {
                   out["text"] = a.text;
                   // An empty list leaves the member out altogether, so the console sees no
                   // "files" rather than an empty array.
                   if (!a.files.empty()) {
                     json::Value files = json::Value::array();
                     for (const auto& f : a.files) files.push_back(files::to_json(f));
                     out["files"] = std::move(files);
                   }
                   if (a.agent_id) out["agentId"] = *a.agent_id;
                   if (a.detached) out["detached"] = true;
                   if (a.open_mini) out["openMini"] = true;
                 },
                 [&](const action::AppUpdateReady& a) { out["version"] = a.version; },
                 [&](const action::DownloadFinished& a) {
                   out["name"] = a.name;
                   out["path"] = a.path;
                   out["success"] = a.success;
                 },
                 [&](const action::NotificationResponse& a) {
                   // The id is written even when neither button nor text was given; an optional
                   // that holds an empty string is still written as "".
                   out["id"] = a.id;
                   if (a.button) out["button"] = *a.button;
                   if (a.text) out["text"] = *a.text;
                 },
                 [&](const action::CallStart& a) {
                   out["callId"] = a.call_id;
                   out["agentId"] = a.agent_id;
                 },
                 [&](const action::CallEnd& a) { out["callId"] = a.call_id; },
             },
             action);
  return out;
}

Status emit_console_action(framework::App& app, const ConsoleAction& action) {
  auto main = app.get_window("main");
  // Having no main window counts as success, so a caller cannot tell from the status whether the
  // action was sent.
  if (!main) return {};
  return main->emit(kActionEvent, to_json(action));
}

}  // namespace vantu::windows
