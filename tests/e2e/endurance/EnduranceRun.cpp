/*
 * Drives the endurance client from outside, through the screen: it starts an operator process on
 * the given port and the client in a private environment, finds the client's windows by pid,
 * title, size and type, and treats a page as shown once known colours appear at places taken from
 * the embedded skin. Start must succeed first, since the other methods rely on the display
 * connection, the work area and the client pid it sets up. Cycle and Commands open a game by a
 * real click on the launcher's page and close it with its close button, and Quit answers the quit
 * dialog. Sample and WaitDescriptorsSteady measure the client's process tree between steps. Each
 * step returns its error as text, and an empty string means success.
 */
#include "tests/e2e/endurance/EnduranceRun.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "skin/Anchor.h"
#include "skin/ImageEx.h"
#include "skin/SkinDocument.h"
#include "tests/support/ProcessTree.h"
#include "tools/operator/OperatorProcess.h"

namespace {

// The endurance client's product (its settings key) and its launcher title.
const std::string kLauncherTitle = "琥珀航线";
// tools/operator/www/test/endurance/launcher.html: the band over the page's
// top 40 rows, the game link (left half), the commands link (right half,
// top) and the quit command (right half, bottom 80 rows).
constexpr std::uint32_t kBand = 0x1b2a4a;
// Offsets from the top-left corner of the launcher's page rectangle; callers add the window
// position and the rectangle's left and top. For example, a launcher at (100,50) with its page at
// (10,30) probes the band at (450,83).
constexpr int kBandX = 340, kBandY = 3;
constexpr int kPlayX = 170, kPlayY = 200;
constexpr int kCommandsX = 510, kCommandsY = 160;
constexpr int kExitX = 510, kExitY = 330;
// The game pages' background where nothing is drawn: the calm game's
// top-right corner and the whole commands page.
constexpr std::uint32_t kSea = 0x0e1a33;

constexpr int kFirstPageMs = 90000;  // the first start builds WebKit's caches in a fresh profile
constexpr int kStepMs = 30000;       // any later step, on a busy 2-core machine
constexpr int kCommandsMs = 120000;  // 1000 commands 4 ms apart, and the page's load

// Where the windows' parts are, from the skin the client and this library
// embed (tests/fixtures/client/skin.xml).
struct Places {
  // Filled once by SkinPlaces; ok is true only when everything the run needs was found.
  int launcherW = 0, launcherH = 0;
  RECT page{};  // the launcher's page rectangle ("ie")
  SkinButtonInfo close;
  SIZE closeSize{};
  SIZE gameDesign{};
  SkinRectInfo gamePage;
  bool ok = false;
};

// Built once on first use as a function-local static. A failed load leaves ok false, so Start
// refuses to run, and later calls return that same object.
const Places& SkinPlaces() {
  static const Places places = [] {
    Places p;
    SkinDocument skin;
    if (!skin.LoadFromResource()) return p;
    SkinWindowInfo launcher;
    launcher.name = "MAINWND";
    skin.GetWindowInfo(launcher);
    p.launcherW = launcher.width;
    p.launcherH = launcher.height;
    std::vector<SkinRectInfo> rects;
    skin.GetRects("MAINWND", rects);
    bool page = false;
    for (const auto& r : rects)
      if (r.name == "ie") p.page = r.rect, page = true;
    SkinWindowInfo game;
    game.name = "GAMEWND";
    skin.GetWindowInfo(game);
    p.gameDesign = SIZE{game.width, game.height};
    rects.clear();
    skin.GetRects("GAMEWND", rects);
    for (const auto& r : rects)
      if (r.name == "ie") p.gamePage = r;
    std::vector<SkinButtonInfo> buttons;
    skin.GetButtons("GAMEWND", buttons);
    for (const auto& b : buttons)
      if (b.name == "close") {
        p.close = b;
        // The close button's size comes from its stand image, which AnchorButton needs; a failed
        // image load leaves the width zero and ok false.
        if (auto image = skin.LoadImage(b.stand)) p.closeSize = SIZE{image->GetWidth(), image->GetHeight()};
      }
    p.ok = page && p.closeSize.cx > 0 && p.launcherW > 0 && p.gameDesign.cx > 0;
    return p;
  }();
  return places;
}

// Screen coordinates; returns whatever DesktopProbe::Xdo returns for the move and click.
bool Click(int x, int y) {
  return DesktopProbe::Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

}  // namespace

EnduranceRun::EnduranceRun(Options options) : m_o(std::move(options)) {}

// Stops a client that is still running (allowing 20 s), then the operator, then closes the display
// connection.
EnduranceRun::~EnduranceRun() {
  if (m_client.Pid() > 0 && !m_client.Ended()) m_client.Stop(20000);
  m_operator.reset();
  m_probe.Close();
}

// The skin and the display are checked before anything is started; after the client signals its
// ready pipe, the pointer is parked at 0,0 and the launcher's page must appear within the long
// first-start limit.
std::string EnduranceRun::Start() {
  if (!SkinPlaces().ok) return "the embedded skin has no launcher page rectangle or game close button";
  if (!m_probe.Open()) return "cannot connect to the display";
  m_work = m_probe.WorkArea();
  std::vector<std::string> args = {"--exit-with-parent", "--timeout", "86400"};
  args.insert(args.end(), m_o.operatorArgs.begin(), m_o.operatorArgs.end());
  m_operator = std::make_unique<OperatorProcess>(args);
  if (!m_operator->Start(m_o.port)) return "the operator did not start on port " + std::to_string(m_o.port);
  // Only the home directory is created here.
  std::system(("mkdir -p '" + m_o.dir + "/home'").c_str());
  ClientProcess::Options o;
  o.path = m_o.client;
  o.env = {"TORVANE_BACKEND=gtk",
           "XDG_CONFIG_HOME=" + m_o.dir + "/config",
           "XDG_CACHE_HOME=" + m_o.dir + "/cache",
           "XDG_DATA_HOME=" + m_o.dir + "/data",
           "HOME=" + m_o.dir + "/home",
           "NO_AT_BRIDGE=1",
           // No session bus and no tray: nothing outside the client's own tree.
           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_o.dir + "/no-bus",
           // Nothing the pages do may reach a browser.
           "TORVANE_OPENER=/bin/false"};
  // Extra entries from the options come after the defaults.
  for (const auto& e : m_o.env) o.env.push_back(e);
  o.errPath = m_o.dir + "/client.err";
  o.outPath = m_o.dir + "/client.out";
  o.readyPipe = true;
  if (!m_client.Start(o)) return "cannot start " + m_o.client;
  if (!m_client.WaitReady(kFirstPageMs)) return "the client never reached its loop: " + m_client.Describe();
  DesktopProbe::Xdo("mousemove 0 0");
  return WaitLauncherPage(kFirstPageMs);
}

// Matches the title, a normal (not override-redirect) window and exactly the skin's launcher size;
// callers check whether it is viewable.
std::optional<ProbedWindow> EnduranceRun::Launcher() {
  const Places& p = SkinPlaces();
  return m_probe.FindWindow(m_client.Pid(), [&](const ProbedWindow& w) {
    return w.title == kLauncherTitle && !w.overrideRedirect && w.width == p.launcherW && w.height == p.launcherH;
  });
}

std::optional<ProbedWindow> EnduranceRun::GameWindow() {
  const Places& p = SkinPlaces();
  // The game window opens maximised over the work area; the one made at
  // start-up stays unmapped until the first game.
  return m_probe.FindWindow(m_client.Pid(), [&](const ProbedWindow& w) {
    // Dialogs are excluded, so a quit question is not taken for a game window.
    return w.viewable && !w.overrideRedirect && w.title != kLauncherTitle && w.width >= p.gameDesign.cx &&
           w.height >= p.gameDesign.cy && w.type != "_NET_WM_WINDOW_TYPE_DIALOG";
  });
}

std::optional<ProbedWindow> EnduranceRun::Dialog() {
  return m_probe.FindWindow(m_client.Pid(), [](const ProbedWindow& w) {
    return w.viewable && w.type == "_NET_WM_WINDOW_TYPE_DIALOG";
  });
}

// Also false when the probe cannot read the pixel.
bool EnduranceRun::PixelIs(int x, int y, std::uint32_t rgb) {
  std::optional<std::uint32_t> p = m_probe.Pixel(x, y);
  return p && *p == rgb;
}

// Counts the launcher as shown only once the band colour is at its place in the page, so a mapped
// window with an unpainted page does not pass; the error text tells apart a client that ended, a
// window never shown and a page never painted.
std::string EnduranceRun::WaitLauncherPage(int timeoutMs) {
  std::optional<ProbedWindow> launcher;
  const Places& p = SkinPlaces();
  bool shown = DesktopProbe::WaitUntil(
      [&] {
        launcher = Launcher();
        return launcher && launcher->viewable &&
               PixelIs(launcher->x + p.page.left + kBandX, launcher->y + p.page.top + kBandY, kBand);
      },
      timeoutMs, 20);
  if (shown) return "";
  if (!m_client.Running()) return "the client ended: " + m_client.Describe();
  return launcher && launcher->viewable ? "the launcher's page did not reach the screen"
                                        : "the launcher did not show";
}

std::string EnduranceRun::OpenGame(int pageX, int pageY, ProbedWindow* game) {
  std::optional<ProbedWindow> launcher = Launcher();
  if (!launcher || !launcher->viewable) return "no launcher to click";
  const Places& p = SkinPlaces();
  if (!Click(launcher->x + p.page.left + pageX, launcher->y + p.page.top + pageY)) return "xdotool failed";
  std::optional<ProbedWindow> g;
  bool shown = DesktopProbe::WaitUntil(
      [&] {
        g = GameWindow();
        // Only a window that fills the work area exactly counts, which is what maximised means
        // here.
        if (!g || g->width != m_work.width || g->height != m_work.height) return false;
        // Places the page rectangle by the skin's rule for the actual window size, then expects
        // kSea 100 px left of the page's right edge and 20 px below its top.
        RECT page = PlaceBrowserRect(p.gamePage, p.gameDesign, SIZE{g->width, g->height});
        return PixelIs(g->x + page.right - 100, g->y + page.top + 20, kSea);
      },
      kStepMs, 20);
  if (!shown) {
    if (!m_client.Running()) return "the client ended: " + m_client.Describe();
    return g ? "the game page did not reach the screen in the maximised game window"
             : "no game window opened";
  }
  *game = *g;
  return "";
}

std::string EnduranceRun::CloseGame(const ProbedWindow& game) {
  const Places& p = SkinPlaces();
  // With the button's corner at (1880,8) and a size of 32x32, the click lands at (1896,24) within
  // the window.
  POINT corner = AnchorButton(p.close, p.closeSize, RECT{0, 0, game.width, game.height});
  if (!Click(game.x + corner.x + p.closeSize.cx / 2, game.y + corner.y + p.closeSize.cy / 2))
    return "xdotool failed";
  // The window goes once its page reached the close address.
  if (!DesktopProbe::WaitUntil([&] { return !m_probe.Window(game.id); }, kStepMs, 20))
    return "the game window was not destroyed after its close button";
  std::string launcher = WaitLauncherPage(kStepMs);
  return launcher.empty() ? "" : "after the close: " + launcher;
}

// When shot is not empty, a screenshot is taken while the game is open.
std::string EnduranceRun::Cycle(const std::string& shot) {
  ProbedWindow game;
  std::string error = OpenGame(kPlayX, kPlayY, &game);
  if (!error.empty()) return error;
  if (!shot.empty()) Screenshot(shot);
  return CloseGame(game);
}

std::string EnduranceRun::Commands() {
  // For example, if kCommandsPerVisit is 1000, the line counted contains
  // "beacon?commands-done&n=1000".
  const std::string done = "beacon?commands-done&n=" + std::to_string(kCommandsPerVisit);
  // Counted before the page opens, so beacons from earlier visits do not count; the wait needs a
  // rise above this number.
  const int before = Requests(done);
  ProbedWindow game;
  std::string error = OpenGame(kCommandsX, kCommandsY, &game);
  if (!error.empty()) return "the commands page: " + error;
  if (!DesktopProbe::WaitUntil([&] { return Requests(done) > before; }, kCommandsMs, 50))
    return m_client.Running() ? "the commands page did not finish its commands" : "the client ended: " + m_client.Describe();
  // Nothing the commands did hid or moved the game window.
  std::optional<ProbedWindow> now = m_probe.Window(game.id);
  if (!now || !now->viewable || now->width != game.width || now->height != game.height)
    return "the game window did not stay as it was under the commands";
  return CloseGame(game);
}

std::string EnduranceRun::Quit() {
  std::optional<ProbedWindow> launcher = Launcher();
  if (!launcher || !launcher->viewable) return "no launcher to ask";
  const Places& p = SkinPlaces();
  // The click result is ignored; a missed click shows up as no dialog.
  Click(launcher->x + p.page.left + kExitX, launcher->y + p.page.top + kExitY);
  std::optional<ProbedWindow> dialog;
  if (!DesktopProbe::WaitUntil([&] { return (dialog = Dialog()).has_value(); }, kStepMs))
    return "the quit command asked nothing";
  // OK is the right-hand button; no window manager moves the focus there.
  Click(dialog->x + dialog->width * 3 / 4, dialog->y + dialog->height - 16);
  if (!m_client.WaitExit(kStepMs)) return "the client did not end after OK";
  return m_client.ExitedWith(0) ? "" : "the client ended with " + m_client.Describe();
}

// With settle, memory comes from SettledTree and the thread count is read every 100 ms until two
// readings agree, at most 30 times; without it, each value is read once.
EnduranceSample EnduranceRun::Sample(bool settle) {
  EnduranceSample s;
  proctree::TreeMemory m =
      settle ? proctree::SettledTree(m_client.Pid(), 5000, true) : proctree::MeasureTree(m_client.Pid());
  s.pssKb = m.totalKb;
  s.ownKb = m.ownKb;
  s.webProcesses = m.webProcesses;
  s.parts = m.parts;
  // Threads that finish a piece of work end a moment later: the count once
  // two samples 100 ms apart agree (at most 3 s).
  int last = proctree::Threads(m_client.Pid());
  for (int i = 0; settle && i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int now = proctree::Threads(m_client.Pid());
    if (now == last) break;
    last = now;
  }
  s.threads = last;
  s.fds = proctree::OpenFds(m_client.Pid());
  return s;
}

// True once the client's descriptor count has stayed the same for quietMs, sampling every 200 ms;
// any change restarts the quiet period, and the result is false after maxMs. For example, 7000 ms
// needs about 35 equal samples in a row.
bool EnduranceRun::WaitDescriptorsSteady(int quietMs, int maxMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
  int last = proctree::OpenFds(m_client.Pid());
  auto since = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int now = proctree::OpenFds(m_client.Pid());
    if (now != last) last = now, since = Clock::now();
    else if (Clock::now() - since >= std::chrono::milliseconds(quietMs)) return true;
  }
  return false;
}

std::string EnduranceRun::Screenshot(const std::string& name) {
  // The counter keeps shots in order and distinct: a second shot named "cycle-1" becomes
  // dir/2-cycle-1.png.
  std::string path = m_o.dir + "/" + std::to_string(++m_shots) + "-" + name + ".png";
  DesktopProbe::Screenshot(path);
  return path;
}

int EnduranceRun::Requests(const std::string& what) const {
  // With no operator the log is empty and the count is 0; each line counts once, however often it
  // contains the text.
  std::istringstream log(m_operator ? m_operator->LogText() : "");
  int n = 0;
  for (std::string line; std::getline(log, line);) n += line.find(what) != std::string::npos;
  return n;
}
