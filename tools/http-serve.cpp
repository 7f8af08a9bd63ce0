// http-serve: the files of a folder over HTTP on a free loopback port, for the
// end-to-end tests' downloads. Prints "port=N" once it answers; ends on SIGTERM or SIGINT.
// Usage: http-serve FOLDER
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http-serve FOLDER\n");
    return 2;
  }
  // Taken by a thread of our own, so that the server is stopped from outside a handler.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  httplib::Server server;
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "http-serve: %s is not a folder\n", argv[1]);
    return 1;
  }
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "http-serve: cannot listen on a loopback port\n");
    return 1;
  }
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&ending, &signal);
    server.stop();
  });
  std::thread announcer([&] {
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("port=%d\n", port);
    std::fflush(stdout);
  });
  server.listen_after_bind();
  announcer.join();
  stopper.join();
  return 0;
}
