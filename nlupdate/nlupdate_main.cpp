// nlupdate: keeps the nodelist current without a person, then runs NODECOMP.
#include <string>
#include <vector>

#include "nlupdate/program.h"

int main(int argc, char** argv) {
  return nlupdate::NlupdateMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
