/*
 * Describes the window that is in front and turns it into text for a message. frontmost_context
 * reads the window and from_window reduces it to an app name, title and document; store and take
 * hold one such context per panel, each slot under its own lock. context_label and append_context
 * write it out.
 */
#include "src/palette/context.hpp"

#include <utility>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/config/url.hpp"

namespace vantu {
namespace {

context::Contexts::Slot& slot_of(context::Contexts& contexts, context::Panel panel) {
  return panel == context::Panel::Launcher ? contexts.launcher : contexts.palette;
}

// Only the test trims; the value comes back as it was.
std::optional<std::string> not_blank(const std::optional<std::string>& value) {
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

// A "file" URL of this machine becomes its path; any other text stays as the window gave it.
std::string document_path(const std::string& document) {
  auto url = config::parse_url(document);
  if (!url || url->scheme != "file" || !(url->host.empty() || url->host == "localhost") || url->path.empty())
    return document;
  return text::percent_decode(url->path);
}

}  // namespace

void context::store(Contexts& contexts, Panel panel, std::optional<FrontmostContext> context) {
  auto& slot = slot_of(contexts, panel);
  std::lock_guard lock(slot.mu);
  slot.value = std::move(context);
}

std::optional<context::FrontmostContext> context::take(Contexts& contexts, Panel panel) {
  auto& slot = slot_of(contexts, panel);
  std::lock_guard lock(slot.mu);
  // Leaves the slot empty, so a stored context is used at most once.
  return std::exchange(slot.value, std::nullopt);
}

context::FrontmostContext context::from_window(const platform::FrontWindow& window, bool trusted) {
  FrontmostContext out;
  out.app_name = window.app_name;
  // Without trust only the app name is passed on.
  if (!trusted) return out;
  if (auto title = not_blank(window.title))
    out.window_title = std::string(unicode::first_scalars(*title, kMaxTitleChars));
  if (auto document = not_blank(window.document)) out.document = document_path(*document);
  return out;
}

std::optional<context::FrontmostContext> palette::frontmost_context(framework::App& app) {
  auto reader = app.try_state<platform::FrontmostWindow>();
  if (!reader) return std::nullopt;
  auto window = reader->read();
  if (!window) return std::nullopt;
  return context::from_window(*window, reader->trusted());
}

std::string palette::context_label(const context::FrontmostContext& context) {
  // A title equal to the app name would only repeat it.
  if (!context.window_title || *context.window_title == context.app_name) return context.app_name;
  return context.app_name + " \u2014 " + *context.window_title;
}

std::string palette::append_context(std::string_view text, const context::FrontmostContext& context, bool korean) {
  std::string block = korean ? "[지금 보던 창]" : "[Current window]";
  block += (korean ? "\n앱: " : "\nApp: ") + context.app_name;
  if (context.window_title) block += (korean ? "\n창: " : "\nWindow: ") + *context.window_title;
  if (context.document) block += (korean ? "\n문서: " : "\nDocument: ") + *context.document;
  // Trailing space is cut first, so the block follows the text after one blank line.
  return std::string(text::trim_end(text)) + "\n\n" + block;
}

}  // namespace vantu
