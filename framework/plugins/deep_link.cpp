/*
 * Splits argument lists into links and the rest, and routes the links by origin. Those of the
 * first launch are stored until asked for; later ones go to the listeners, or queue in batches
 * until one registers. The mutex guards the stored links, queue and listeners, while the schemes
 * stay fixed after construction and are read without it.
 */
#include "framework/plugins/deep_link.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace vantu::framework::plugins {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {
  for (auto& s : schemes_) std::transform(s.begin(), s.end(), s.begin(), lower);
}

bool DeepLinks::is_link(std::string_view arg) const {
  for (const auto& s : schemes_) {
    // The size test also keeps the index in range. With scheme "vantu", "vantu" alone fails,
    // "vantu:" passes, and "vantus:x" fails because its sixth character is not a colon.
    if (arg.size() <= s.size() || arg[s.size()] != ':') continue;
    if (std::equal(s.begin(), s.end(), arg.begin(), [](char a, char b) { return a == lower(b); })) return true;
  }
  return false;
}

std::vector<std::string> DeepLinks::take_links(std::vector<std::string>& args) const {
  std::vector<std::string> links;
  std::vector<std::string> rest;
  for (auto& a : args) (is_link(a) ? links : rest).push_back(std::move(a));
  args = std::move(rest);
  return links;
}

void DeepLinks::set_launch_args(std::vector<std::string> args) {
  auto links = take_links(args);
  std::lock_guard lock(mu_);
  current_ = std::move(links);
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::uint64_t DeepLinks::on_open_urls(Listener listener) {
  std::vector<std::vector<std::string>> waiting;
  std::uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    listeners_.emplace_back(id, listener);
    // Adding the listener and taking the backlog under one lock means no batch is lost or
    // delivered twice. The calls follow after unlocking, so a listener may call back into this
    // object.
    waiting.swap(waiting_);
  }
  for (const auto& urls : waiting) listener(urls);
  return id;
}

void DeepLinks::remove_listener(std::uint64_t id) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void DeepLinks::open_urls(std::vector<std::string> urls) {
  if (urls.empty()) return;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mu_);
    if (listeners_.empty()) {
      waiting_.push_back(std::move(urls));
      return;
    }
    // Copied so that listeners run without the lock; one removed after this point may still be
    // called for this batch.
    for (const auto& [id, l] : listeners_) listeners.push_back(l);
  }
  log::debug("vantu_desktop::deep_link", "links opened", {{"count", static_cast<std::uint64_t>(urls.size())}});
  for (const auto& l : listeners) l(urls);
}

SingleInstance::Callback DeepLinks::wrap(SingleInstance::Callback rest) {
  // The callback keeps this pointer, so the object must outlive it.
  return [this, rest = std::move(rest)](const Launch& launch) {
    Launch remaining = launch;
    auto links = take_links(remaining.args);
    if (!links.empty()) open_urls(std::move(links));
    if (rest) rest(remaining);
  };
}

}  // namespace vantu::framework::plugins
