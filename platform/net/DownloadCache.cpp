/*
 * Keeps downloaded files in one folder per product under the user's cache home, with a text index
 * that lists each file's name, size and address. Download makes the folder private and sweeps
 * temporary files that killed downloads left behind. It then writes into a locked temporary file
 * through DownloadToFd, renames that file to a name derived from the address, and appends a row
 * under an exclusive flock on index.lock. Remove and RemoveIf delete matching files and rewrite
 * the index without their rows. Entries and Lookup read the index under a shared lock and skip
 * rows whose files are gone. The index is always replaced whole, through a temporary file and
 * rename.
 */
#include "platform/net/DownloadCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/Paths.h"

namespace net {
namespace {

// Index file: a header line, then one line an entry:
//   <file name> TAB <size> TAB <address, with '%' and control bytes as %XX>
constexpr const char* kIndexHeader = "torvane-download-cache 1";

// One index line: a file name inside the folder, the byte count reported by the transfer, and the
// address unescaped.
struct Row {
  std::string file;
  long long size = 0;
  std::string url;
};

// Guards g_defaultProduct, which SetDefaultProduct and DefaultProduct may use from different
// threads.
std::mutex g_defaultMutex;
std::string g_defaultProduct = "default";

// Makes a product name usable as one path component. Control bytes, DEL and '/' become '_', so
// "a/b" gives "a_b". A name longer than 200 bytes is cut back to a UTF-8 character boundary. An
// empty name, "." and ".." become "_", so the component can never name the vendor folder or its
// parent.
std::string SafeComponent(const std::string& name) {
  std::string s;
  for (unsigned char c : name) s += (c < 0x20 || c == 0x7f || c == '/') ? '_' : static_cast<char>(c);
  if (s.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    s.resize(cut);
  }
  if (s.empty() || s == "." || s == "..") s = "_";
  return s;
}

// Escapes only '%', control bytes and DEL, so a tab or newline in an address cannot split an index
// line: a tab becomes %09 and a literal '%' becomes %25. UnescapeUrl turns both back.
std::string EscapeUrl(const std::string& url) {
  std::string r;
  char buf[4];
  for (unsigned char c : url) {
    if (c == '%' || c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// Reverses EscapeUrl. A '%' not followed by two hex digits fails the line, and ReadIndex then
// treats the whole index as corrupt.
bool UnescapeUrl(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // For "ab%4" (size 4, '%' at 2), 2 + 2 >= 4 rejects the escape as cut short.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return false;
    *out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
    // Skips the two digits just decoded; the loop's ++i then steps past the second one.
    i += 2;
  }
  return true;
}

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// <32 hex digits>-<6 letters or digits>[.<1 to 8 letters or digits>]: the only
// names the cache writes, and so the only ones it will touch.
bool ValidFileName(const std::string& n) {
  // The shortest accepted name is 39 bytes: 32 hex digits, the dash at index 32, then six
  // characters at 33 to 38.
  if (n.size() < 39 || n[32] != '-') return false;
  for (size_t i = 0; i < 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
  for (size_t i = 33; i < 39; ++i)
    if (!IsAlnum(n[i])) return false;
  if (n.size() == 39) return true;
  // With an extension, '.' sits at index 39 and 1 to 8 characters follow, so the total length is
  // 41 to 48.
  if (n[39] != '.' || n.size() < 41 || n.size() > 48) return false;
  for (size_t i = 40; i < n.size(); ++i)
    if (!IsAlnum(n[i])) return false;
  return true;
}

// Lowercase hex of the SHA-256 of data, 64 characters. Download keeps the first 32 of them, which
// is what ValidFileName expects.
std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// ".xml" for ".../version.xml?123": the address's last path segment's
// extension when it is 1 to 8 letters or digits, else "".
std::string ExtensionOf(const std::string& url) {
  // Query and fragment go first, so "version.xml?123" is judged by "version.xml".
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t scheme = path.find("://");
  // With a scheme, the host is dropped so that a dot in the host name is not read as an extension.
  // An address with nothing after the host yields "".
  if (scheme != std::string::npos) {
    size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "" : path.substr(slash);
  }
  // Takes the last segment: "/a/b.tar.gz" gives "b.tar.gz", and the last dot then yields ".gz".
  std::string last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  size_t dot = last.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return "";
  for (char c : ext)
    if (!IsAlnum(c)) return "";
  return "." + ext;
}

// True only for a regular file, so a directory or a missing path counts as absent. size is filled
// only on success.
bool FileExists(const std::string& path, long long* size = nullptr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<long long>(st.st_size);
  return true;
}

// Holds the folder's lock file locked (exclusive or shared) while alive.
class IndexLock {
 public:
  // Opens (creating if needed, mode 0600) the folder's index.lock and waits in flock until the
  // lock is granted. A signal interrupting the wait only causes a retry; any other failure is
  // reported and leaves Held() false.
  IndexLock(const std::string& folder, bool exclusive) {
    std::string path = folder + "/index.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::fprintf(stderr, "torvane: cannot open the download cache lock %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return;
    }
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        std::fprintf(stderr, "torvane: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~IndexLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // Callers must check this, because the object is constructed even when the lock could not be
  // opened or taken.
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the index; a missing index is empty, a corrupt one is reported and
// read as empty.
std::vector<Row> ReadIndex(const std::string& path) {
  // One bad line empties the whole result, not just that row. The next WriteIndex then writes an
  // index with none of the earlier entries.
  std::vector<Row> rows;
  std::ifstream in(path, std::ios::binary);
  if (!in) return rows;
  std::string line;
  int lineNo = 0;
  auto corrupt = [&](const char* why) {
    std::fprintf(stderr, "torvane: the download cache index %s is corrupt (line %d: %s); treating it as empty\n",
                 path.c_str(), lineNo, why);
    rows.clear();
    return rows;
  };
  if (!std::getline(in, line)) return rows;  // an empty file: nothing yet
  lineNo = 1;
  if (line != kIndexHeader) return corrupt("unknown header");
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty()) continue;
    size_t t1 = line.find('\t');
    // t2 stays npos when the first tab is missing, so one check covers both absent separators.
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return corrupt("missing fields");
    Row r;
    r.file = line.substr(0, t1);
    if (!ValidFileName(r.file)) return corrupt("bad file name");
    std::string size = line.substr(t1 + 1, t2 - t1 - 1);
    // At most 18 digits keeps stoll inside long long. Signs and spaces are refused before the
    // conversion.
    if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != std::string::npos)
      return corrupt("bad size");
    r.size = std::stoll(size);
    // An empty address is refused as well, since every operation matches rows by address.
    if (!UnescapeUrl(line.substr(t2 + 1), &r.url) || r.url.empty()) return corrupt("bad address");
    rows.push_back(std::move(r));
  }
  return rows;
}

// Makes <cache home>/velmora/<product> and its vendor folder private to this
// user (0700; an older, open one of ours is closed to others). What it holds
// (the index, downloads and their temporary files) is created 0600.
bool MakeCacheFolder(const std::string& folder) {
  // Splits the folder into the vendor folder's parent and a "vendor/product" tail: "/h/.cache/v/p"
  // gives "/h/.cache" and "v/p". It fails when the path has no two '/' to split at.
  std::size_t product = folder.find_last_of('/');
  std::size_t vendor = product == std::string::npos || product == 0 ? std::string::npos
                                                                     : folder.find_last_of('/', product - 1);
  if (vendor == std::string::npos) return false;
  return paths::MakePrivateDirs(folder.substr(0, vendor), folder.substr(vendor + 1));
}

}  // namespace

// Removes what downloads that were cut short (a client killed in the middle)
// left behind: temporary files of this user that no running download holds.
static void SweepStalePartials(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  // A ".dl-" file is opened without following links and without blocking. It is unlinked only when
  // it is a regular file of the effective user and a non-blocking exclusive flock succeeds. A
  // running Download holds that flock, so its file stays.
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, ".dl-", 4) != 0) continue;
    std::string path = folder + "/" + e->d_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(dir);
}

// Lets callers prepare the folder ahead of time; Download runs the same check on every call.
bool DownloadCache::MakePrivateFolder() const { return MakeCacheFolder(folder_); }

namespace {

// Replaces the index atomically with rows whose files still exist.
bool WriteIndex(const std::string& folder, const std::vector<Row>& rows) {
  // mkostemp rewrites the six X's in place with a unique suffix, which is why tmp is a mutable
  // string.
  std::string tmp = folder + "/.index-XXXXXX";
  std::string content = std::string(kIndexHeader) + "\n";
  for (const Row& r : rows) {
    // Rows whose files have disappeared are dropped here, so each rewrite also prunes the index.
    if (!FileExists(folder + "/" + r.file)) continue;
    content += r.file + "\t" + std::to_string(r.size) + "\t" + EscapeUrl(r.url) + "\n";
  }
  int fd = mkostemp(tmp.data(), O_CLOEXEC);  // a new file of its own, 0600
  bool ok = fd >= 0;
  const char* p = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    // An interrupted write is retried. A zero-byte write counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  // rename over "index" swaps the whole file at once; a reader opens either the old file or the
  // new one.
  if (ok && ::rename(tmp.c_str(), (folder + "/index").c_str()) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "torvane: cannot write the download cache index in %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    // The temporary file is removed on failure so it does not stay in the folder.
    if (fd >= 0) ::unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

void DownloadCache::SetDefaultProduct(const std::string& product) {
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  g_defaultProduct = product;
}

std::string DownloadCache::DefaultProduct() {
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  return g_defaultProduct;
}

// The folder is the vendor folder under the cache home, plus the sanitized product name.
DownloadCache::DownloadCache(const std::string& product)
    : folder_(paths::VendorDir(paths::CacheHome()) + "/" + SafeComponent(product)) {}

TransferResult DownloadCache::Download(const std::string& url, const TransferOptions& options, std::string* path) {
  path->clear();
  TransferResult r;
  // The folder is checked again on every download. On failure nothing is written and path stays
  // empty.
  if (!MakeCacheFolder(folder_)) {
    r.error = "cannot create the folder " + folder_ + ", or it is not this user's alone";
    std::fprintf(stderr, "torvane: download of %s failed: %s\n", url.substr(0, 200).c_str(), r.error.c_str());
    return r;
  }
  // Sweeping before creating this download's own file means a killed client's leftovers go at the
  // next download.
  SweepStalePartials(folder_);
  std::string part;
  int fd = -1;
  // A download holds its temporary file locked while it runs; the sweep
  // removes only files nobody holds. One the sweep took between their
  // creation and the lock is made again.
  for (int tries = 0; tries < 3 && fd < 0; ++tries) {
    part = folder_ + "/.dl-XXXXXX";
    fd = mkostemp(part.data(), O_CLOEXEC);
    // A mkostemp failure is not retried, so its errno reaches the message unchanged.
    if (fd < 0) break;
    struct stat st;
    // st_nlink == 0 means a sweep unlinked the file between mkostemp and flock. That descriptor is
    // dropped and a new file is made, for at most three tries. errno is set to EAGAIN so the
    // message has a cause if all three fail.
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      errno = EAGAIN;
    }
  }
  if (fd < 0) {
    r.error = "cannot create a file in " + folder_ + ": " + std::strerror(errno);
    std::fprintf(stderr, "torvane: download of %s failed: %s\n", url.substr(0, 200).c_str(), r.error.c_str());
    return r;
  }
  r = DownloadToFd(url, fd, options);
  // The name is "<first 32 hex of SHA-256 of the address>-<mkostemp's six characters><extension>",
  // for example "...-a1B2c3.xml". The suffix keeps two downloads of one address apart, and the
  // shape is the one ValidFileName accepts.
  std::string name = Sha256Hex(url).substr(0, 32) + "-" + part.substr(part.size() - 6) + ExtensionOf(url);
  std::string final = folder_ + "/" + name;
  // Renamed while still locked, so that no sweep takes it for a leftover.
  if (r.ok && ::rename(part.c_str(), final.c_str()) != 0) {
    r.ok = false;
    r.error = "cannot move the download into " + folder_ + ": " + std::strerror(errno);
  }
  // A failed close may mean data never reached the file, so the already renamed file is removed as
  // well.
  if (::close(fd) != 0 && r.ok) {
    r.ok = false;
    r.error = std::string("cannot write the file: ") + std::strerror(errno);
    ::unlink(final.c_str());
  }
  if (!r.ok) {
    ::unlink(part.c_str());
    // A cancelled download fails quietly. Other failures print the address without its query, at
    // most 200 bytes.
    if (!r.cancelled)
      std::fprintf(stderr, "torvane: download of %s failed: %s\n", url.substr(0, url.find('?')).substr(0, 200).c_str(),
                   r.error.c_str());
    return r;
  }
  {
    // The file is already in place when the index is updated. If the lock cannot be had, the
    // caller still gets the path, but no row is added and Entries and Lookup will not find the
    // file.
    IndexLock lock(folder_, true);
    if (lock.Held()) {
      std::vector<Row> rows = ReadIndex(IndexPath());
      // Appending allows several rows for one address: Lookup returns the last of them and Remove
      // deletes them all.
      rows.push_back(Row{name, r.bytes, url});
      WriteIndex(folder_, rows);
    }
  }
  *path = final;
  return r;
}

// Checks for the index before locking, so an unused cache gets no lock file. Every row with this
// exact address goes, with its file, and the index is rewritten only when something matched.
bool DownloadCache::Remove(const std::string& url) {
  if (!FileExists(IndexPath())) return false;
  IndexLock lock(folder_, true);
  if (!lock.Held()) return false;
  std::vector<Row> rows = ReadIndex(IndexPath());
  std::vector<Row> kept;
  bool found = false;
  for (Row& r : rows) {
    if (r.url == url) {
      ::unlink((folder_ + "/" + r.file).c_str());
      found = true;
    } else {
      kept.push_back(std::move(r));
    }
  }
  if (found) WriteIndex(folder_, kept);
  return found;
}

// Removes matches in index order, at most limit of them, so a limit of 1 takes the earliest-listed
// match. Once the limit is reached, match is no longer called.
std::size_t DownloadCache::RemoveIf(const std::function<bool(const std::string& url)>& match, std::size_t limit) {
  if (limit == 0 || !FileExists(IndexPath())) return 0;
  IndexLock lock(folder_, true);
  if (!lock.Held()) return 0;
  std::vector<Row> rows = ReadIndex(IndexPath());
  std::vector<Row> kept;
  std::size_t removed = 0;
  for (Row& r : rows) {
    if (removed < limit && match(r.url)) {
      ::unlink((folder_ + "/" + r.file).c_str());
      ++removed;
    } else {
      kept.push_back(std::move(r));
    }
  }
  if (removed > 0) WriteIndex(folder_, kept);
  return removed;
}

// Reads under a shared lock, so readers run together while writers wait. Rows whose files are gone
// are skipped here but stay in the index until the next rewrite.
std::vector<CacheEntry> DownloadCache::Entries() const {
  std::vector<CacheEntry> entries;
  if (!FileExists(IndexPath())) return entries;
  IndexLock lock(folder_, false);
  if (!lock.Held()) return entries;
  for (const Row& r : ReadIndex(IndexPath())) {
    std::string p = folder_ + "/" + r.file;
    long long size = 0;
    if (FileExists(p, &size)) entries.push_back(CacheEntry{r.url, p, size});
  }
  return entries;
}

// Returns the path of the last matching entry, which is the most recently appended download of
// that address, or "" when none exists.
std::string DownloadCache::Lookup(const std::string& url) const {
  std::string found;
  for (const CacheEntry& e : Entries())
    if (e.url == url) found = e.path;
  return found;
}

}  // namespace net
