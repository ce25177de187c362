/*
 * Splits patterns at their stars once, so that a match only looks for the literal pieces in order,
 * and builds page-address matching on top of that by comparing the parsed origin parts exactly.
 */
#include "src/config/patterns.hpp"

namespace vantu::config {

Glob::Glob(std::string_view pattern) : text_(pattern) {
  std::size_t start = 0;
  for (;;) {
    std::size_t star = pattern.find('*', start);
    // With no star left, the count reaches past the end and substr clips it to the rest.
    parts_.emplace_back(pattern.substr(start, star - start));
    if (star == std::string_view::npos) break;
    wildcard_ = true;
    start = star + 1;
  }
}

bool Glob::matches(std::string_view text) const {
  if (!wildcard_) return text == text_;
  // First run anchored at the start, last run at the end, the ones between taken leftmost in order.
  const std::string& first = parts_.front();
  const std::string& last = parts_.back();
  // The length test keeps the two ends from sharing characters: "ab*ba" must not match "aba",
  // whose 3 characters are fewer than 4.
  if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last)) return false;
  std::size_t pos = first.size();
  std::size_t limit = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    std::size_t found = text.substr(0, limit).find(parts_[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + parts_[i].size();
  }
  return true;
}

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  auto url = parse_url(pattern);
  if (!url) return url.error().context("invalid URL pattern " + std::string(pattern));
  // parse_url drops the query and fragment, so they are looked for in the raw text.
  if (!url->has_authority || url->has_userinfo || pattern.find_first_of("?#") != std::string_view::npos ||
      url->host.find('*') != std::string::npos) {
    return Error("unsupported URL pattern " + std::string(pattern));
  }
  Glob path(url->path);
  return UrlPattern(std::string(pattern), std::move(*url), std::move(path));
}

bool UrlPattern::matches(const Url& page) const {
  // A page address with credentials in it is never one of ours.
  return page.has_authority && !page.has_userinfo && page.scheme == base_.scheme && page.host == base_.host &&
         page.port == base_.port && path_.matches(page.path);
}

}  // namespace vantu::config
