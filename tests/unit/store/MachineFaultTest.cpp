// The store when the machine gets in the way: the database locked by another
// process (shorter and longer than the busy time-out), and the settings on a
// file system that is read-only. Tests run as root, whom file modes do not
// stop, so read-only means a tmpfs remounted read-only; where mount is
// refused those cases are skipped and say why.
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TempStore.h"
#include "platform/store/RegString.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Velmora\\Amber";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

HKEY CreateKey() {
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  return h;
}
std::string Query(HKEY h, const char* name) {
  std::string text;
  return RegQueryString(h, name, &text) == ERROR_SUCCESS ? text : "<missing>";
}

// Another process holding the database's write lock (BEGIN EXCLUSIVE) for
// holdMs; constructed once the lock is held.
class LockHolder {
 public:
  LockHolder(const std::string& db, int holdMs) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      sqlite3* c = nullptr;
      char ok = sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(c, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
                    ? '1'
                    : '0';
      if (write(fds[1], &ok, 1) != 1) _exit(1);
      usleep(static_cast<useconds_t>(holdMs) * 1000);
      sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(c);
      _exit(0);
    }
    close(fds[1]);
    char ok = '0';
    m_held = read(fds[0], &ok, 1) == 1 && ok == '1';
    close(fds[0]);
  }
  ~LockHolder() { Wait(); }
  bool Held() const { return m_held; }
  void Wait() {
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_held = false;
};

using MachineFaultTest = TempStore;

// The settings as an earlier run left them, the store closed again.
void WriteOldSettings() {
  HKEY h = CreateKey();
  EXPECT_EQ(RegSetString(h, "AlwaysTop", "1"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetString(h, "HotKey", "1601"), ERROR_SUCCESS);
  RegCloseKey(h);
  store::Close();
}

TEST_F(MachineFaultTest, ALockedDatabaseIsWaitedForOrReportedOnceAndNothingIsLost) {
  struct Case {
    const char* name;
    int holdMs;        // how long the other process holds the lock
    bool saved;        // the write made while it held the lock got through
  };
  // The busy time-out is 10 s: a lock of a second is waited for, one of 12 s is not.
  const Case cases[] = {{"short lock", 1000, true}, {"lock beyond the busy time-out", 12000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteOldSettings();
    HKEY h = CreateKey();
    ASSERT_EQ(Query(h, "AlwaysTop"), "1");
    LockHolder lock(DbPath(), c.holdMs);
    ASSERT_TRUE(lock.Held());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Query(h, "HotKey"), "1601") << "a reader is not stopped by a writer's lock";
    LONG r = RegSetString(h, "AlwaysTop", "2");
    LONG r2 = RegSetString(h, "HotKey", "1602");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.saved ? ERROR_SUCCESS : ERROR_CANTWRITE);
    EXPECT_FALSE(store::UsingMemoryFallback()) << "a busy file is still the user's settings";
    if (c.saved) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.find("torvane: settings database " + DbPath() + ": it is locked by another process; "
                         "a setting could not be saved\n"),
                0u)
          << err;
      EXPECT_EQ(err.find("torvane:"), err.rfind("torvane:")) << "said more than once: " << err;
    }
    lock.Wait();
    // Once the lock is gone the file takes writes again; nothing else changed.
    EXPECT_EQ(RegSetString(h, "UseHotKey", "1"), ERROR_SUCCESS);
    RegCloseKey(h);
    store::Close();
    h = CreateKey();
    EXPECT_EQ(Query(h, "AlwaysTop"), c.saved ? "2" : "1");
    EXPECT_EQ(Query(h, "HotKey"), (c.saved || r2 == ERROR_SUCCESS) ? "1602" : "1601");
    EXPECT_EQ(Query(h, "UseHotKey"), "1");
    RegCloseKey(h);
    store::Close();
    std::filesystem::remove_all(m_dir + "/velmora");
  }
}

TEST_F(MachineFaultTest, SettingsOnAReadOnlyFileSystemAreReadAndLeftAsTheyWere) {
  const std::string folder = m_dir + "/velmora";
  std::filesystem::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "); this case needs root with CAP_SYS_ADMIN";
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{folder};
  WriteOldSettings();
  const std::string before = ReadAll(DbPath());
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

  ::testing::internal::CaptureStderr();
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WRITE, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, "AlwaysTop"), "1");
  EXPECT_EQ(Query(h, "HotKey"), "1601");
  EXPECT_EQ(RegSetString(h, "AlwaysTop", "5"), ERROR_CANTWRITE);
  EXPECT_EQ(Query(h, "AlwaysTop"), "1");
  RegCloseKey(h);
  store::Close();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "torvane: settings database " + DbPath() +
                     ": it is on a read-only file system; settings changed in this run are not saved\n");
  EXPECT_EQ(ReadAll(DbPath()), before);
  EXPECT_FALSE(std::filesystem::exists(DbPath() + "-wal"));
}

}  // namespace
