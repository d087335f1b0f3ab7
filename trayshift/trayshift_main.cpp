// Trayshift: converts the 1.99 folder file FOLDER.OLD of the current
// directory into a 1.99b FOLDER.SYS and removes every folder password.
// Takes no arguments; any that are given are ignored.
#include <csignal>
#include <cstdio>

#include "trayshift/trayshift_run.h"

int main() {
  // A file-size limit then shows as a short write, which is reported and
  // cleaned up like a full disk, instead of killing the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  return RunTrayshift(stdout);
}
