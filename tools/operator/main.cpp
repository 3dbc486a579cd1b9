// torvane-operator: the stand-in operator server. It answers what the client
// asks of the operator (version document, update package, user-information
// service, static pages) and offers routes that misbehave on purpose for the
// tests (sized, slow, stalled, reset and failing answers). It listens on
// 127.0.0.1 only and always stops by itself. Routes: tools/operator/README.md.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Faults.h"
#include "Serving.h"

#ifndef TORVANE_OPERATOR_WWW
// A build can define TORVANE_OPERATOR_WWW to choose the static folder. The default "www" is
// resolved against the working directory, because it is only ever joined to request paths or
// passed to set_mount_point.
#define TORVANE_OPERATOR_WWW "www"
#endif

namespace {

using serving::FindConnection;
using serving::g_stopping;
using serving::InterruptibleSleep;
using serving::ParseInt;
using serving::Pattern;
using serving::WritePattern;

// Settings read from the command line by ParseArgs. AddClientRoutes copies them by value into its
// route lambdas, so the routes keep the values they had when they were registered.
struct Options {
  int port = 18630;
  // Seconds after which main stops the server by itself when neither SIGTERM nor SIGINT has
  // arrived.
  int timeoutSec = 600;
  std::string logPath;
  std::string www = TORVANE_OPERATOR_WWW;
  std::string version = "1.0.0.1";
  std::string packageUrl;  // default: our own package route
  std::string versionPath = "/update/version.xml";
  std::string packagePath = "/update/package.sh";
  std::string record;      // file the update package appends to
  std::string versionFile;  // served as the version document instead of ours
  std::string signKey;      // PEM Ed25519 private key; "" : the package is not signed
  std::string signProduct = "\xe7\x90\xa5\xe7\x8f\x80\xe8\x88\xaa\xe7\xba\xbf";  // 琥珀航线, the default client's
  std::string signVersion;  // "" : the announced version
  bool tamper = false;      // serve a package other than the signed one
  // MakePackage appends exactly this many bytes of comment lines and newlines after the script.
  long long packagePad = 0;  // comment bytes after the package's end
  // The secret appended in the user-information check: sign must equal the MD5 hex of tag, then
  // time as sent, then this key.
  std::string pwKey = "Q7mR2xK9pL4vT8nW3cZ6b";
  // How far, in seconds and in either direction, the request's time may lie from the server's
  // clock.
  long long windowSec = 300;
  // Maps each tag to the address /api/userinfo answers. A repeated --tag with the same name
  // replaces the earlier address.
  std::map<std::string, std::string> tags;
  bool exitWithParent = false;
  std::vector<faults::Fault> faults;  // --fault PATH=KIND
};

// Serializes writes to g_log from the server's threads and main, so that log lines do not
// interleave.
std::mutex g_logMutex;
// Stays stderr unless --log names a file, which main opens for appending and never closes.
FILE* g_log = stderr;

void Usage() {
  std::fprintf(stderr,
               "usage: torvane-operator [--port N] [--timeout SECONDS] [--log FILE] [--www DIR]\n"
               "         [--version TEXT] [--package-url URL] [--version-path PATH] [--package-path PATH]\n"
               "         [--record FILE] [--pw-key KEY] [--window SECONDS] [--tag TAG=URL]... [--exit-with-parent]\n"
               "         [--sign-key FILE] [--sign-product NAME] [--sign-version TEXT] [--tamper]\n"
               "         [--version-file FILE] [--package-pad BYTES] [--fault PATH=KIND]...\n"
               "  --port 0 picks a free port and prints it on the first line of stdout.\n");
}

// Returns false at the first bad argument, sometimes after printing its own reason; main then
// prints the usage and exits with 2. --help prints the usage and exits 0 right here.
bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argv entry as the option's value and advances i, so the loop does not read
    // that value again as an option.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "torvane-operator: %s needs a value\n", a.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long long n = 0;
    if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else if (a == "--exit-with-parent") {
      o->exitWithParent = true;
    } else if (a == "--port") {
      if (!value(&v) || !ParseInt(v, 0, 65535, &n)) return false;
      o->port = static_cast<int>(n);
    } else if (a == "--timeout") {
      // The time-out may range from one second to a week, 7 * 24 * 3600 = 604800 seconds.
      if (!value(&v) || !ParseInt(v, 1, 7 * 24 * 3600, &n)) return false;
      o->timeoutSec = static_cast<int>(n);
    } else if (a == "--window") {
      if (!value(&v) || !ParseInt(v, 0, 1LL << 40, &n)) return false;
      o->windowSec = n;
    } else if (a == "--log") {
      if (!value(&v)) return false;
      o->logPath = v;
    } else if (a == "--www") {
      if (!value(&v)) return false;
      o->www = v;
    } else if (a == "--version") {
      if (!value(&v)) return false;
      o->version = v;
    } else if (a == "--package-url") {
      if (!value(&v)) return false;
      o->packageUrl = v;
    } else if (a == "--version-path") {
      // A path that does not start with '/' is rejected without a message of its own; only the
      // usage text follows.
      if (!value(&v) || v[0] != '/') return false;
      o->versionPath = v;
    } else if (a == "--package-path") {
      if (!value(&v) || v[0] != '/') return false;
      o->packagePath = v;
    } else if (a == "--record") {
      if (!value(&v)) return false;
      o->record = v;
    } else if (a == "--version-file") {
      if (!value(&v)) return false;
      o->versionFile = v;
    } else if (a == "--sign-key") {
      if (!value(&v)) return false;
      o->signKey = v;
    } else if (a == "--sign-product") {
      if (!value(&v)) return false;
      o->signProduct = v;
    } else if (a == "--sign-version") {
      if (!value(&v)) return false;
      o->signVersion = v;
    } else if (a == "--tamper") {
      o->tamper = true;
    } else if (a == "--package-pad") {
      // The pad may be anything from 0 up to 1 << 32 bytes.
      if (!value(&v) || !ParseInt(v, 0, 1LL << 32, &n)) return false;
      o->packagePad = n;
    } else if (a == "--pw-key") {
      if (!value(&v)) return false;
      o->pwKey = v;
    } else if (a == "--fault") {
      if (!value(&v)) return false;
      faults::Fault fault;
      std::string error;
      if (!faults::Parse(v, &fault, &error)) {
        std::fprintf(stderr, "torvane-operator: %s\n", error.c_str());
        return false;
      }
      o->faults.push_back(fault);
    } else if (a == "--tag") {
      if (!value(&v)) return false;
      const char* eq = std::strchr(v, '=');
      // eq == v means the tag before '=' is empty, which is refused. An empty URL after '=' is
      // accepted.
      if (!eq || eq == v) {
        std::fprintf(stderr, "torvane-operator: --tag wants TAG=URL, got '%s'\n", v);
        return false;
      }
      o->tags[std::string(v, eq)] = eq + 1;
    } else {
      std::fprintf(stderr, "torvane-operator: unknown argument '%s'\n", a.c_str());
      return false;
    }
  }
  return true;
}

// A missing value, an unparsable one and one outside [lo, hi] all yield def, so a bad query
// silently falls back instead of failing. For example, n=abc or n=-5 on /test/bytes gives 0.
long long ParamInt(const httplib::Request& req, const char* name, long long def, long long lo, long long hi) {
  if (!req.has_param(name)) return def;
  long long v = 0;
  if (!ParseInt(req.get_param_value(name).c_str(), lo, hi, &v)) return def;
  return v;
}

// Escapes the characters that matter inside the double-quoted attributes of the version document.
// Apostrophes are left alone, since the document never quotes with them.
std::string XmlEscape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// Wraps s in single quotes for sh and turns each embedded quote into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

// Returns the digest as lower-case hex, 32 digits for MD5, or "" when OpenSSL fails.
std::string Md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr)) return "";
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// Case-insensitive comparison of two hex digests.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The size check comes first so that std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// UTC time in ISO 8601 form with second precision, as it appears at the start of every log line.
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Writes one line per answer: time, peer, method, target, status and bytes. Answers made with a
// content provider have an empty body, so their announced length is used instead.
void LogLine(const httplib::Request& req, const httplib::Response& res) {
  // target keeps the query string; the path is the fallback when target is empty.
  std::string target = req.target.empty() ? req.path : req.target;
  long long bytes = res.content_length_ ? static_cast<long long>(res.content_length_)
                                        : static_cast<long long>(res.body.size());
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::fprintf(g_log, "%s %s:%d %s %s %d %lld\n", Now().c_str(), req.remote_addr.c_str(), req.remote_port,
               req.method.c_str(), target.c_str(), res.status, bytes);
  std::fflush(g_log);
}

// The update package: a script that records that it ran (time, its own
// path, the folder it ran in, and "tampered" for the altered one) and exits
// 0, followed by pad bytes of comment that the shell never reads.
std::string MakePackage(const Options& o, bool tampered) {
  // Without --record, the shell writes torvane-update-ran.txt next to the script, working out that
  // location only when the script runs.
  std::string record = o.record.empty() ? "\"$(dirname \"$0\")/torvane-update-ran.txt\"" : ShellQuote(o.record);
  // printf writes the fields separated by tabs. The extra tampered field makes the altered script
  // differ from the signed one, so its SHA-256, and with it the signature check, no longer
  // matches.
  std::string script =
      "#!/bin/sh\n"
      "# Stand-in update package of the torvane operator: it only records that it ran.\n"
      "printf '%s\\t%s\\t%s" + std::string(tampered ? "\\ttampered" : "") +
      "\\n' \"$(date +%s)\" \"$0\" \"$(pwd)\" >> " + record + "\nexit 0\n";
  // The pad is whole 64-byte lines ("#", 62 dashes, LF) followed by newlines up to the exact
  // count. For 150: two lines make 128 bytes, then 22 newlines make 150.
  if (o.packagePad > 0) {
    std::string line = "#" + std::string(62, '-') + "\n";
    std::string pad;
    pad.reserve(static_cast<size_t>(o.packagePad));
    while (pad.size() + line.size() <= static_cast<size_t>(o.packagePad)) pad += line;
    pad.append(static_cast<size_t>(o.packagePad) - pad.size(), '\n');
    script += pad;
  }
  return script;
}

// The SHA-256 as 64 lower-case hex digits, the form that SignPackage puts into the signed text.
std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr)) return "";
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// The version document's sig for the package: the base64 Ed25519 signature,
// with the PEM private key in keyPath, over "torvane-update" LF product LF
// version LF the package's SHA-256 in lower-case hex. "" with the reason on
// stderr when the key cannot be used.
std::string SignPackage(const std::string& keyPath, const std::string& product, const std::string& version,
                        const std::string& package) {
  FILE* f = std::fopen(keyPath.c_str(), "r");
  if (!f) {
    std::fprintf(stderr, "torvane-operator: cannot read the signing key %s: %s\n", keyPath.c_str(),
                 std::strerror(errno));
    return "";
  }
  // The key is read with no passphrase callback, so a passphrase-protected key ends up in the
  // error branch below.
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  // EVP_PKEY_free accepts a null pointer, so this branch serves both a failed read and a key of
  // another type.
  if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    std::fprintf(stderr, "torvane-operator: %s holds no Ed25519 private key\n", keyPath.c_str());
    EVP_PKEY_free(key);
    return "";
  }
  std::string text = "torvane-update\n" + product + "\n" + version + "\n" + Sha256Hex(package);
  // An Ed25519 signature is always 64 bytes.
  unsigned char sig[64];
  size_t len = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 signs in one shot with no separate digest, hence the null digest in EVP_DigestSignInit
  // and the single EVP_DigestSign call.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) {
    std::fprintf(stderr, "torvane-operator: signing with %s failed\n", keyPath.c_str());
    return "";
  }
  // Base64 of 64 bytes takes 4 * ((64 + 2) / 3) = 88 characters; the extra byte holds the NUL that
  // EVP_EncodeBlock writes.
  unsigned char b64[4 * ((sizeof sig + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

// The user-information service's answer: the game address of a known tag
// whose signature matches within the time window, else an empty text.
std::string UserInfoAnswer(const Options& o, const httplib::Request& req) {
  // A missing parameter reads as "". An unknown tag, or a time that does not parse, then fails the
  // test below.
  std::string tag = req.get_param_value("tag");
  std::string time = req.get_param_value("time");
  std::string sign = req.get_param_value("sign");
  long long t = 0;
  auto it = o.tags.find(tag);
  // Both times are compared as 32-bit seconds, since the clock is truncated to int32. With a
  // window of 300, a time 301 s off fails. The MD5 is taken over the time text exactly as sent, so
  // "0100" and "100" sign differently.
  if (it != o.tags.end() && ParseInt(time.c_str(), -(1LL << 31), (1LL << 31) - 1, &t) &&
      std::llabs(static_cast<long long>(static_cast<int32_t>(std::time(nullptr))) - t) <= o.windowSec &&
      EqualsNoCase(sign, Md5Hex(tag + time + o.pwKey)))
    return it->second;
  return std::string();
}

// A static file of the www folder as the server's mount point would send it.
bool StaticAnswer(const std::string& www, const std::string& path, std::string* body, std::string* type) {
  // Any path containing "..", even a harmless name such as a..b, is refused before it is joined to
  // the folder.
  if (path.find("..") != std::string::npos) return false;
  std::string file = www + path;
  // A path that names a folder, ending in '/', is served as its index.html.
  if (!file.empty() && file.back() == '/') file += "index.html";
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *body = ss.str();
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".xml", "text/xml"}};
  *type = "application/octet-stream";
  // Each listed extension is checked against the file's end, and the last one that matches sets
  // the type. Unknown files stay application/octet-stream.
  for (const auto& [ext, mime] : kTypes)
    if (file.size() >= std::strlen(ext) && file.compare(file.size() - std::strlen(ext), std::string::npos, ext) == 0)
      *type = mime;
  return true;
}

// False when the version document or the package cannot be made as asked.
bool AddClientRoutes(httplib::Server& svr, const Options& o, int port) {
  // The default package URL uses the port that was actually bound, which matters with --port 0.
  std::string packageUrl =
      o.packageUrl.empty() ? "http://127.0.0.1:" + std::to_string(port) + o.packagePath : o.packageUrl;
  // The signature always covers the untampered package. served points to the same string unless
  // --tamper asks for the altered one.
  auto package = std::make_shared<const std::string>(MakePackage(o, false));
  auto served = o.tamper ? std::make_shared<const std::string>(MakePackage(o, true)) : package;
  std::string sig;
  if (!o.signKey.empty()) {
    // Without --sign-version, the announced version goes into the signed text.
    sig = SignPackage(o.signKey, o.signProduct, o.signVersion.empty() ? o.version : o.signVersion, *package);
    // An unusable signing key makes main exit with 2 before anything is served.
    if (sig.empty()) return false;
  }
  // The sig attribute appears only when a key was given. The base64 alphabet needs no XML
  // escaping.
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VERSIONINFO>\n  <CLIENT version=\"" +
                    XmlEscape(o.version) + "\" url=\"" + XmlEscape(packageUrl) + "\"" +
                    (sig.empty() ? "" : " sig=\"" + sig + "\"") + "/>\n</VERSIONINFO>\n";
  // A version file replaces the whole document, sig included, while the package route still serves
  // served.
  if (!o.versionFile.empty()) {
    std::ifstream in(o.versionFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "torvane-operator: cannot read %s\n", o.versionFile.c_str());
      return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    doc = ss.str();
  }
  // Held by shared_ptr so that each route and realAnswer copies only a pointer to one immutable
  // string.
  auto document = std::make_shared<const std::string>(std::move(doc));

  svr.Get(o.versionPath, [document](const httplib::Request&, httplib::Response& res) {
    res.set_content(*document, "text/xml");
  });

  svr.Get(o.packagePath, [served](const httplib::Request&, httplib::Response& res) {
    // httplib calls the provider again and again with a growing offset until the announced size
    // has gone out. Each call writes at most 64 KiB and never more than remains after offset.
    res.set_content_provider(served->size(), "application/x-sh",
                             [served](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(served->data() + offset,
                                               std::min({length, served->size() - offset, size_t{1} << 16}));
                             });
  });

  // The user-information service: /api/userinfo?tag=T&reason=R&time=S&sign=MD5(T S key).
  svr.Get("/api/userinfo", [o](const httplib::Request& req, httplib::Response& res) {
    res.set_content(UserInfoAnswer(o, req), "text/plain");
  });

  // What a fault cuts or slows down: the answer the request would have had.
  auto realAnswer = [o, document, served](const httplib::Request& req, std::string* body, std::string* type) {
    if (req.path == o.versionPath) {
      *body = *document;
      *type = "text/xml";
    } else if (req.path == o.packagePath) {
      *body = *served;
      *type = "application/x-sh";
    } else if (req.path == "/api/userinfo") {
      *body = UserInfoAnswer(o, req);
      *type = "text/plain";
    } else {
      // False when no static file matches, so the fault code has no real answer to work from.
      return StaticAnswer(o.www, req.path, body, type);
    }
    return true;
  };
  if (!o.faults.empty()) {
    auto routes = std::make_shared<faults::FaultRoutes>(o.faults, realAnswer);
    // If the fault routes cannot be prepared, setup fails and main exits with 2.
    if (!routes->Prepare()) {
      std::fprintf(stderr, "torvane-operator: cannot reserve a refusing port: %s\n", std::strerror(errno));
      return false;
    }
    // httplib runs this before normal routing, and the value returned decides whether routing
    // still goes on. Faulted paths therefore take over from the routes registered above.
    svr.set_pre_routing_handler([routes](const httplib::Request& req, httplib::Response& res) {
      // A hanging answer is logged only when it ends: say when it begins.
      if (const faults::Fault* fault = routes->Find(req.path)) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        std::fprintf(g_log, "%s %s:%d %s %s fault %s begins\n", Now().c_str(), req.remote_addr.c_str(),
                     req.remote_port, req.method.c_str(), req.target.c_str(), faults::KindName(fault->kind));
        std::fflush(g_log);
      }
      return routes->Handle(req, res);
    });
  }
  return true;
}

void AddTestRoutes(httplib::Server& svr) {
  constexpr long long kMaxBytes = 1LL << 40;

  // n bytes of the pattern; chunked=1 sends them without a length.
  svr.Get("/test/bytes", [](const httplib::Request& req, httplib::Response& res) {
    // n defaults to 0, and an out-of-range value such as 2^41 also gives 0.
    long long n = ParamInt(req, "n", 0, 0, kMaxBytes);
    if (req.get_param_value("chunked") == "1") {
      // The chunked provider is called repeatedly and holds no offset of its own, so the count of
      // bytes sent lives in a shared counter.
      auto sent = std::make_shared<long long>(0);
      res.set_chunked_content_provider("application/octet-stream", [n, sent](size_t, httplib::DataSink& sink) {
        // Ends the chunked body once n bytes are out. With n = 0, this sends an empty body at the
        // first call.
        if (*sent >= n) {
          sink.done();
          return true;
        }
        // Chunks are at most 64 KiB. n = 100000 goes out as 65536 bytes and then 34464.
        size_t len = static_cast<size_t>(std::min<long long>(n - *sent, 1 << 16));
        if (!WritePattern(static_cast<size_t>(*sent), len, sink)) return false;
        *sent += static_cast<long long>(len);
        return true;
      });
      return;
    }
    // An empty answer is set directly instead of through a content provider of length 0.
    if (n == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    res.set_content_provider(static_cast<size_t>(n), "application/octet-stream", WritePattern);
  });

  // n bytes in pieces of chunk bytes, delay ms before each piece.
  svr.Get("/test/slow", [](const httplib::Request& req, httplib::Response& res) {
    // With the defaults (1024 bytes, 256 per piece, 100 ms), the answer takes four pieces and
    // about 400 ms.
    long long n = ParamInt(req, "n", 1024, 1, kMaxBytes);
    long long chunk = ParamInt(req, "chunk", 256, 1, 1 << 16);
    long long delay = ParamInt(req, "delay", 100, 0, 60000);
    res.set_content_provider(static_cast<size_t>(n), "application/octet-stream",
                             [chunk, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                               // No socket is passed, so only the server stopping cuts this delay
                               // short; a departed client is noticed only at the next write.
                               InterruptibleSleep(delay);
                               // Returning false makes httplib abandon the answer, so a stopping
                               // server does not finish slow downloads.
                               if (g_stopping) return false;
                               return WritePattern(offset, std::min<size_t>(length, chunk), sink);
                             });
  });

  // Announces n bytes, sends the first after of them, then sends nothing for
  // up to ms milliseconds and closes.
  svr.Get("/test/stall", [](const httplib::Request& req, httplib::Response& res) {
    long long n = ParamInt(req, "n", 1 << 20, 1, kMaxBytes);
    long long after = ParamInt(req, "after", 0, 0, kMaxBytes);
    long long ms = ParamInt(req, "ms", 30000, 0, 600000);
    // The socket is looked up while the handler still runs, so that the later wait can end early
    // if the client closes.
    int fd = FindConnection(req);
    res.set_content_provider(static_cast<size_t>(n), "application/octet-stream",
                             [after, ms, fd](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The first after bytes go out normally. At the next call (offset
                               // >= after), the provider waits and then returns false, which
                               // aborts the answer short of n. For example, after=1000 sends 1000
                               // bytes, then silence, then the connection ends.
                               if (static_cast<long long>(offset) < after)
                                 return WritePattern(offset, std::min<size_t>(length, after - offset), sink);
                               InterruptibleSleep(ms, fd);
                               return false;
                             });
  });

  // Sends no status line at all for up to ms milliseconds, then a 504.
  svr.Get("/test/hang", [](const httplib::Request& req, httplib::Response& res) {
    // Sleeping inside the handler delays the status line itself, because httplib writes nothing
    // until the handler returns.
    InterruptibleSleep(ParamInt(req, "ms", 30000, 0, 600000), FindConnection(req));
    res.status = 504;
    res.set_content("gave up hanging\n", "text/plain");
  });

  // Any status with a text body: /test/status?code=404&body=no+such+page
  svr.Get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
    // A code outside 100..599 falls back to 404.
    res.status = static_cast<int>(ParamInt(req, "code", 404, 100, 599));
    std::string body = req.has_param("body") ? req.get_param_value("body") : "status " + std::to_string(res.status) + "\n";
    res.set_content(body, "text/plain");
  });

  // A redirect: to=ADDRESS (code=301/302/303/307/308), or hops=K redirects in
  // a chain ending at /test/bytes?n=N.
  svr.Get("/test/redirect", [](const httplib::Request& req, httplib::Response& res) {
    // A code outside 300..399 falls back to 302. to= takes precedence over hops.
    int code = static_cast<int>(ParamInt(req, "code", 302, 300, 399));
    if (req.has_param("to")) {
      res.set_redirect(req.get_param_value("to"), code);
      return;
    }
    // Each step lowers hops by one, and hops=0 redirects to /test/bytes. hops=2 goes through
    // hops=1 and hops=0 and then to the bytes, which makes three redirects in all.
    long long hops = ParamInt(req, "hops", 1, 0, 100);
    long long n = ParamInt(req, "n", 16, 0, kMaxBytes);
    if (hops <= 0)
      res.set_redirect("/test/bytes?n=" + std::to_string(n), code);
    else
      res.set_redirect("/test/redirect?hops=" + std::to_string(hops - 1) + "&n=" + std::to_string(n), code);
  });

  // Announces n bytes, sends after of them, then resets the connection (RST).
  svr.Get("/test/reset", [](const httplib::Request& req, httplib::Response& res) {
    long long n = ParamInt(req, "n", 1 << 20, 1, kMaxBytes);
    long long after = ParamInt(req, "after", 1024, 0, kMaxBytes);
    // Only the three fields that ResetConnection reads are kept. The copy is captured by value, so
    // the provider does not depend on req.
    httplib::Request copy;
    copy.remote_addr = req.remote_addr;
    copy.remote_port = req.remote_port;
    copy.local_port = req.local_port;
    res.set_content_provider(static_cast<size_t>(n), "application/octet-stream",
                             [after, copy](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (static_cast<long long>(offset) < after)
                                 return WritePattern(offset, std::min<size_t>(length, after - offset), sink);
                               // The connection is reset once the first after bytes have gone out;
                               // returning false then abandons the rest of the answer.
                               serving::ResetConnection(copy);
                               return false;
                             });
  });

  // The request's headers, one "Name: value" a line.
  svr.Get("/test/headers", [](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    // Headers arrive as a multimap, so a repeated header gives one line per value.
    for (const auto& [k, v] : req.headers) body += k + ": " + v + "\n";
    res.set_content(body, "text/plain");
  });

  // Fails with 503 for the first fail requests carrying key, then serves n bytes.
  static std::mutex flakyMutex;
  static std::map<std::string, long long> flakyCount;
  // How many requests /test/flaky has seen with key (counted before each answer).
  svr.Get("/test/flaky/count", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(flakyMutex);
    auto it = flakyCount.find(req.get_param_value("key"));
    res.set_content(std::to_string(it == flakyCount.end() ? 0 : it->second), "text/plain");
  });
  svr.Get("/test/flaky", [](const httplib::Request& req, httplib::Response& res) {
    long long fail = ParamInt(req, "fail", 1, 0, 1000);
    long long n = ParamInt(req, "n", 16, 0, 1 << 24);
    long long seen;
    {
      std::lock_guard<std::mutex> lock(flakyMutex);
      // The post-increment means the first request with a key sees 0. With fail=2, the first two
      // requests get 503 and the third gets the body.
      seen = flakyCount[req.get_param_value("key")]++;
    }
    if (seen < fail) {
      res.status = 503;
      res.set_content("not yet\n", "text/plain");
      return;
    }
    // The body is the first min(n, 256) pattern bytes followed by 'z' for the rest, so beyond 256
    // bytes it differs from /test/bytes.
    res.set_content(std::string(Pattern().data(), static_cast<size_t>(std::min<long long>(n, 256))) +
                        std::string(static_cast<size_t>(std::max<long long>(n - 256, 0)), 'z'),
                    "application/octet-stream");
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    Usage();
    return 2;
  }
  if (!o.logPath.empty()) {
    g_log = std::fopen(o.logPath.c_str(), "a");
    if (!g_log) {
      std::fprintf(stderr, "torvane-operator: cannot open log %s: %s\n", o.logPath.c_str(), std::strerror(errno));
      return 2;
    }
  }

  // SIGTERM and SIGINT are taken by sigtimedwait below; block them in every thread.
  sigset_t sigs;
  // The mask is set before any thread starts, so the server's threads inherit it and only
  // sigtimedwait in main receives these signals.
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // A test that dies without stopping its server takes the server along.
  if (o.exitWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() == 1)) return 0;
  // With SIGPIPE ignored, writing to a socket whose client has left returns an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);

  httplib::Server svr;
  svr.set_logger(LogLine);
  svr.set_keep_alive_timeout(2);
  int port = o.port;
  if (o.port == 0) {
    // bind_to_any_port returns the chosen port, or a negative value on failure.
    port = svr.bind_to_any_port("127.0.0.1");
    if (port < 0) {
      std::fprintf(stderr, "torvane-operator: cannot bind 127.0.0.1: %s\n", std::strerror(errno));
      return 1;
    }
  } else if (!svr.bind_to_port("127.0.0.1", o.port)) {
    std::fprintf(stderr, "torvane-operator: cannot bind 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
    return 1;
  }
  if (!AddClientRoutes(svr, o, port)) return 2;
  AddTestRoutes(svr);
  // A missing static folder only disables static pages; the other routes still run.
  if (!svr.set_mount_point("/", o.www))
    std::fprintf(stderr, "torvane-operator: no static folder %s (static pages disabled)\n", o.www.c_str());

  // Flushed at once so that a parent reading stdout through a pipe gets the port before any
  // request is made.
  std::printf("%d\n", port);
  std::fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fprintf(g_log, "%s torvane-operator listening on 127.0.0.1:%d for %d s\n", Now().c_str(), port,
                 o.timeoutSec);
    std::fflush(g_log);
  }

  // Set if listen_after_bind returns before the loop is ever seen running, so the wait below
  // cannot spin forever.
  std::atomic<bool> listenEnded{false};
  std::thread server([&svr, &listenEnded] {
    svr.listen_after_bind();
    listenEnded = true;
  });
  // stop() does nothing before the server thread runs its accept loop, and
  // a stop that comes too early would leave it running (and the join below
  // waiting) for good: wait until it runs. SIGTERM stays pending meanwhile.
  while (!svr.is_running() && !listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSec);
  const char* why = "time-out";
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    auto nsecs = std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs);
    timespec ts{static_cast<time_t>(secs.count()), static_cast<long>(nsecs.count())};
    // sigtimedwait returns -1 on time-out or interruption. The loop then recomputes what is left
    // until the deadline and exits once none remains.
    int sig = sigtimedwait(&sigs, nullptr, &ts);
    if (sig == SIGTERM || sig == SIGINT) {
      why = sig == SIGTERM ? "SIGTERM" : "SIGINT";
      break;
    }
  }
  // Setting g_stopping before stop() ends the interruptible sleeps and makes slow and stalled
  // providers give up, so the join does not wait out their full delays.
  g_stopping = true;
  svr.stop();
  server.join();
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fprintf(g_log, "%s torvane-operator stopped (%s)\n", Now().c_str(), why);
    std::fflush(g_log);
  }
  return 0;
}
