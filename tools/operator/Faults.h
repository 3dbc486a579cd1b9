// Answers that fail on purpose at the operator's own addresses: with
// `--fault PATH=KIND` every request for PATH (any query) gets the fault
// instead of its real answer, so a test can make one service of the client
// (home page, game page, version document, package, user information) fail
// while the others work.
//
// Kinds: refused (a redirect to a port where nothing listens), hang (no
// status line until the client goes away), stall (the real answer's length
// announced, half of it sent, then nothing), reset (half, then RST), 404 and
// 500, big (10 MiB where the real answer is a few bytes), slow (the real
// answer in 4 KiB pieces, 100 ms before each).
//
// Threads: Handle runs on any of the server's threads; the rest before the
// server starts.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace faults {

enum class Kind { Refused, Hang, Stall, Reset, NotFound, ServerError, Big, Slow };

struct Fault {
  std::string path;  // the request path it applies to, without the query
  Kind kind = Kind::NotFound;
};

// Reads "PATH=KIND"; false with the reason in *error for anything else.
bool Parse(const std::string& text, Fault* out, std::string* error);
const char* KindName(Kind kind);

// The real answer of a request: its body and content type. False when the
// request has none (the cut and slow faults then use 1 MiB of the pattern).
using RealAnswer = std::function<bool(const httplib::Request& req, std::string* body, std::string* type)>;

class FaultRoutes {
 public:
  FaultRoutes(std::vector<Fault> faults, RealAnswer realAnswer);
  ~FaultRoutes();
  FaultRoutes(const FaultRoutes&) = delete;
  FaultRoutes& operator=(const FaultRoutes&) = delete;

  // Reserves the refusing port (a socket bound on 127.0.0.1 that never
  // listens, so a connection there is refused and nobody else can take the
  // port). False when it cannot.
  bool Prepare();
  // The fault of a request path, nullptr when it has none.
  const Fault* Find(const std::string& path) const;
  // The server's pre-routing handler: answers a request whose path has a
  // fault, and leaves every other request to the routes.
  httplib::Server::HandlerResponse Handle(const httplib::Request& req, httplib::Response& res) const;

 private:
  std::vector<Fault> m_faults;
  RealAnswer m_realAnswer;
  int m_refusingSocket = -1;
  int m_refusingPort = 0;
};

}  // namespace faults
