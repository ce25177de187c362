// The text reader in process on pictures like the ones it meets: the picture kept for the tests (1200 × 400, two
// lines), a 1920 × 1080 screen with six short lines and a dense 1920 × 1080 screen of 40 mixed lines, drawn here
// with rsvg-convert and Noto Sans CJK. The engine's start and the recognition are reported apart, in wall and CPU
// time, with tesseract's own threads and with one; then the reader as the application calls it, one reader kept
// over the run (its engine started by the first picture's call).
// Run by hand:  build/default/bench/ocr_bench [rounds]
// Aims: start under 0.2 s; the 1200 × 400 picture under 0.4 s; six lines under 1 s; the dense screen under 5 s.
// Measured here (8 cores, loaded): start 0.09–0.18 s; reads 0.05 s, 0.18 s and 2.8 s, the same with one thread as
// with the engine's own, which took 3.4 times the processor on the dense screen: the reader keeps one thread.
#include <leptonica/allheaders.h>
#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tesseract/baseapi.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text_recognizer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool draw(const fs::path& svg, const fs::path& png) {
  std::string program = "rsvg-convert", in = svg.string(), flag = "-o", out = png.string();
  char* argv[] = {program.data(), in.data(), flag.data(), out.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string screen_svg(int lines, int size) {
  const char* const words[] = {"회의록 정리",          "HELLO 123",
                               "분기 보고서 초안",     "Release notes v2.4",
                               "일정 확인 부탁드려요", "Build passed in 4m 12s",
                               "고객 문의 답변",       "TODO: review PR #418"};
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080">)"
                    R"(<rect width="1920" height="1080" fill="#ffffff"/>)";
  const int step = 1000 / lines;
  for (int i = 0; i < lines; ++i) {
    const int column = lines > 10 ? (i % 2) * 900 : 0;
    const int row = lines > 10 ? i / 2 : i;
    svg += "<text x=\"" + std::to_string(60 + column) + "\" y=\"" +
           std::to_string(60 + row * (lines > 10 ? step * 2 : step)) +
           "\" font-family=\"Noto Sans CJK KR\" font-size=\"" + std::to_string(size) + "\" fill=\"#202020\">" +
           words[i % 8] + " " + std::to_string(i + 1) + "</text>";
  }
  return svg + "</svg>";
}

struct Timing {
  double start_wall, start_cpu, read_wall, read_cpu;
  std::size_t lines;
};

Timing once(const fs::path& png, int threads) {
  // tesseract asks for its threads in each parallel region itself; one thread means regions that stay inactive.
  omp_set_max_active_levels(threads == 1 ? 0 : 1);
  Timing t{};
  double w = wall_ms(), c = cpu_ms();
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "kor+eng", tesseract::OEM_LSTM_ONLY) != 0) std::abort();
  t.start_wall = wall_ms() - w;
  t.start_cpu = cpu_ms() - c;
  Pix* pix = pixRead(png.c_str());
  w = wall_ms();
  c = cpu_ms();
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(pix);
  if (api.Recognize(nullptr) != 0) std::abort();
  t.read_wall = wall_ms() - w;
  t.read_cpu = cpu_ms() - c;
  char* text = api.GetUTF8Text();
  t.lines = static_cast<std::size_t>(std::count(text, text + std::strlen(text), '\n'));
  delete[] text;
  pixDestroy(&pix);
  api.End();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char pattern[] = "/tmp/vantu-ocr-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  struct Picture {
    const char* name;
    fs::path png;
  };
  std::vector<Picture> pictures = {{"1200x400 fixture", VANTU_SOURCE_DIR "/tests/fixtures/ocr/hello-annyeong.png"}};
  for (const auto& [name, lines, size] : {std::tuple{"six lines", 6, 40}, std::tuple{"dense 40 lines", 40, 30}}) {
    const fs::path svg = dir / (std::string(name) + ".svg");
    std::ofstream(svg) << screen_svg(lines, size);
    const fs::path png = dir / (std::string(name) + ".png");
    if (!draw(svg, png)) {
      std::fprintf(stderr, "rsvg-convert could not draw %s\n", name);
      return 2;
    }
    pictures.push_back({name, png});
  }
  const int defaults = omp_get_max_threads();
  // One reader for the whole run, as the application keeps it: its first call starts the engine.
  auto reader = vantu::platform::tesseract_recognizer();
  for (const auto& p : pictures) {
    for (int threads : {0, 1}) {
      std::vector<Timing> runs;
      for (int i = 0; i < rounds; ++i) runs.push_back(once(p.png, threads == 0 ? defaults : 1));
      std::sort(runs.begin(), runs.end(), [](const Timing& a, const Timing& b) { return a.read_wall < b.read_wall; });
      const Timing& m = runs[runs.size() / 2];
      std::printf("%-17s threads %-2d  start %6.0f ms (cpu %6.0f)  read %6.0f ms (cpu %6.0f)  lines %zu\n", p.name,
                  threads == 0 ? defaults : 1, m.start_wall, m.start_cpu, m.read_wall, m.read_cpu, m.lines);
    }
    const double w = wall_ms();
    auto read = reader->recognise(p.png);
    std::printf("%-17s the kept reader: %6.0f ms, %zu lines\n", p.name, wall_ms() - w, read ? read->size() : 0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
