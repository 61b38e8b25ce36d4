// Builds and changes a simulated sysfs USB tree from the command line:
//   phonesim-sysfs <sysfs root> <dev root> roothub <bus> <ports>
//   phonesim-sysfs <sysfs root> <dev root> phone <hub> <port> <vid> <pid> <serial>
//   phonesim-sysfs <sysfs root> <dev root> mouse <hub> <port>
//   phonesim-sysfs <sysfs root> <dev root> hub <hub> <port> <ports>
//   phonesim-sysfs <sysfs root> <dev root> unplug <name>
//   phonesim-sysfs <sysfs root> <dev root> hubtree
// Prints the name of what it plugged. Ids are hexadecimal.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/phonesim/sysfs_tree.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: phonesim-sysfs SYSFS_ROOT DEV_ROOT (roothub BUS PORTS | phone HUB PORT VID PID SERIAL |"
               " mouse HUB PORT | hub HUB PORT PORTS | unplug NAME | hubtree)\n");
  return 2;
}

std::uint16_t Hex(const char* text) { return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[3];
  try {
    phonesim::SysfsTree tree(argv[1], argv[2]);
    std::string name;
    if (command == "roothub" && argc == 6) {
      name = tree.AddRootHub(std::stoi(argv[4]), std::stoi(argv[5]));
    } else if (command == "phone" && argc == 9) {
      name = tree.Plug(argv[4], std::stoi(argv[5]), phonesim::AndroidPhone(Hex(argv[6]), Hex(argv[7]), argv[8]));
    } else if (command == "mouse" && argc == 6) {
      name = tree.Plug(argv[4], std::stoi(argv[5]), phonesim::Mouse());
    } else if (command == "hub" && argc == 7) {
      name = tree.Plug(argv[4], std::stoi(argv[5]), phonesim::Hub(std::stoi(argv[6])));
    } else if (command == "unplug" && argc == 5) {
      tree.Unplug(argv[4]);
    } else if (command == "hubtree" && argc == 4) {
      phonesim::BuildHubTree(tree);
    } else {
      return Usage();
    }
    if (!name.empty()) std::printf("%s\n", name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "phonesim-sysfs: %s\n", e.what());
    return 1;
  }
  return 0;
}
