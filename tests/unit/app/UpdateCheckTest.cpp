// The update check of the main frame on the headless display, with the real
// download worker against the stand-in operator: the version comparison,
// what a version document must hold, the copy beside the executable (or the
// document itself where that folder cannot take it), a signed package
// started from its private copy right before the frame ends, and every
// package whose signature fails deleted and refused with the client still
// running.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppMessages.h"
#include "app/ClientConfig.h"
#include "app/MainFrame.h"
#include "platform/base/Resources.h"
#include "platform/base/Text.h"
#include "platform/net/DownloadCache.h"
#include "platform/store/Registry.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/headless/Headless.h"
#include "tests/support/ScriptedEngine.h"
#include "tests/support/TestFiles.h"
#include "tools/operator/OperatorProcess.h"

namespace {

using scripted::ScriptedEngine;

// The product name is not ASCII. It is the config's userClientAbout, the operator's --sign-product
// and the name of the download cache, so paths and the signed product text all carry multibyte
// UTF-8.
constexpr char kProduct[] = "更新帧测试";
// The public key of tools/operator/dev-update-key.pem.
constexpr char kDevPublicKey[] = "M4KBcIqg6QS7nhRbYmiTx5W42mn1G/UWyMPrA71Oe9I=";
// The upper bound for each pumped wait: the whole document-then-package chain, the stalled
// transfer reaching 64 KB, and the server seeing the hang-up.
constexpr int kChainTimeoutMs = 20000;

// The private half of kDevPublicKey. The operator signs packages with it when it is passed as
// --sign-key, so the client's default updateKey accepts them.
std::string DevKeyPath() { return std::string(std::getenv("TORVANE_SOURCE_DIR")) + "/tools/operator/dev-update-key.pem"; }

// Builds the client config that StartFrame installs as XML resource 400. configParam is the URL of
// the version document the frame checks, and empty means no check of its own. updateKey is the key
// that package signatures are verified against. Both are spliced in unescaped, so neither may hold
// a double quote.
std::string ConfigXml(const std::string& configParam, const std::string& updateKey) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><CLIENTCONFIG><CONFIG userClientAbout=\"") + kProduct +
         "\" imClass=\"UpdateFrameTest\" homeUrl=\"http://home.example/client/home.html\" "
         "gameCheck=\"http://game.example/play/\" configParam=\"" +
         configParam + "\" updateKey=\"" + updateKey + "\"/></CLIENTCONFIG>";
}

// Waits, at most timeoutMs, until the file holds a whole line; woken by
// inotify on its folder.
bool WaitForLine(const std::filesystem::path& file, int timeoutMs) {
  // Non-blocking, so the drain loop below ends when no events are left instead of blocking.
  // Close-on-exec keeps the descriptor out of exec'd children.
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  // The folder is watched rather than the file, because the record file does not exist until the
  // package writes it. A failed watch is not checked: poll then just sleeps out the remaining time
  // and the file is read once more.
  inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool found = false;
  // The whole file is reread on every round. It counts only once a newline is in it, so a line
  // still being written is not taken.
  while (!(found = ReadFile(file.string()).find('\n') != std::string::npos)) {
    // The remaining time is recomputed each round, so wake-ups for other files in the folder never
    // stretch the total wait past timeoutMs.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // The poll only wakes the loop; the events themselves carry nothing that is used, since the
    // file is reread anyway.
    if (poll(&p, 1, static_cast<int>(left)) > 0) {
      char buf[4096];
      // Drains every queued event so the next poll blocks until new activity. The non-blocking
      // read returns -1 once the queue is empty.
      while (read(fd, buf, sizeof buf) > 0) {
      }
    }
  }
  close(fd);
  return found;
}

// Counts overlapping matches too, because the search resumes one character after each hit. For
// example, "aa" in "aaa" counts 2.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The reference behaves like 1.0.0.1. Fields compare as integers with no overflow, and missing
// fields count as zero. Trailing non-digits after a field are ignored, and surrounding whitespace
// is allowed. Empty, non-numeric or negative text is never newer.
TEST(IsNewerVersionTest, DottedFieldsCompareAsNumbers) {
  struct Case {
    const char* version;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0.2", true},
      {"1.0.0.10", true},
      {"1.0.1", true},
      {"2.0", true},
      {"2", true},
      {"1.0.0.1.1", true},
      {"1.0.0.2b", true},
      {"1.0.0.99999999999999999999999", true},  // no overflow
      {" 1.0.0.2\n", true},
      {"1.0.0.1", false},
      {"1.0.0.1a", false},
      {"1.0.0.1.0", false},
      {"01.00.0.001", false},
      {"1.0.0.0", false},
      {"1.0.0", false},
      {"0.9.9.99", false},
      {"", false},
      {"abc", false},
      {"-2.0", false},
      {"1.0.0.-2", false},
  };
  // The version is printed in quotes so the whitespace cases can be told apart in a failure.
  for (const Case& c : cases) EXPECT_EQ(IsNewerVersion(c.version), c.newer) << '"' << c.version << '"';
}

// Each test runs a real CMainFrame on the headless backend in a private temporary folder. The
// frame is started through StartFrame and may delete itself, so its liveness is read only through
// the saved window handle.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("torvane-update-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "install");
    // Points these variables into dir_, so whatever the client resolves through them lands in dir_
    // and is removed in TearDown.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      setenv(var, (dir_ / var).c_str(), 1);
    record_ = dir_ / "record.txt";
    // Closing the store and resetting the config make this test load its own config from the
    // resource overridden in StartFrame, not one left by an earlier test.
    store::Close();
    ClientConfig::ResetForTesting();
    // An assertion in SetUp skips the test body if the headless backend cannot start.
    ASSERT_TRUE(ui::InitializeWith(ui::BackendKind::Headless));
    ui::headless::SetWorkArea(RECT{0, 0, 1920, 1050});
    engines_ = std::make_unique<ScriptedEngine::Install>();
  }
  void TearDown() override {
    // The frame deletes itself when its window goes, so only the saved handle is checked. A live
    // frame is ended the way the user would end it, and pumped until the exit has run.
    if (frame_ && IsWindow(frameWnd_)) {
      ::PostMessage(frameWnd_, WM_COMMAND, ID_APP_EXIT, 0);
      ui::PumpUntilIdle();
    }
    // The engines and the UI go only after the frame is gone. ResetQuit clears the quit request
    // that the exit set, and the resource override and operator are dropped last.
    engines_.reset();
    ui::Shutdown();
    ui::ResetQuit();
    ClientConfig::ResetForTesting();
    res::testing::Reset();
    store::Close();
    op_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The stand-in operator, announcing and serving what args say.
  OperatorProcess& StartOperator(std::vector<std::string> args) {
    // Replacing op_ drops any earlier operator. A failed Start is only recorded, so the test goes
    // on and fails at its own later checks.
    op_ = std::make_unique<OperatorProcess>(std::move(args));
    EXPECT_TRUE(op_->Start());
    return *op_;
  }
  // The signing key and product match kDevPublicKey and kProduct, so these arguments yield a
  // package that passes the client's check. --record names the file a package appends its
  // tab-separated line to when it runs.
  std::vector<std::string> SignedArgs(const std::string& version = "1.0.0.2") {
    return {"--version", version, "--sign-key", DevKeyPath(), "--sign-product", kProduct, "--record", record_.string()};
  }
  // The frame, its version check under way; the copy of the version document
  // goes into dir_/install.
  CMainFrame& StartFrame(const std::string& configParam, const std::string& updateKey = kDevPublicKey) {
    // The override must be in place before LoadFrame, because the frame reads its config from this
    // resource. res::testing::Reset in TearDown removes it.
    res::testing::Override("XML", 400, ConfigXml(configParam, updateKey));
    // frame_ is not owned and must not be dereferenced once FrameAlive() is false.
    frame_ = new CMainFrame();  // deletes itself when its window is destroyed
    // Set before the frame loads, so every copy the check makes goes into dir_/install rather than
    // beside the executable.
    frame_->m_strVersionCopyDir = (dir_ / "install").string();
    EXPECT_TRUE(frame_->LoadFrame(128, WS_OVERLAPPEDWINDOW));
    frameWnd_ = frame_->m_hWnd;
    ScriptedEngine::PumpEverything();
    return *frame_;
  }
  // Uses the saved handle, not frame_, because frame_ may already be deleted.
  bool FrameAlive() const { return IsWindow(frameWnd_); }
  // Until the version document was handled and nothing more is downloading.
  bool WaitForChainEnd() {
    // The chain has ended either when the frame is gone, after starting a package, or when the
    // document was handled and no package is queued. FrameAlive is tested first so frame_ is not
    // read after deletion. The call returns false on time-out.
    return ui::PumpUntil(
        [&] { return !FrameAlive() || (frame_->m_bVersionInfoDone && !frame_->m_update.bQueued); }, kChainTimeoutMs);
  }
  // A fresh cache object for kProduct, the product the config gives the frame, lists what the
  // frame's downloads left behind.
  std::vector<net::CacheEntry> CacheEntries() const { return net::DownloadCache(kProduct).Entries(); }
  // Private package copies go one folder below this one, as updates/<folder>/package.sh.
  std::filesystem::path UpdatesFolder() const {
    return std::filesystem::path(net::DownloadCache(kProduct).Folder()) / "updates";
  }
  // A folder that was never created counts as empty.
  bool UpdatesFolderEmpty() const {
    return !std::filesystem::exists(UpdatesFolder()) || std::filesystem::is_empty(UpdatesFolder());
  }
  // Everything in the install folder.
  std::vector<std::string> InstallFolder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "install"))
      names.push_back(e.path().filename().string());
    return names;
  }

  // The package started from its private copy and the frame ended.
  void ExpectUpdateRan() {
    // The chain must end before the record is waited for. The package runs outside the pump, so
    // its line gets a separate 10 s wait.
    ASSERT_TRUE(WaitForChainEnd());
    EXPECT_FALSE(FrameAlive()) << "the frame ends after starting the package";
    EXPECT_TRUE(ui::QuitRequested());
    ASSERT_TRUE(WaitForLine(record_, 10000)) << "the package did not run";
    std::string line = ReadFile(record_.string());
    std::vector<std::string> fields;
    // Splits the first line at tabs until its newline. For example, "a\tb\tc\n" gives three
    // fields, and a line with no newline takes the rest of the text as its last field.
    for (std::size_t start = 0, tab;; start = tab + 1) {
      tab = line.find_first_of("\t\n", start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos || line[tab] == '\n') break;
    }
    ASSERT_EQ(fields.size(), 3u) << line;  // not the tampered package's line
    // The second field is the path the package ran from.
    std::filesystem::path ran = fields[1];
    EXPECT_EQ(ran.filename(), "package.sh");
    // Two levels up is the updates folder itself, which shows that the copy sat in its own
    // subfolder.
    EXPECT_EQ(ran.parent_path().parent_path(), UpdatesFolder()) << "it ran from its private copy";
    // The private folder must be exactly 0700, with no group or other access.
    EXPECT_EQ(std::filesystem::status(ran.parent_path()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(CacheEntries().empty()) << "the version document and the download are gone";
    // The package was fetched once and not retried.
    EXPECT_EQ(CountOf(op_->LogText(), "GET /update/package.sh"), 1);
  }

  std::filesystem::path dir_;
  std::filesystem::path record_;
  std::unique_ptr<ScriptedEngine::Install> engines_;
  std::unique_ptr<OperatorProcess> op_;
  CMainFrame* frame_ = nullptr;
  HWND frameWnd_ = nullptr;
};

TEST_F(UpdateCheckTest, ASignedNewerPackageStartsFromItsPrivateCopyAndTheFrameEnds) {
  OperatorProcess& op = StartOperator(SignedArgs());
  StartFrame(op.Url("/update/version.xml"));
  ExpectUpdateRan();
  // The version document was asked for with the time as its query, once.
  std::string log = op.LogText();
  // The "?" requires the time query. A count of 1 shows the document was asked for once.
  EXPECT_EQ(CountOf(log, "GET /update/version.xml?"), 1) << log;
  EXPECT_TRUE(InstallFolder().empty()) << "the copy beside the executable goes when it was read";
}

// The blocking folder makes the copy fail. The update must then go on from the downloaded
// document, leaving only that folder behind.
TEST_F(UpdateCheckTest, AnInstallFolderThatCannotTakeTheCopyStillUpdates) {
  // A folder named config.xml stands where the copy would go (file modes do
  // not stop root, who runs the tests, from writing).
  std::filesystem::create_directory(dir_ / "install" / "config.xml");
  OperatorProcess& op = StartOperator(SignedArgs());
  StartFrame(op.Url("/update/version.xml"));
  ExpectUpdateRan();
  EXPECT_EQ(InstallFolder(), std::vector<std::string>{"config.xml"}) << "no temporary file is left behind";
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "install" / "config.xml"));
}

TEST_F(UpdateCheckTest, TheCopyReplacesWhatStandsUnderItsNameAndNeverWritesThroughALink) {
  std::filesystem::path victim = dir_ / "victim.txt";
  WriteFile(victim.string(), "precious\n");
  // The link at the copy's name points outside the install folder. Writing through it would
  // overwrite victim.txt.
  std::filesystem::create_symlink(victim, dir_ / "install" / "config.xml");
  OperatorProcess& op = StartOperator(SignedArgs("1.0.0.1"));
  CMainFrame& frame = StartFrame(op.Url("/update/version.xml"));
  ASSERT_TRUE(WaitForChainEnd());
  EXPECT_TRUE(frame.m_update.strUrl.empty()) << "1.0.0.1 is not newer";
  EXPECT_EQ(ReadFile(victim.string()), "precious\n");
  EXPECT_TRUE(InstallFolder().empty()) << "the link was replaced by the copy, and the copy deleted";
  EXPECT_TRUE(CacheEntries().empty());
}

TEST_F(UpdateCheckTest, APackageThatFailsItsCheckIsDeletedAndTheClientKeepsRunning) {
  std::string otherKey = (dir_ / "other.pem").string();
  {
    // A fresh Ed25519 key is valid, but it is not the one the client trusts.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    FILE* f = std::fopen(otherKey.c_str(), "w");
    ASSERT_TRUE(key && f);
    // Written without a passphrase so the operator can load it with --sign-key.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    EVP_PKEY_free(key);
  }
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--version", "1.0.0.2", "--record", record_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::vector<std::string> signedByDev = {"--sign-key", DevKeyPath(), "--sign-product", kProduct};
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string updateKey;
    const char* why;
  };
  // Each reason must appear at the end of the refusal line on stderr. The "another product" case
  // signs without --sign-product.
  const Case cases[] = {
      {"a tampered package", with(plus(signedByDev, {"--tamper"})), kDevPublicKey, "its signature does not match"},
      {"no signature", with({}), kDevPublicKey, "the version document carries no signature"},
      {"another key's signature", with({"--sign-key", otherKey, "--sign-product", kProduct}), kDevPublicKey,
       "its signature does not match"},
      {"a signature for an older version", with(plus(signedByDev, {"--sign-version", "1.0.0.1"})), kDevPublicKey,
       "its signature does not match"},
      {"another product's signature", with({"--sign-key", DevKeyPath()}), kDevPublicKey,
       "its signature does not match"},
      {"a client without updateKey", with(signedByDev), "", "this client has no update key"},
      {"a malformed updateKey", with(signedByDev), "M4KBcIqg6QS7nhRbYmiTx5W42mn1G",
       "this client's update key is not a valid Ed25519 public key"},
  };
  // Each case gets its own operator and frame. StartOperator replaces the previous case's
  // operator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorProcess& op = StartOperator(c.args);
    ::testing::internal::CaptureStderr();
    CMainFrame& frame = StartFrame(op.Url("/update/version.xml"), c.updateKey);
    // The result is asserted only after the capture stops, so a failed wait never leaves stderr
    // captured.
    bool ended = WaitForChainEnd();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(FrameAlive()) << "the client keeps running";
    EXPECT_FALSE(ui::QuitRequested());
    EXPECT_TRUE(frame.m_pHtmlWnd->IsWindowVisible()) << "no window is hidden";
    // The package is downloaded even when the client has no usable key, so the check happens after
    // the download.
    EXPECT_EQ(CountOf(op.LogText(), "GET /update/package.sh"), 1) << "the package was downloaded";
    // Exactly one update line is printed, with the form "torvane: update <version> from <url>
    // deleted, not started: <reason>".
    EXPECT_EQ(CountOf(err, "torvane: update"), 1) << err;
    EXPECT_NE(err.find("torvane: update 1.0.0.2 from " + op.Url("/update/package.sh") + " deleted, not started: " +
                       c.why),
              std::string::npos)
        << err;
    EXPECT_TRUE(CacheEntries().empty()) << "the package file is deleted";
    EXPECT_TRUE(UpdatesFolderEmpty());
    EXPECT_FALSE(std::filesystem::exists(record_)) << "the package never ran";
    EXPECT_TRUE(InstallFolder().empty());

    // Next case: a new frame, a new run.
    ::PostMessage(frameWnd_, WM_COMMAND, ID_APP_EXIT, 0);
    ui::PumpUntilIdle();
    ui::ResetQuit();
    ClientConfig::ResetForTesting();
  }
}

TEST_F(UpdateCheckTest, VersionDocumentsThatAnnounceNoUsableUpdateDoNothing) {
  std::string malformed = (dir_ / "malformed.xml").string();
  // CLIENT is never closed, so the document is not well-formed.
  WriteFile(malformed, "<VERSIONINFO><CLIENT version=\"1.0.0.2\" url=\"http://127.0.0.1:9/p.sh\"></VERSIONINFO>");
  std::string secondElement = (dir_ / "second.xml").string();
  // The announcement sits in the second top-level element, which is not read.
  WriteFile(secondElement, "<A/><VERSIONINFO><CLIENT version=\"1.0.0.2\" url=\"http://127.0.0.1:9/p.sh\"/></VERSIONINFO>");
  // A whole, newer announcement followed by 10 MB: too large to be a version document.
  std::string huge = (dir_ / "huge.xml").string();
  // 10 << 20 is 10485760 bytes inside a comment. The announcement before it is valid and newer, so
  // only the size can reject it.
  WriteFile(huge, "<VERSIONINFO><CLIENT version=\"1.0.0.2\" url=\"http://127.0.0.1:9/p.sh\"/><!--" +
                      std::string(10 << 20, 'x') + "--></VERSIONINFO>");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // empty: no operator at all
  };
  const Case cases[] = {
      {"no server", {}},
      {"404", {"--version-path", "/elsewhere/version.xml"}},
      {"malformed", {"--version-file", malformed}},
      {"CLIENT in the second element", {"--version-file", secondElement}},
      {"10 MB", {"--version-file", huge}},
      {"not newer", SignedArgs("1.0.0.1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Connections to port 9 on loopback fail at once, so the "no server" case fails fast.
    std::string url = "http://127.0.0.1:9/update/version.xml";  // nothing listens on the discard port
    if (!c.args.empty()) url = StartOperator(c.args).Url("/update/version.xml");
    CMainFrame& frame = StartFrame(url);
    ASSERT_TRUE(WaitForChainEnd());
    ASSERT_TRUE(FrameAlive());
    EXPECT_TRUE(frame.m_bVersionInfoDone);
    EXPECT_TRUE(frame.m_update.strUrl.empty()) << frame.m_update.strUrl;
    EXPECT_TRUE(frame.m_pHtmlWnd->IsWindowVisible());
    // The check applies only where an operator ran.
    if (op_) {
      EXPECT_EQ(CountOf(op_->LogText(), "/update/package.sh"), 0);
    }
    EXPECT_TRUE(CacheEntries().empty()) << "the downloaded document is deleted";
    EXPECT_TRUE(InstallFolder().empty());

    ::PostMessage(frameWnd_, WM_COMMAND, ID_APP_EXIT, 0);
    ui::PumpUntilIdle();
    ui::ResetQuit();
    ClientConfig::ResetForTesting();
    // Dropping the operator keeps the log check above from reading a previous case's log.
    op_.reset();
  }
}

// The frame ends while the worker is in the middle of the version document
// (the server sent part of it and then nothing): the transfer is cancelled,
// not waited out, and neither a message nor a file of it is left behind.
TEST_F(UpdateCheckTest, QuittingDuringAStalledVersionDownloadCancelsItAndLeavesNothing) {
  // A server of the test's own: it announces 1 MB, sends 64 KB and then
  // nothing while the socket stays open.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  // A zeroed address means port 0, so the kernel picks a free port, which getsockname reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  StartFrame("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/update/version.xml");

  // Only 65536 of the 1048576 bytes the header announces are sent, so the download can never
  // finish.
  constexpr std::size_t kSent = 65536;
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1048576\r\n\r\n" +
                               std::string(kSent, ' ');
  // Stays -1 until the worker's connection is accepted in the pump below.
  int client = -1;
  std::size_t written = 0;
  const std::string cacheFolder = net::DownloadCache(kProduct).Folder();
  // The cache's temporary files carry the ".dl-" prefix. With the error_code form, a cache folder
  // that does not exist yet gives an empty list instead of an exception.
  auto partialFiles = [&] {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(cacheFolder, ec))
      if (e.path().filename().string().rfind(".dl-", 0) == 0) files.push_back(e.path());
    return files;
  };
  // Under way: what was sent is in the cache's temporary file.
  bool underWay = ui::PumpUntil(
      [&] {
        // Each pump round accepts at most once, then sends whatever the non-blocking socket takes.
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (client < 0) client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0 && written < response.size()) {
          ssize_t n = send(client, response.data() + written, response.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) written += static_cast<std::size_t>(n);
        }
        std::error_code ec;
        // The wait is done when a temporary file holds exactly the 64 KB sent. A failed file_size
        // returns its error value and never matches.
        for (const auto& file : partialFiles())
          if (std::filesystem::file_size(file, ec) == kSent) return true;
        return false;
      },
      kChainTimeoutMs);
  ASSERT_TRUE(underWay) << "sent " << written << " bytes";
  // The document is still unhandled, so the exit below lands mid-transfer.
  EXPECT_FALSE(frame_->m_bVersionInfoDone);

  testing::internal::CaptureStderr();
  ::PostMessage(frameWnd_, WM_COMMAND, ID_APP_EXIT, 0);
  ui::PumpUntilIdle();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(FrameAlive()) << "the frame waits for nothing but its worker";
  // A cancelled transfer says nothing; one that ran into its stall time-out
  // while the frame waited would say that it failed.
  EXPECT_EQ(err.find("failed"), std::string::npos) << err;
  EXPECT_TRUE(ui::QuitRequested());
  EXPECT_TRUE(partialFiles().empty()) << "the cancelled transfer's file is removed";
  EXPECT_TRUE(CacheEntries().empty());
  EXPECT_TRUE(InstallFolder().empty());
  // The worker hung up on the server, which still had the rest to send.
  EXPECT_TRUE(ui::PumpUntil(
      [&] {
        char buf[4096];
        ssize_t n;
        while ((n = recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        }
        return n == 0 || (n < 0 && errno == ECONNRESET);
      },
      kChainTimeoutMs));
  close(client);
  close(server);
}

// ProcessVersionInfo is called directly on files. An announcement is queued only when CLIENT is a
// direct child of the first top-level element, spelled in capitals, newer and with a non-empty
// url, in a document under about 1 MB.
TEST_F(UpdateCheckTest, ProcessVersionInfoQueuesOnlyANewerClientWithAnAddress) {
  // Empty configParam means no check of its own, so the frame is idle while the cases run.
  CMainFrame& frame = StartFrame("");  // no check of its own
  // A package download fails at once, so queueing never leaves a transfer running.
  const std::string pkg = "http://127.0.0.1:9/p.sh";  // downloads fail at once
  struct Case {
    const char* name;
    std::string bytes;
    std::string url;  // queued; "" nothing
  };
  const Case cases[] = {
      {"newer", "<VERSIONINFO><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\" sig=\"s\"/></VERSIONINFO>", pkg},
      {"any root name, declaration, comment and other attributes",
       "<?xml version=\"1.0\"?>\r\n<!-- c --><X a=\"1\"><Y/><CLIENT size=\"9\" version=\"1.0.0.10\" url=\"" + pkg +
           "?a=1&amp;b=2\"/></X>",
       pkg + "?a=1&b=2"},
      {"the first CLIENT counts",
       "<V><CLIENT version=\"1.0.0.1\" url=\"" + pkg + "\"/><CLIENT version=\"9\" url=\"" + pkg + "\"/></V>", ""},
      {"gb2312", text::Utf8ToGb18030("<?xml version=\"1.0\" encoding=\"gb2312\"?><版本><CLIENT version=\"2.0\" url=\"" +
                                     pkg + "\"/></版本>"),
       pkg},
      {"text after a NUL is not read",
       std::string("<V><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/></V>") + '\0' + "<<<garbage", pkg},
      {"not newer", "<V><CLIENT version=\"1.0.0.1\" url=\"" + pkg + "\"/></V>", ""},
      {"no version", "<V><CLIENT url=\"" + pkg + "\"/></V>", ""},
      {"no url", "<V><CLIENT version=\"1.0.0.2\"/></V>", ""},
      {"an empty url", "<V><CLIENT version=\"1.0.0.2\" url=\"\"/></V>", ""},
      {"CLIENT deeper down", "<V><W><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/></W></V>", ""},
      {"CLIENT in the second top-level element",
       "<A/><V><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/></V>", ""},
      {"client in lower case", "<V><client version=\"1.0.0.2\" url=\"" + pkg + "\"/></V>", ""},
      {"CLIENT itself at the top", "<CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/>", ""},
      {"unclosed", "<V><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/>", ""},
      {"empty", "", ""},
      {"over 1 MB", "<V><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\"/>" + std::string(1 << 20, ' ') + "</V>", ""},
  };
  std::string path = (dir_ / "version.xml").string();
  for (const Case& c : cases) {
    // The update state is cleared on each round. A queued announcement blocks later ones, as the
    // end of this test shows.
    frame.m_update = CMainFrame::UPDATE_INFO{};
    WriteFile(path, c.bytes);
    frame.ProcessVersionInfo(path);
    EXPECT_EQ(frame.m_update.strUrl, c.url) << c.name;
    EXPECT_EQ(frame.m_update.bQueued, !c.url.empty()) << c.name;
  }
  frame.m_update = CMainFrame::UPDATE_INFO{};
  // A missing file queues nothing.
  frame.ProcessVersionInfo((dir_ / "missing.xml").string());
  EXPECT_FALSE(frame.m_update.bQueued);

  // What the package's check needs is kept; a second announcement in the
  // same run queues nothing more.
  WriteFile(path, "<V><CLIENT version=\"1.0.0.2\" url=\"" + pkg + "\" sig=\"c2ln\"/></V>");
  frame.ProcessVersionInfo(path);
  EXPECT_EQ(frame.m_update.strVersion, "1.0.0.2");
  EXPECT_EQ(frame.m_update.strSig, "c2ln");
  WriteFile(path, "<V><CLIENT version=\"1.0.0.3\" url=\"" + pkg + "?other\"/></V>");
  frame.ProcessVersionInfo(path);
  EXPECT_EQ(frame.m_update.strVersion, "1.0.0.2");
  EXPECT_EQ(frame.m_update.strUrl, pkg);
}

}  // namespace
