// The operator's services failing under the real client (gtk backend,
// WebKitGTK, private Xvfb without a window manager), one service and one
// fault a case: the home page, the game page, the version document, the
// update package and the user-information service, each refused, hanging,
// stalled mid-body, reset mid-body, 404, 500 and 10 MiB where a few bytes
// are expected (the stand-in operator's --fault). For each the client must
// not crash, keep its face on screen, keep its loop running, quit cleanly on
// SIGTERM, leave no partial download and start no package.
//
// The loop's stalls come from the client's timing trace (loop-stall lines of
// its 10 ms loop watch). Every case prints its longest stall and how long
// the first face waited; the figures are measurements, not targets. The
// bounds the test holds are there to catch a user-interface thread that
// waits on the network: the user-information request is the one call the
// client makes on that thread (bounded by its own 5 s connect and 10 s total
// time-outs), and every other fault lasts far longer than the bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/update/UpdateClient.h"
#include "tests/support/DesktopProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/operator/OperatorProcess.h"

namespace {

namespace fs = std::filesystem;
using update_e2e::CountOf;
using update_e2e::TraceMs;
using update_e2e::UpdateClient;

constexpr int kPort = 18681;
constexpr char kProduct[] = "故障测试";
constexpr char kTag[] = "faults";
constexpr char kGameUrl[] = "http://127.0.0.1:18681/play/index.html";
constexpr int kStartTimeoutMs = 60000;
// How long the client lives with a fault once the operator has seen the
// request: long enough for a refused, reset or failing answer to have been
// handled, while a hang or stall goes on.
constexpr int kObserveMs = 2500;
// A loop that stalls this long waited on the fault (the faults last until
// the client quits); the measured stalls are printed.
constexpr double kBlockedMs = 3000;
// The user-information request may hold the first face up to its total
// time-out of 10 s; anything much longer is a request without one.
constexpr double kUserInfoBlockMs = 15000;
// A stall this long prints the client's whole trace beside the figures.
constexpr double kShowTraceMs = 500;

struct Service {
  const char* name;
  const char* path;    // the address the fault is put on
  bool tagged;         // started under a launch tag: the game face first
  bool update;         // the version document announces a signed update
};

const Service kServices[] = {
    {"home", "/client/home.html", false, false},
    {"game", "/play/index.html", true, false},
    {"version", "/update/version.xml", false, true},
    {"package", "/update/package.sh", false, true},
    {"userinfo", "/api/userinfo", true, false},
};

const char* const kFaults[] = {"refused", "hang", "stall", "reset", "404", "500", "big"};

struct Case {
  Service service;
  std::string fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.service.name << " " << c.fault; }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Service& s : kServices)
    for (const char* f : kFaults) cases.push_back({s, f});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.service.name) + "_" + info.param.fault;
}

std::string DevKeyPath() { return std::string(std::getenv("TORVANE_SOURCE_DIR")) + "/tools/operator/dev-update-key.pem"; }

// Every regular file under dir, relative to it.
std::vector<std::string> FilesUnder(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir).string());
  return files;
}

class FaultsE2ETest : public WithVirtualDisplay<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HasDisplay()) << "no Xvfb";
    root_ = fs::temp_directory_path() / ("torvane-faults-e2e-" + std::to_string(getpid()) + "-" + CaseName({GetParam(), 0}));
    fs::remove_all(root_);
    for (const char* sub : {"install", "home", "config", "cache", "data"}) fs::create_directories(root_ / sub);
    // A tagged file name makes the client ask the user-information service
    // for its game at start-up.
    exe_ = root_ / "install" / (GetParam().service.tagged ? std::string("client_") + kTag + ".bin" : "torvane-faults");
    fs::copy_file(fs::path(std::getenv("TORVANE_TEST_BIN")) / "torvane-faults-fixture", exe_);
    record_ = root_ / "record.txt";
  }
  void TearDown() override {
    client_.reset();
    op_.reset();
    if (!std::getenv("TORVANE_E2E_KEEP")) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
  }

  // Whether the operator has seen a request for path (a faulty one is
  // logged as it begins).
  bool Requested(const std::string& path) { return op_->LogText().find(" GET " + path) != std::string::npos; }

  fs::path root_, exe_, record_;
  std::unique_ptr<OperatorProcess> op_;
  std::unique_ptr<UpdateClient> client_;
};

TEST_P(FaultsE2ETest, ClientKeepsRunningAndQuitsCleanly) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"--tag", std::string(kTag) + "=" + kGameUrl, "--record", record_.string(),
                                   "--fault", std::string(c.service.path) + "=" + c.fault};
  if (c.service.update) {
    std::vector<std::string> signed_ = {"--version", "1.0.0.2", "--sign-key", DevKeyPath(), "--sign-product", kProduct};
    args.insert(args.end(), signed_.begin(), signed_.end());
  }
  op_ = std::make_unique<OperatorProcess>(args);
  ASSERT_TRUE(op_->Start(kPort));
  client_ = std::make_unique<UpdateClient>();
  ASSERT_TRUE(client_->Start(root_, exe_));

  std::string loop = client_->WaitForEvent("MessageLoop", kStartTimeoutMs);
  ASSERT_FALSE(loop.empty()) << "the client did not start\n" << client_->Stderr();
  ASSERT_TRUE(DesktopProbe::WaitUntil([&] { return Requested(c.service.path); }, 30000))
      << "the client never asked for " << c.service.path << "\n" << op_->LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(kObserveMs));

  // Still there, its face on screen.
  ASSERT_TRUE(client_->Running()) << "the client ended under the fault\n" << client_->Stderr();
  DesktopProbe probe;
  ASSERT_TRUE(probe.Open());
  auto face = probe.FindWindow(client_->Pid(), [](const ProbedWindow& w) {
    return w.viewable && !w.overrideRedirect && w.width > 200 && w.height > 200;
  });
  EXPECT_TRUE(face.has_value()) << "no window of the client on screen";
  if (face) {
    const bool gameFace = c.service.tagged && std::string(c.service.name) == "game";
    if (gameFace) {
      EXPECT_GE(face->width, 1250) << "the game face is the maximised game window";
    }
  }
  DesktopProbe::Screenshot((root_ / "face.png").string());

  ASSERT_TRUE(client_->Quit()) << "SIGTERM did not end the client with 0\n" << client_->Stderr();

  // The loop's stalls between the running loop and the exit.
  std::string exit = client_->WaitForEvent("AppExit", 1000);
  std::string longestLine = client_->WaitForEvent("loop-stall-longest", 1000);
  ASSERT_FALSE(longestLine.empty()) << "the trace has no loop-stall-longest";
  double loopAt = TraceMs(loop), exitAt = exit.empty() ? 1e18 : TraceMs(exit);
  double longest = 0;
  for (const std::string& line : client_->Lines()) {
    if (line.rfind("loop-stall ", 0) != 0) continue;
    double end = TraceMs(line);
    double stall = std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
    if (end - stall >= loopAt && end <= exitAt) longest = std::max(longest, stall);
  }
  double firstFaceWait = TraceMs(client_->WaitForEvent("FirstFace", 0)) - TraceMs(client_->WaitForEvent("WindowsCreated", 0));
  std::printf("fault %-8s %-7s longest loop stall %6.0f ms, first face waited %6.0f ms\n", c.service.name,
              c.fault.c_str(), longest, firstFaceWait);
  if (longest >= kShowTraceMs) {
    // What the client was doing around it.
    std::printf("  its trace:\n");
    for (const std::string& line : client_->Lines()) std::printf("    %s\n", line.c_str());
  }
  EXPECT_LT(longest, kBlockedMs) << "the loop waited on the " << c.service.name << " service";
  if (std::string(c.service.name) == "userinfo")
    EXPECT_LT(firstFaceWait, kUserInfoBlockMs) << "the user-information request outlived its time-outs";
  else
    EXPECT_LT(firstFaceWait, kBlockedMs) << "the first face waited on the " << c.service.name << " service";

  // Nothing half-downloaded left behind, no package started.
  EXPECT_FALSE(fs::exists(record_)) << "a package ran: " << ReadFile(record_.string());
  const fs::path cache = root_ / "cache" / "velmora" / kProduct;
  std::vector<std::string> left;
  for (const std::string& f : FilesUnder(cache))
    if (f.rfind("index", 0) != 0 && f.rfind("webkit/", 0) != 0) left.push_back(f);  // the engine's own cache lives beside
  EXPECT_TRUE(left.empty()) << "left in the download cache: " << ::testing::PrintToString(left);
  if (std::string(c.service.name) == "package") {
    EXPECT_EQ(CountOf(client_->Stderr(), "not started"), c.fault == "big" ? 1 : 0) << client_->Stderr();
  }
}

INSTANTIATE_TEST_SUITE_P(Services, FaultsE2ETest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
