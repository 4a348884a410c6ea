#include "lib/run.hpp"

int main(int argc, char** argv) {
  quorel::host::run(quorel::host::parse_launch_options(argc, argv));
}
