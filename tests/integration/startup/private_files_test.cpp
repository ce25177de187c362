// The files the areas keep under the data folder: owner-only whatever the umask, an older wide file tightened on
// its next save; and one that cannot be read is kept aside as "<name>.invalid", never replaced by the next save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/atomic_file.hpp"
#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"
#include "src/console/accounts.hpp"
#include "src/console/app_update.hpp"
#include "src/console/hosts.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/saved.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink is judged itself and not its target. On failure it answers 07777, which
// equals neither 0600 nor 0700, so a missing file fails the comparison.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// One row per kind of file, so both table-driven tests run the same steps on each. save must write
// a single item into an empty folder, because the damage test expects count to answer 1 after it.
struct Store {
  const char* name;
  fs::path (*path)(const fs::path& data);
  // Saves something of the kind; answers whether it was saved.
  std::function<bool(const fs::path& data)> save;
  // Loads it; answers how many items it found.
  std::function<std::size_t(const fs::path& data)> count;
};

// Builds a new table at each call, so the host counter inside the known-hosts row starts from 0 in
// each test.
std::vector<Store> stores() {
  return {
      {"outbox.json", [](const fs::path& d) { return outbox::outbox_path(d); },
       [](const fs::path& d) {
         outbox::Item item;
         item.id = "o000000000001";
         item.text = "queued";
         return outbox::save_outbox(d, {item}).ok();
       },
       [](const fs::path& d) { return outbox::load_outbox(d).size(); }},
      {"accounts.json", [](const fs::path& d) { return accounts::accounts_path(d); },
       [](const fs::path& d) {
         accounts::Account account;
         account.sub = "s";
         account.email = "a@example.com";
         account.environment = "prod";
         return accounts::save_accounts(d, {account}).ok();
       },
       [](const fs::path& d) { return accounts::load_accounts(d).size(); }},
      {"known-hosts.json", [](const fs::path& d) { return hosts::known_hosts_path(d); },
       // A host not yet known, so that each save writes.
       [n = 0](const fs::path& d) mutable {
         // The first call saves h1.example.com and the second h2.example.com. Saving h1 twice
         // could leave the file untouched, and its widened mode with it.
         return hosts::remember_host(hosts::known_hosts_path(d), "h" + std::to_string(++n) + ".example.com").ok();
       },
       [](const fs::path& d) { return hosts::load_known_hosts(hosts::known_hosts_path(d)).size(); }},
      {"saved-commands.json", [](const fs::path& d) { return saved::saved_commands_path(d); },
       [](const fs::path& d) {
         return saved::store_saved_commands(d, {saved::SavedCommand{"c1", "이름", "본문"}}).ok();
       },
       [](const fs::path& d) { return saved::load_saved_commands(d).size(); }},
      {"local-access/config.json", [](const fs::path& d) { return d / "local-access" / "config.json"; },
       [](const fs::path& d) {
         local::LocalConfig config;
         config.folders.push_back(local::Folder{"0123456789abcdef", "/tmp", "tmp", 1});
         return local::save_config(d, config).ok();
       },
       [](const fs::path& d) { return local::load_config(d).folders.size(); }},
      {"app-update/pending.json", [](const fs::path& d) { return app_update::pending_path(d); },
       [](const fs::path& d) {
         // The record is a single optional object, so count maps it to 1 or 0.
         return app_update::write_pending({"2.0.0", "1.0.0", "/opt/vantu", "/b", 0}, d).ok();
       },
       [](const fs::path& d) { return app_update::load_pending(d) ? std::size_t{1} : 0; }},
  };
}

TEST(PrivateFilesTest, SavedFilesAndTheirFoldersAreOwnerOnlyAndOlderOnesAreTightened) {
  // With 022 a file created with the usual 0666 would end as 0644 and a folder as 0755, so the
  // modes expected below have to be asked for explicitly. The mask belongs to the whole process
  // and is put back at the end.
  const mode_t old_mask = ::umask(022);
  for (const Store& store : stores()) {
    SCOPED_TRACE(store.name);
    TempDir tmp("vantu-private");
    // This folder does not exist yet; the save has to create it along with any subfolder, such as
    // local-access.
    const fs::path data = tmp.path() / "io.vantu.desktop";
    ASSERT_TRUE(store.save(data));
    EXPECT_EQ(mode_of(store.path(data)), 0600u);
    EXPECT_EQ(mode_of(store.path(data).parent_path()), 0700u);

    // Left wide by an older build: tightened by the next save.
    fs::permissions(store.path(data), fs::perms(0644));
    fs::permissions(store.path(data).parent_path(), fs::perms(0755));
    ASSERT_TRUE(store.save(data));
    EXPECT_EQ(mode_of(store.path(data)), 0600u);
    EXPECT_EQ(mode_of(store.path(data).parent_path()), 0700u);
  }
  // The audit log, appended to line by line.
  TempDir tmp("vantu-private");
  local::AuditEntry entry;
  entry.event = "folder-connected";
  // Appending goes through its own function, not a save from the table, so the modes of its file
  // and folder are checked separately.
  local::append_audit(tmp.path(), entry);
  EXPECT_EQ(mode_of(local::audit_path(tmp.path())), 0600u);
  EXPECT_EQ(mode_of(local::audit_path(tmp.path()).parent_path()), 0700u);
  ::umask(old_mask);
}

TEST(PrivateFilesTest, AnUnreadableFileIsKeptAsideBeforeTheNextSave) {
  for (const Store& store : stores()) {
    // The first text does not parse at all. The second is valid JSON of the wrong shape, which
    // must count as unreadable too.
    for (const char* damage : {"{ not json", "[{\"wrong\": true}]"}) {
      SCOPED_TRACE(std::string(store.name) + ": " + damage);
      TempDir tmp("vantu-aside");
      const fs::path& data = tmp.path();
      const fs::path file = store.path(data);
      fs::create_directories(file.parent_path());
      write_file(file, damage);

      // Loading is the step that sets the file aside, so this call has to come before the look at
      // the kept copy and before the save.
      EXPECT_EQ(store.count(data), 0u) << "starts empty";
      const fs::path aside = atomic_file::invalid_path(file);
      EXPECT_EQ(read_file(aside), damage) << "the user's bytes are kept";
      ASSERT_TRUE(store.save(data));
      // One item, the one just saved: nothing from the damaged text is carried over.
      EXPECT_EQ(store.count(data), 1u);
      EXPECT_EQ(read_file(aside), damage) << "the save did not touch the kept file";
    }
  }
}

TEST(PrivateFilesTest, ADamagedLocalAccessFileNoLongerRefusesEveryChange) {
  TempDir tmp("vantu-aside");
  const fs::path file = tmp.path() / "local-access" / "config.json";
  fs::create_directories(file.parent_path());
  write_file(file, "{\"folders\": 3}");
  // "folders" is a number where a list belongs. The call for a change still succeeds and hands
  // back a default configuration.
  auto config = local::load_config_for_change(tmp.path());
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(*config, local::LocalConfig{});
  // Said once, in the audit lines the console lists.
  auto recent = local::recent_audit(tmp.path());
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["event"], "config-set-aside");
  // The second load finds nothing more to set aside, so the audit list stays at one line.
  ASSERT_TRUE(local::load_config_for_change(tmp.path()));
  EXPECT_EQ(local::recent_audit(tmp.path()).size(), 1u);
}

}  // namespace
}  // namespace vantu::testing
