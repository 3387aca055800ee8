/*
 * Runs a layout program as a child process, writing DOT text to it through one pipe and collecting
 * its output and messages from two others in a single poll loop. The loop ends when both reading
 * ends are closed, the time is up or poll fails; then the child is reaped and its exit status
 * becomes the result. Pipe closes whatever is still open on each way out, and SigpipeGuard lets a
 * broken write come back as an error code.
 */
#include "render/graphviz.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

// Matches lower case names exactly and leaves *format untouched when it returns false.
bool parse_picture_format(const std::string& text, PictureFormat* format) {
  if (text == "svg") {
    *format = PictureFormat::SVG;
  } else if (text == "png") {
    *format = PictureFormat::PNG;
  } else if (text == "dot") {
    *format = PictureFormat::DOT;
  } else {
    return false;
  }
  return true;
}

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // Marking the end closed lets the destructor run after an earlier close without closing a
    // descriptor number that has since been reused.
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

// Blocks SIGPIPE on this thread while alive; a SIGPIPE raised by a write in
// between is taken off the thread's pending set before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    // If the caller had SIGPIPE blocked already, a pending one may be the caller's own, so it
    // stays pending.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
      struct timespec zero = {0, 0};
      sigtimedwait(&pipe_set_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_;
};

double now_seconds() {
  struct timespec ts;
  // The monotonic clock keeps a change of the system time from moving the deadline.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

GraphvizResult run_graphviz(const std::string& dot_text, PictureFormat format, const GraphvizOptions& options) {
  GraphvizResult r;
  if (format == PictureFormat::DOT) {
    r.ok = true;
    r.output = dot_text;
    return r;
  }
  SigpipeGuard guard;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    r.error = std::string("cannot make pipes for ") + options.program + ": " + std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so the child keeps 0, 1 and 2 while the
  // pipe descriptors themselves close at exec.
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  std::string type = format == PictureFormat::PNG ? "-Tpng" : "-Tsvg";
  std::vector<char*> argv = {const_cast<char*>(options.program.c_str()), const_cast<char*>(type.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, options.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.error = "cannot run " + options.program + ": " + std::strerror(rc) + " (Graphviz draws the pictures)";
    return r;
  }
  // The child's ends must be closed here: a read sees end of file only when no writing end is
  // left, and a write fails after the child quits only when no reading end is left.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  // POLLOUT promises some room, not room for the whole text. A blocking write could wait on a
  // child that is itself waiting for its output to be read.
  fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

  size_t written = 0;
  // With nothing to write, the loop would never reach the point where it closes the input, and the
  // child would wait for end of file.
  if (dot_text.empty()) in.close_end(1);
  double deadline = now_seconds() + options.timeout_seconds;
  bool timed_out = false;
  bool write_failed = false;
  char buf[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    struct pollfd fds[3];
    int nfds = 0;
    int in_at = -1, out_at = -1, err_at = -1;
    if (in.fd[1] >= 0) {
      in_at = nfds;
      fds[nfds++] = {in.fd[1], POLLOUT, 0};
    }
    if (out.fd[0] >= 0) {
      out_at = nfds;
      fds[nfds++] = {out.fd[0], POLLIN, 0};
    }
    if (err.fd[0] >= 0) {
      err_at = nfds;
      fds[nfds++] = {err.fd[0], POLLIN, 0};
    }
    double left = deadline - now_seconds();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    // The extra millisecond rounds up: 0.0004 seconds left would otherwise become a timeout of 0
    // and spin.
    int ready = poll(fds, nfds, static_cast<int>(left * 1000) + 1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      r.error = std::string("waiting for ") + options.program + " failed: " + std::strerror(errno);
      break;
    }
    // Any event counts, errors and hang-ups included, so that the write itself reports what is
    // wrong.
    if (in_at >= 0 && fds[in_at].revents != 0) {
      ssize_t n = write(in.fd[1], dot_text.data() + written, dot_text.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
        if (written == dot_text.size()) in.close_end(1);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The program quit before reading everything; its status says why.
        write_failed = true;
        in.close_end(1);
      }
    }
    for (int which = 0; which < 2; ++which) {
      int at = which == 0 ? out_at : err_at;
      Pipe& p = which == 0 ? out : err;
      std::string& dest = which == 0 ? r.output : r.messages;
      // A hang-up counts as ready too: reads take what is left in the pipe and then return 0,
      // which closes this end.
      if (at < 0 || fds[at].revents == 0) continue;
      ssize_t n = read(p.fd[0], buf, sizeof buf);
      if (n > 0) {
        dest.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        p.close_end(0);
      }
    }
  }
  // Output closed before the input was taken whole: the program quit early.
  if (written < dot_text.size()) write_failed = true;
  in.close_end(1);
  // The kill has to come before the wait, which would otherwise last as long as the program does.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    r.error = options.program + " did not finish within " + std::to_string(options.timeout_seconds) + " seconds";
  } else if (r.error.empty()) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !write_failed) {
      r.ok = true;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      r.error = options.program + " stopped reading its input";
    } else if (WIFEXITED(status)) {
      r.error = options.program + " failed with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      r.error = options.program + " was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
      r.error = options.program + " ended abnormally";
    }
  }
  // A failed run hands back no partial picture, but r.messages stays whole for the caller.
  if (!r.ok) {
    // The program's own first line says most.
    std::string first = r.messages.substr(0, r.messages.find('\n'));
    if (!first.empty()) r.error += ": " + first;
    r.output.clear();
  }
  return r;
}

std::string svg_element(const std::string& svg_document) {
  size_t at = svg_document.find("<svg");
  if (at == std::string::npos) return std::string();
  // Searching from the back keeps nested svg elements inside. For "<?xml?><svg></svg>", at is 7
  // and end is 12, so 12 + 6 - 7 = 11 characters are taken, 6 being the length of the closing tag.
  size_t end = svg_document.rfind("</svg>");
  if (end == std::string::npos || end < at) return std::string();
  return svg_document.substr(at, end + 6 - at);
}
