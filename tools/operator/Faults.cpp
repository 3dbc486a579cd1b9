/*
 * Turns `--fault PATH=KIND` texts into Fault values and serves them from FaultRoutes, a
 * pre-routing handler that answers a listed path with its failure and leaves every other request
 * to the routes. Prepare must run before serving so that refused faults have a port to point at.
 * The cut and slow faults take their body from the RealAnswer callback, or from 1 MiB of the
 * Serving pattern. Waiting, pattern bytes and finding or resetting a request's connection are left
 * to the serving helpers.
 */
#include "Faults.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "Serving.h"

namespace faults {

namespace {

// 24 hours is never meant to run out: InterruptibleSleep returns once the client hangs up or the
// server stops.
constexpr long long kHangMs = 24LL * 3600 * 1000;  // the server's own time-out ends it first
// 10 MiB, 10485760 bytes.
constexpr size_t kBigBytes = 10u << 20;
constexpr size_t kPatternAnswerBytes = 1u << 20;
constexpr size_t kSlowPiece = 4096;
constexpr long long kSlowDelayMs = 100;

// One table serves both Parse (name to kind) and KindName (kind to name).
constexpr std::pair<const char*, Kind> kKinds[] = {
    {"refused", Kind::Refused}, {"hang", Kind::Hang}, {"stall", Kind::Stall}, {"reset", Kind::Reset},
    {"404", Kind::NotFound},    {"500", Kind::ServerError}, {"big", Kind::Big}, {"slow", Kind::Slow},
};

// The answer a cut or slowed fault sends (some of): the real one, or 1 MiB
// of the pattern when the request has none.
std::shared_ptr<const std::string> AnswerOf(const RealAnswer& real, const httplib::Request& req, std::string* type) {
  std::string body;
  // The real body is used only when a callback exists and returns true.
  if (real && real(req, &body, type)) return std::make_shared<const std::string>(std::move(body));
  *type = "application/octet-stream";
  auto pattern = std::make_shared<std::string>();
  pattern->reserve(kPatternAnswerBytes);
  while (pattern->size() < kPatternAnswerBytes) *pattern += serving::Pattern();
  pattern->resize(kPatternAnswerBytes);
  return pattern;
}

}  // namespace

bool Parse(const std::string& text, Fault* out, std::string* error) {
  // The last '=' splits, so a path may itself hold '=': "/a=b=404" gives path "/a=b" and kind
  // "404".
  size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0 || text[0] != '/') {
    *error = "--fault wants PATH=KIND with PATH starting with '/', got '" + text + "'";
    return false;
  }
  std::string kind = text.substr(eq + 1);
  for (const auto& [name, k] : kKinds) {
    if (kind == name) {
      // *out is written only on success.
      out->path = text.substr(0, eq);
      out->kind = k;
      return true;
    }
  }
  *error = "unknown fault '" + kind + "' (refused, hang, stall, reset, 404, 500, big, slow)";
  return false;
}

const char* KindName(Kind kind) {
  for (const auto& [name, k] : kKinds)
    if (k == kind) return name;
  // "?" for a value not in the table.
  return "?";
}

FaultRoutes::FaultRoutes(std::vector<Fault> faults, RealAnswer realAnswer)
    : m_faults(std::move(faults)), m_realAnswer(std::move(realAnswer)) {}

FaultRoutes::~FaultRoutes() {
  if (m_refusingSocket >= 0) close(m_refusingSocket);
}

bool FaultRoutes::Prepare() {
  // Bound on port 0 so the kernel picks a free port, and never set listening, so connections to it
  // are refused while the port stays taken.
  m_refusingSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_refusingSocket < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(m_refusingSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(m_refusingSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  // getsockname returns the port the kernel picked; it is converted to host order.
  m_refusingPort = ntohs(a.sin_port);
  return true;
}

const Fault* FaultRoutes::Find(const std::string& path) const {
  // Exact match on the path without its query; with duplicates the first one wins.
  auto it = std::find_if(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return f.path == path; });
  return it == m_faults.end() ? nullptr : &*it;
}

httplib::Server::HandlerResponse FaultRoutes::Handle(const httplib::Request& req, httplib::Response& res) const {
  const Fault* it = Find(req.path);
  if (!it) return httplib::Server::HandlerResponse::Unhandled;

  switch (it->kind) {
    case Kind::Refused:
      // The redirect keeps the full target, query included, and falls back to the bare path when
      // the target is empty.
      res.set_redirect("http://127.0.0.1:" + std::to_string(m_refusingPort) + (req.target.empty() ? req.path : req.target));
      break;
    case Kind::Hang:
      // The 504 is sent only if the wait ends with the client still connected.
      serving::InterruptibleSleep(kHangMs, serving::FindConnection(req));
      res.status = 504;
      res.set_content("gave up hanging\n", "text/plain");
      break;
    case Kind::NotFound:
    case Kind::ServerError:
      res.status = it->kind == Kind::NotFound ? 404 : 500;
      res.set_content("status " + std::to_string(res.status) + "\n", "text/plain");
      break;
    case Kind::Big: {
      std::string type;
      std::string unused;
      // Only the real content type is kept; the 10 MiB body is always pattern bytes.
      if (!m_realAnswer || !m_realAnswer(req, &unused, &type)) type = "application/octet-stream";
      res.set_content_provider(kBigBytes, type, serving::WritePattern);
      break;
    }
    case Kind::Stall:
    case Kind::Reset: {
      std::string type;
      auto body = AnswerOf(m_realAnswer, req, &type);
      // For the 1 MiB pattern answer, half is 524288 bytes.
      size_t half = std::max<size_t>(body->size() / 2, 1);
      // The provider runs after Handle returns, so it gets by value the fields FindConnection
      // compares, not a reference to req.
      httplib::Request conn;  // what finding the connection needs, for the provider
      conn.remote_addr = req.remote_addr;
      conn.remote_port = req.remote_port;
      conn.local_port = req.local_port;
      bool reset = it->kind == Kind::Reset;
      res.set_content_provider(body->size(), type, [body, half, conn, reset](size_t offset, size_t length, httplib::DataSink& sink) {
        // Writes never go past half, even when length would reach further.
        if (offset < half) return sink.write(body->data() + offset, std::min(length, half - offset));
        if (reset) serving::ResetConnection(conn);
        else serving::InterruptibleSleep(kHangMs, serving::FindConnection(conn));
        // Returning false ends the response once the connection has been reset or left stalled.
        return false;
      });
      break;
    }
    case Kind::Slow: {
      std::string type;
      auto body = AnswerOf(m_realAnswer, req, &type);
      res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        serving::InterruptibleSleep(kSlowDelayMs);
        // Checked after each delay so a stopping server does not keep sending.
        if (serving::g_stopping) return false;
        // At most 4096 bytes a call: a 1 MiB body takes 256 pieces, about 25.6 s.
        return sink.write(body->data() + offset, std::min({length, body->size() - offset, kSlowPiece}));
      });
      break;
    }
  }
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace faults
