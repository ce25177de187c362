#pragma once
// Replacing a whole folder tree so that a failure at any step leaves the old tree in place: the new tree is
// made beside the target, the old one is moved aside, the new one is renamed into place, and only then is the
// old one removed.

#include <filesystem>
#include <functional>

#include "base/error.hpp"

namespace vantu::tree {

// Fills the folder it is given (which does not exist yet) with the new tree.
using Fill = std::function<Status(const std::filesystem::path& staging)>;
// std::filesystem::rename by default; tests make single renames fail.
using Rename = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` (which may be missing) by what `fill` makes. On failure the target is as it was and neither
// sibling (target + ".new", target + ".old") is left behind.
Status replace(const std::filesystem::path& target, const Fill& fill, const Rename& rename = rename_path);

}  // namespace vantu::tree
