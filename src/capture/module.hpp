#pragma once
// The capture area: clipboard, selection and screen capture, voice and calls with their islands, downloads and
// dropped files, local access and file versions, and this computer.

#include <filesystem>
#include <span>

#include "framework/app.hpp"
#include "src/app/dispatcher.hpp"

namespace vantu::capture {

// Registers the area's records: Downloads, DroppedFiles, LocalAccess, Calls, the clipboard history (loaded from
// the data folder's "clipboard"), ComputerUse, the recording indicator, push-to-talk and the work island.
void install(framework::App& app, const std::filesystem::path& data_dir);

// The area's host commands.
std::span<const commands::CommandEntry> commands();

}  // namespace vantu::capture
