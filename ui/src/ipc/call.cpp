#include "ui/src/ipc/call.hpp"

namespace vantu::shell::ipc {

Result<Json> settle(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::RejectedString: return Error(outcome.text);
    case Outcome::Kind::RejectedOther: return Error("non-string rejection: " + outcome.text);
    case Outcome::Kind::Resolved: break;
  }
  // An undefined value reads like null: only `setup_complete` answers with nothing.
  if (outcome.text.empty()) return Json{};
  auto parsed = parse_json(outcome.text);
  if (!parsed) return Error("unreadable answer: " + parsed.error().text());
  return parsed;
}

}  // namespace vantu::shell::ipc
