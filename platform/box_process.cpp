// The process of a message box: the X11 box runs in a child that the back end waits for, and an
// end signal must reach it. The child's number and the program's wish to end meet in a page both
// processes share; each side writes its own half first and then reads the other's, so that a
// signal heard while the child is being made is not lost: either the handler sees the child and
// ends it, or the child sees the end and does not show the box.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "platform/backend.h"

namespace kit::backend {
namespace {

struct BoxWatch {
  std::atomic<pid_t> child;
  std::atomic<int> ending;
  std::atomic<int> up;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the watch is read by a signal handler");

BoxWatch* watch = nullptr;
pid_t program = 0;
// Set on the thread that shows the box; a fork copies the forking thread, so the child knows.
thread_local bool showingBox = false;

// In the child, right after the fork.
void InBoxChild() {
  if (!showingBox || watch == nullptr) return;
  showingBox = false;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  watch->child.store(getpid());
  // The program ended, or heard an end signal, before the child could be known to it.
  if (watch->ending.load() != 0 || getppid() != program) _exit(1);
}

void MakeWatch() {
  static std::once_flag made;
  std::call_once(made, [] {
    void* page = mmap(nullptr, sizeof(BoxWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    watch = new (page) BoxWatch{};
    pthread_atfork(nullptr, nullptr, InBoxChild);
  });
}

}  // namespace

void BeginBoxProcess() {
  MakeWatch();
  if (watch == nullptr) return;
  program = getpid();
  watch->child.store(0);
  watch->ending.store(0);
  watch->up.store(1);
  showingBox = true;
}

void EndBoxProcess() {
  showingBox = false;
  if (watch == nullptr) return;
  watch->up.store(0);
  watch->child.store(0);
}

void EndBoxProcessOnSignal() {
  BoxWatch* box = watch;
  if (box == nullptr || box->up.load() == 0) return;
  box->ending.store(1);
  const pid_t child = box->child.load();
  if (child > 0) kill(child, SIGTERM);
}

}  // namespace kit::backend
