#pragma once
// Holds a stand-in: the capture area's permission summary will answer here.

namespace vantu::framework {
class App;
}

namespace vantu::permissions {

// The menu's "permissions": the summary dialog (stand-in: shows nothing). Run on a thread of its own.
void summary_dialog(framework::App& app);

}  // namespace vantu::permissions
