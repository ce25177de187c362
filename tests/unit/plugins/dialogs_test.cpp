/*
 * Checks that dialog calls turn into the right requests and hand the answers back. A scripted
 * shower records each request and replies from a queue, so a test queues its answers first, makes
 * the calls and then inspects the requests. A second shower never replies, which leaves the stop
 * predicate as the way out of a blocking call.
 */
#include "framework/plugins/dialogs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/fake_plugins.hpp"

namespace vantu::framework::plugins {
namespace {

TEST(DialogsTest, MessageWithTwoCustomButtonsTakesTheScriptedAnswer) {
  // The test keeps its own share of the shower, so it can queue answers and read requests while
  // Dialogs uses it.
  auto scripted = std::make_shared<ScriptedDialogs>();
  Dialogs dialogs(scripted);
  scripted->push_answer(true);
  std::optional<bool> answer;
  dialogs.message(
      MessageKind::Warning, "vantu — 고치기 전 버전", "되돌릴까요?", "되돌리기", "취소", [&](bool ok) { answer = ok; },
      "main");
  // Readable straight away because the scripted shower has called back by the time message
  // returns.
  EXPECT_EQ(answer, true);
  // With nothing queued the answer is the refusing one.
  EXPECT_FALSE(dialogs.message_blocking(MessageKind::Info, "vantu", "안내"));

  auto requests = scripted->requests();
  ASSERT_EQ(requests.size(), 2u);
  // std::get throws if the recorded request is of the other kind, so this also checks that a
  // message dialog was asked for.
  const auto& first = std::get<MessageDialog>(requests[0]);
  EXPECT_EQ(first.kind, MessageKind::Warning);
  EXPECT_EQ(first.buttons, MessageButtons::OkCancelCustom);
  EXPECT_EQ(first.ok_label, "되돌리기");
  EXPECT_EQ(first.cancel_label, "취소");
  EXPECT_EQ(first.parent_label, "main");
  EXPECT_EQ(std::get<MessageDialog>(requests[1]).buttons, MessageButtons::Ok);
}

TEST(DialogsTest, PickersAndSaveDialogCarryTheirOptionsAndAnswers) {
  auto scripted = std::make_shared<ScriptedDialogs>();
  Dialogs dialogs(scripted);
  // Answers are used up in the order queued, so these three lines must match the order of the
  // calls in the worker: folder, file, save.
  scripted->push_path("/home/u/work");
  scripted->push_cancel();
  scripted->push_path("/home/u/Downloads/report.zip");

  // The blocking forms are for worker threads.
  PathAnswer folder, file, saved;
  std::thread worker([&] {
    folder = dialogs.pick_folder_blocking("폴더 고르기", "/home/u");
    file = dialogs.pick_file_blocking("파일 고르기");
    saved = dialogs.save_file_blocking("저장", "/home/u/Downloads", "report.zip");
  });
  // The worker writes the three answers through references; joining it first makes them visible
  // here without a race.
  worker.join();
  EXPECT_EQ(folder, std::filesystem::path("/home/u/work"));
  EXPECT_FALSE(file.has_value());
  EXPECT_EQ(saved, std::filesystem::path("/home/u/Downloads/report.zip"));

  auto requests = scripted->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(std::get<FileDialog>(requests[0]).mode, FileDialog::Mode::OpenFolder);
  EXPECT_EQ(std::get<FileDialog>(requests[0]).directory, "/home/u");
  EXPECT_EQ(std::get<FileDialog>(requests[1]).directory, "");
  EXPECT_EQ(std::get<FileDialog>(requests[1]).mode, FileDialog::Mode::OpenFile);
  EXPECT_EQ(std::get<FileDialog>(requests[1]).title, "파일 고르기");
  const auto& save = std::get<FileDialog>(requests[2]);
  EXPECT_EQ(save.mode, FileDialog::Mode::Save);
  EXPECT_EQ(save.directory, "/home/u/Downloads");
  EXPECT_EQ(save.file_name, "report.zip");
}

// A shower that never answers, as the main thread at shutdown.
class SilentShower final : public DialogShower {
 public:
  // The callback is dropped uncalled, so a caller waiting for it gets no answer.
  void show_message(const MessageDialog&, MessageDialogCallback) override {}
  void show_file(const FileDialog&, FileDialogCallback) override {}
};

TEST(DialogsTest, BlockingFormsGiveUpAsCancelledOnceShutdownBegins) {
  std::atomic<bool> stopping{false};
  Dialogs dialogs(std::make_shared<SilentShower>(), [&] { return stopping.load(); });
  std::atomic<bool> returned{false};
  // Both start at the opposite of the expected result, so the checks at the end pass only if the
  // calls really returned a cancelled answer.
  PathAnswer folder{"unset"};
  bool accepted = true;
  std::thread worker([&] {
    folder = dialogs.pick_folder_blocking("폴더 고르기");
    accepted = dialogs.message_blocking(MessageKind::Info, "vantu", "안내");
    returned = true;
  });
  // Gives a call that wrongly returns early time to show itself. A worker that is slow to start
  // cannot fail the check below, since returned is still false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  // One flag ends both calls: the folder picker is let go, and the message that follows finds the
  // flag already set. If either ignored it, the join would hang.
  stopping = true;
  worker.join();
  EXPECT_FALSE(folder.has_value());
  EXPECT_FALSE(accepted);
}

}  // namespace
}  // namespace vantu::framework::plugins
