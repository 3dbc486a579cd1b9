// Faults of the machine against the real client (gtk backend, WebKitGTK)
// under a private Xvfb, against the stand-in operator on the test port 18691:
// the download cache folder full, read-only or a file; the settings database
// locked by another process or damaged; HOME read-only; the engine's web and
// network processes killed during the game; the client killed during an
// update download and started again.
//
// Every client is started under the tagged name machine_hbhx.bin, which the
// operator knows: the game window opens at once with the calm game page (the
// sea colour and nothing else), so "the game is playable" is a screenshot of
// the game window that shows the sea. What else each case checks is what a
// person would: a clear line on stderr, the settings as torvane-reg reads
// them, the files left behind, and SIGTERM ending the client with 0.
//
// Tests run as root: file modes do not stop root, so read-only places are
// read-only mounts (tmpfs remounted ro) or a file where a folder should be.
// A machine where mount is refused skips those cases and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientProcess.h"
#include "tests/support/DesktopProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceReader.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/operator/OperatorProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPort = 18691;
constexpr char kProduct[] = "机器故障测试";
constexpr char kGameUrl[] = "http://127.0.0.1:18691/play/index.html?calm=1";
constexpr int kWaitMs = 60000;
constexpr std::uint32_t kSea = 0x0e1a33;  // the game page's background

std::string Bin(const std::string& name) { return std::string(std::getenv("TORVANE_TEST_BIN")) + "/" + name; }
std::string DevKeyPath() { return std::string(std::getenv("TORVANE_SOURCE_DIR")) + "/tools/operator/dev-update-key.pem"; }
std::string SettingsKey() { return std::string("HKCU\\SOFTWARE\\Velmora\\") + kProduct; }

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a shell command; its stdout and stderr, and its exit code.
std::string RunShell(const std::string& cmd, int* code = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The pids of every process below pid (children, their children, ...).
std::vector<pid_t> Descendants(pid_t pid) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(e.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1) parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> found;
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& [p, pp] : parent)
      if ((pp == pid || std::find(found.begin(), found.end(), pp) != found.end()) &&
          std::find(found.begin(), found.end(), p) == found.end()) {
        found.push_back(p);
        grew = true;
      }
  }
  return found;
}
// The descendants of pid whose program is named program.
std::vector<pid_t> EngineProcesses(pid_t pid, const std::string& program) {
  std::vector<pid_t> out;
  for (pid_t p : Descendants(pid)) {
    std::string cmdline = ReadFile("/proc/" + std::to_string(p) + "/cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (fs::path(argv0).filename() == program) out.push_back(p);
  }
  return out;
}

// Another process's hold on the settings database: BEGIN EXCLUSIVE from
// this test process (a separate process from the client) for holdMs, then,
// when `change` is given, that statement inside the transaction, and COMMIT.
class SettingsLock {
 public:
  bool Take(const std::string& db, const std::string& change = "") {
    if (sqlite3_open_v2(db.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    if (sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    return change.empty() || sqlite3_exec(m_db, change.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Commits after holdMs, from a thread of its own.
  void ReleaseAfter(int holdMs) {
    m_thread = std::thread([this, holdMs] {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return m_stop; });
      sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
      m_released = true;
    });
  }
  bool Released() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
  }
  ~SettingsLock() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    sqlite3_close_v2(m_db);
  }

 private:
  sqlite3* m_db = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_released = false;
};

class MachineE2E : public WithVirtualDisplay<::testing::Test> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HasDisplay()) << "no Xvfb";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() / ("torvane-machine-e2e-" + std::to_string(getpid()) + "-" + name);
    std::error_code ec;
    fs::remove_all(root_, ec);
    for (const char* sub : {"install", "home", "config", "cache", "data"}) fs::create_directories(root_ / sub);
    // The client as a player installs it, under the tagged name the operator
    // knows; TORVANE_KEEP_NAME keeps that name.
    exe_ = root_ / "install" / "machine_hbhx.bin";
    fs::copy_file(Bin("torvane-machine-fixture"), exe_);
    record_ = root_ / "record.txt";
    env_ = {
        "TORVANE_BACKEND=gtk",
        "TORVANE_OPENER=/bin/true",
        "TORVANE_KEEP_NAME=1",
        "HOME=" + (root_ / "home").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "XDG_DATA_HOME=" + (root_ / "data").string(),
    };
    ASSERT_TRUE(probe_.Open());
  }
  void TearDown() override {
    client_.reset();
    op_.reset();
    probe_.Close();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    if (std::getenv("TORVANE_E2E_KEEP")) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // ---- the machine ----
  // A tmpfs of `size` at dir; false (with why) when mount is refused.
  bool MountTmpfs(const fs::path& dir, const std::string& size, std::string* why) {
    fs::create_directories(dir);
    std::string options = "size=" + size + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      *why = "cannot mount a tmpfs on " + dir.string() + " (" + std::strerror(errno) +
             "); these cases need root with CAP_SYS_ADMIN";
      return false;
    }
    mounts_.push_back(dir);
    return true;
  }
  bool RemountReadOnly(const fs::path& dir) {
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills the file system of dir until no byte is left.
  static void Fill(const fs::path& dir) {
    int fd = open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

  // ---- the operator ----
  void StartOperator(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--tag", std::string("hbhx=") + kGameUrl, "--record", record_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    op_ = std::make_unique<OperatorProcess>(args);
    ASSERT_TRUE(op_->Start(kPort));
  }
  // A newer package, signed with the key the client trusts.
  std::vector<std::string> SignedUpdate() const {
    return {"--version", "1.0.0.2", "--sign-key", DevKeyPath(), "--sign-product", kProduct};
  }

  // ---- the client ----
  // Starts the client with the case's environment (extra entries replace
  // the defaults) and its timing trace on a pipe; stderr goes to a file of
  // its own for each start.
  void StartClient(const std::vector<std::string>& extra = {}) {
    client_ = std::make_unique<ClientProcess>();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETFD, 0);  // the client's end crosses exec
    std::vector<std::string> env = env_;
    for (const std::string& e : extra) {
      std::string name = e.substr(0, e.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& d) { return d.rfind(name, 0) == 0; }),
                env.end());
      env.push_back(e);
    }
    env.push_back("TORVANE_TRACE_FD=" + std::to_string(fds[1]));
    ClientProcess::Options o;
    o.path = exe_.string();
    o.env = env;
    o.errPath = (root_ / ("client-stderr-" + std::to_string(++starts_) + ".txt")).string();
    o.readyPipe = true;
    bool started = client_->Start(o);
    close(fds[1]);
    trace_.Reset(fds[0]);
    ASSERT_TRUE(started);
    ASSERT_TRUE(client_->WaitReady(kWaitMs)) << "the client did not start: " << client_->Describe() << "\n"
                                             << client_->Stderr();
  }
  // Starts the client again with room to update: the package is started,
  // the client ends with 0 and the package ran.
  void StartClientThatUpdates() {
    StartClient();
    ASSERT_FALSE(WaitForEvent("update-package-started").empty()) << client_->Stderr();
    ASSERT_TRUE(client_->WaitExit(30000)) << "the client keeps running after starting the package";
    EXPECT_TRUE(client_->ExitedWith(0)) << client_->Describe();
    ASSERT_TRUE(DesktopProbe::WaitUntil([&] { return ReadFile(record_.string()).find('\n') != std::string::npos; },
                                        30000))
        << "the package did not run";
  }

  int EventCount(const std::string& event) { return trace_.Count(event); }
  // Waits until the trace holds the event `count` times; that line, or "".
  std::string WaitForEvent(const std::string& event, int count = 1, int timeoutMs = kWaitMs) {
    return trace_.WaitFor(event, count, timeoutMs);
  }

  // The client's largest mapped window: the game window, maximised.
  std::optional<ProbedWindow> GameWindow() {
    std::optional<ProbedWindow> best;
    for (const ProbedWindow& w : probe_.WindowsOf(client_->Pid()))
      if (w.viewable && !w.overrideRedirect && (!best || w.width * w.height > best->width * best->height)) best = w;
    return best;
  }
  // The game window shows the game page: most of it is the sea.
  bool GameShown(const std::string& shotName) {
    std::optional<ProbedWindow> w = GameWindow();
    if (!w || w->width < 400 || w->height < 300) return false;
    gfx::Surface s = DesktopProbe::Screenshot((root_ / shotName).string());
    if (s.width() == 0) return false;
    long sea = 0, all = 0;
    for (int y = w->y + w->height / 8; y < w->y + w->height * 7 / 8; y += 4)
      for (int x = w->x + w->width / 8; x < w->x + w->width * 7 / 8; x += 4) {
        if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) continue;
        ++all;
        sea += (s.Pixel(x, y) & 0xFFFFFF) == kSea;
      }
    return all > 0 && sea * 10 >= all * 9;
  }
  void ExpectGameShown(const std::string& shotName) {
    EXPECT_TRUE(DesktopProbe::WaitUntil([&] { return GameShown(shotName); }, kWaitMs, 500))
        << "the game page does not show in the game window (" << (root_ / shotName) << ")\n"
        << client_->Stderr();
  }
  void ExpectTerminatesCleanly() {
    ASSERT_TRUE(client_->Running()) << "the client ended by itself: " << client_->Describe() << "\n"
                                    << client_->Stderr();
    client_->Signal(SIGTERM);
    ASSERT_TRUE(client_->WaitExit(30000)) << "SIGTERM did not end the client";
    EXPECT_TRUE(client_->ExitedWith(0)) << client_->Describe() << "\n" << client_->Stderr();
  }

  // ---- the settings ----
  std::string Reg(const std::string& args, const fs::path& configHome, int* code = nullptr) {
    return RunShell("XDG_CONFIG_HOME=" + Quoted(configHome.string()) + " " + Quoted(Bin("torvane-reg")) + " " + args, code);
  }
  // The player's settings from an earlier run.
  void WriteOldSettings(const fs::path& configHome, bool withUseHotKey = true) {
    int code = 0;
    for (const char* v : {"AlwaysTop REG_SZ 1", "HotKey REG_SZ 1601", "UseHotKey REG_SZ 1"}) {
      if (!withUseHotKey && std::strncmp(v, "UseHotKey", 9) == 0) continue;
      std::string out = Reg("set " + Quoted(SettingsKey()) + " " + v, configHome, &code);
      ASSERT_EQ(code, 0) << out;
    }
  }
  std::string Settings(const fs::path& configHome) { return Reg("query " + Quoted(SettingsKey()), configHome); }
  void ExpectOldSettings(const fs::path& configHome, const char* useHotKey = "1") {
    std::string settings = Settings(configHome);
    for (std::string line : {std::string("AlwaysTop\tREG_SZ\t1"), std::string("HotKey\tREG_SZ\t1601"),
                             std::string("UseHotKey\tREG_SZ\t") + useHotKey})
      EXPECT_NE(settings.find(line), std::string::npos) << line << " is gone:\n" << settings;
  }

  fs::path CacheFolder() const { return root_ / "cache" / "velmora" / kProduct; }
  fs::path Database() const { return root_ / "config" / "velmora" / "registry.db"; }

  DesktopProbe probe_;
  fs::path root_, exe_, record_;
  std::vector<std::string> env_;
  std::vector<fs::path> mounts_;
  std::unique_ptr<OperatorProcess> op_;
  std::unique_ptr<ClientProcess> client_;
  int starts_ = 0;
  TraceReader trace_;
};

// ---------------------------------------------------------------------------
// 1. The download cache folder full, read-only, or a file.

enum class CacheFault { Full, ReadOnly, AFile };
struct CacheCase {
  const char* name;
  CacheFault fault;
  const char* why;  // what stderr says about the version document's download
};
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class MachineCacheE2E : public MachineE2E, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(MachineCacheE2E, TheGameStillPlaysAndTheUpdateComesOnceThereIsRoom) {
  const CacheCase& c = GetParam();
  std::string why;
  if (c.fault == CacheFault::AFile) {
    fs::create_directories(CacheFolder().parent_path());
    WriteFile(CacheFolder().string(), "a file where the cache folder should be");
  } else {
    if (!MountTmpfs(CacheFolder(), "256k", &why)) GTEST_SKIP() << why;
    if (c.fault == CacheFault::Full) Fill(CacheFolder());
    if (c.fault == CacheFault::ReadOnly) {
      ASSERT_TRUE(RemountReadOnly(CacheFolder())) << std::strerror(errno);
    }
  }
  WriteOldSettings(root_ / "config");
  StartOperator(SignedUpdate());
  StartClient();
  ExpectGameShown("cache-fault.png");
  std::string line = WaitForEvent("update-check");
  // The version document could not be kept: no update this run, and stderr
  // names the download and why.
  EXPECT_EQ(line.substr(line.rfind(' ') + 1), "document") << line;
  std::string err = client_->Stderr();
  EXPECT_EQ(CountOf(err, "torvane: download of http://127.0.0.1:18691/update/version.xml"), 1) << err;
  EXPECT_NE(err.find(c.why), std::string::npos) << err;
  ExpectTerminatesCleanly();
  EXPECT_FALSE(fs::exists(record_)) << "a package ran";
  ExpectOldSettings(root_ / "config");
  if (c.fault == CacheFault::Full) {
    std::vector<std::string> left = Names(CacheFolder());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.rfind(".dl-", 0) == 0; }), 0)
        << "a partial download is left behind";
  }

  // Room again: the next start takes the update.
  if (c.fault == CacheFault::AFile) {
    fs::remove(CacheFolder());
  } else {
    umount2(CacheFolder().c_str(), MNT_DETACH);
    mounts_.pop_back();
  }
  ASSERT_NO_FATAL_FAILURE(StartClientThatUpdates());
}

INSTANTIATE_TEST_SUITE_P(
    Folder, MachineCacheE2E,
    ::testing::Values(CacheCase{"Full", CacheFault::Full, "No space left on device"},
                      CacheCase{"ReadOnly", CacheFault::ReadOnly, "Read-only file system"},
                      CacheCase{"AFileInItsPlace", CacheFault::AFile, "cannot create the folder"}),
    [](const ::testing::TestParamInfo<CacheCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// 2. The settings database locked by another process, or damaged.

TEST_F(MachineE2E, SettingsLockedAtStartAreWrittenOnceTheLockIsGone) {
  WriteOldSettings(root_ / "config", /*withUseHotKey=*/false);
  SettingsLock lock;
  ASSERT_TRUE(lock.Take(Database().string()));
  lock.ReleaseAfter(3000);
  StartOperator();
  StartClient();  // the missing UseHotKey is written at start: it waits for the lock
  EXPECT_TRUE(lock.Released()) << "the client was ready before the lock went: it did not wait to write";
  ExpectGameShown("settings-locked-at-start.png");
  ExpectOldSettings(root_ / "config", "0");
  ExpectTerminatesCleanly();
  EXPECT_EQ(CountOf(client_->Stderr(), "settings database"), 0) << "nothing was lost, nothing to say:\n"
                                                                 << client_->Stderr();
  ExpectOldSettings(root_ / "config", "0");
}

TEST_F(MachineE2E, SettingsLockedAtExitAreWrittenOnceTheLockIsGone) {
  WriteOldSettings(root_ / "config");
  StartOperator();
  StartClient();
  ExpectGameShown("settings-locked-at-exit.png");
  // Another process takes the write lock and, inside it, removes a value;
  // the client's write-back at exit waits for the lock and puts it back.
  SettingsLock lock;
  ASSERT_TRUE(lock.Take(Database().string(), "DELETE FROM vals WHERE name='AlwaysTop'"));
  lock.ReleaseAfter(3000);
  ExpectTerminatesCleanly();
  EXPECT_TRUE(lock.Released());
  EXPECT_EQ(CountOf(client_->Stderr(), "settings database"), 0) << client_->Stderr();
  ExpectOldSettings(root_ / "config");
}

TEST_F(MachineE2E, DamagedSettingsAreReportedOnceAndLeftAsTheyWere) {
  fs::create_directories(Database().parent_path());
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919) % 251);
  WriteFile(Database().string(), garbage);
  chmod(Database().c_str(), 0600);
  StartOperator();
  StartClient();
  ExpectGameShown("settings-damaged.png");
  ExpectTerminatesCleanly();
  std::string err = client_->Stderr();
  EXPECT_EQ(CountOf(err, "torvane: settings database " + Database().string() + ": "), 1) << err;
  EXPECT_NE(err.find("kept in memory for this run"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(Database().string()), garbage) << "the damaged file was changed";
  EXPECT_FALSE(fs::exists(Database().string() + "-wal"));
}

// ---------------------------------------------------------------------------
// 3. HOME read-only, the XDG folders taken from it.

TEST_F(MachineE2E, AReadOnlyHomeKeepsTheOldSettingsAndTheGamePlays) {
  fs::path home = root_ / "rohome";
  std::string why;
  if (!MountTmpfs(home, "8m", &why)) GTEST_SKIP() << why;
  WriteOldSettings(home / ".config");
  std::string before = ReadFile((home / ".config" / "velmora" / "registry.db").string());
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(RemountReadOnly(home)) << std::strerror(errno);
  StartOperator(SignedUpdate());
  StartClient({"HOME=" + home.string(), "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="});
  ExpectGameShown("home-read-only.png");
  ASSERT_FALSE(WaitForEvent("update-check").empty());
  ExpectTerminatesCleanly();
  std::string err = client_->Stderr();
  EXPECT_LE(CountOf(err, "torvane: settings database"), 1) << err;
  EXPECT_EQ(CountOf(err, "torvane: download of http://127.0.0.1:18691/update/version.xml"), 1) << err;
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(ReadFile((home / ".config" / "velmora" / "registry.db").string()), before);
  ExpectOldSettings(home / ".config");
}

// ---------------------------------------------------------------------------
// 4. The engine's web process or network process killed during the game.

struct EngineCase {
  const char* name;
  const char* program;  // the engine's helper, a child of the client
  bool reloadsByItself;  // the client reloads the game (a web process it lost)
};
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class MachineEngineE2E : public MachineE2E, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(MachineEngineE2E, TheGameComesBack) {
  const EngineCase& c = GetParam();
  StartOperator();
  StartClient();
  ASSERT_FALSE(WaitForEvent("game-document-complete").empty());
  ExpectGameShown("engine-before.png");
  const int loads = EventCount("game-document-complete");
  const int requests = CountOf(op_->LogText(), "GET /play/index.html");
  std::vector<pid_t> victims = EngineProcesses(client_->Pid(), c.program);
  ASSERT_FALSE(victims.empty()) << "no " << c.program << " below the client";
  for (pid_t p : victims) kill(p, SIGKILL);
  if (c.reloadsByItself) {
    // The lost page is loaded again, and stderr says so.
    ASSERT_FALSE(WaitForEvent("game-document-complete", loads + 1).empty()) << client_->Stderr();
    std::string err = client_->Stderr();
    // (WebKit tells a process killed by a signal as "crashed".)
    EXPECT_EQ(CountOf(err, std::string("torvane: the browser's web process crashed; reloading ") + kGameUrl + "\n"), 1)
        << err;
  } else {
    // The page on screen lives on; the player's reload (F5) brings the game
    // again through a new network process.
    std::optional<ProbedWindow> w = GameWindow();
    ASSERT_TRUE(w);
    ASSERT_TRUE(DesktopProbe::Xdo("mousemove " + std::to_string(w->x + w->width / 2) + " " +
                                  std::to_string(w->y + w->height / 2) + " key F5"));
    ASSERT_FALSE(WaitForEvent("game-document-complete", loads + 1).empty()) << client_->Stderr();
  }
  EXPECT_GT(CountOf(op_->LogText(), "GET /play/index.html"), requests) << "the game page was not asked for again";
  ExpectGameShown(std::string("engine-after-") + c.name + ".png");
  ExpectTerminatesCleanly();
}

INSTANTIATE_TEST_SUITE_P(Killed, MachineEngineE2E,
                         ::testing::Values(EngineCase{"WebProcess", "WebKitWebProcess", true},
                                           EngineCase{"NetworkProcess", "WebKitNetworkProcess", false}),
                         [](const ::testing::TestParamInfo<EngineCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// 5. The client killed during the update download, and started again.

TEST_F(MachineE2E, AClientKilledDuringTheUpdateDownloadDownloadsAgainAndUpdates) {
  // 200 KiB of package in 4 KiB pieces, 100 ms apart: about five seconds.
  std::vector<std::string> args = SignedUpdate();
  for (const char* a : {"--package-pad", "204800", "--fault", "/update/package.sh=slow"}) args.push_back(a);
  StartOperator(args);
  StartClient();
  std::string check = WaitForEvent("update-check");
  ASSERT_NE(check.find("package http://127.0.0.1:18691/update/package.sh"), std::string::npos) << check;
  auto partial = [&] {
    for (const std::string& n : Names(CacheFolder())) {
      std::error_code ec;
      if (n.rfind(".dl-", 0) == 0 && fs::file_size(CacheFolder() / n, ec) >= 16384) return true;
    }
    return false;
  };
  ASSERT_TRUE(DesktopProbe::WaitUntil(partial, kWaitMs, 20)) << "the package download never started";
  client_->Signal(SIGKILL);
  ASSERT_TRUE(client_->WaitExit(10000));
  EXPECT_EQ(EventCount("update-package-loaded"), 0) << "the kill came too late";

  // Nothing complete-looking is left: the partial file is a hidden
  // temporary the index does not list, and no copy waits to be started.
  for (const std::string& n : Names(CacheFolder()))
    EXPECT_TRUE(n == "index" || n == "index.lock" || n == "webkit" || n == "updates" || n.rfind(".dl-", 0) == 0)
        << n;
  EXPECT_EQ(ReadFile((CacheFolder() / "index").string()).find("package.sh"), std::string::npos);
  EXPECT_TRUE(Names(CacheFolder() / "updates").empty());
  EXPECT_FALSE(fs::exists(record_)) << "a package ran";

  // Started again: the whole package again, verified, started.
  ASSERT_NO_FATAL_FAILURE(StartClientThatUpdates());
  EXPECT_EQ(ReadFile(record_.string()).find("tampered"), std::string::npos);
  EXPECT_EQ(CountOf(op_->LogText(), "GET /update/package.sh fault slow begins"), 2) << op_->LogText();
  for (const std::string& n : Names(CacheFolder()))
    EXPECT_NE(n.rfind(".dl-", 0), 0u) << "the killed run's partial download is still there: " << n;
}

}  // namespace
