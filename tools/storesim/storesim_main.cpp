// storesim: the system's web services on loopback, for tests and for a machine with no
// outside network.
//   storesim [--port N] [--https-port N] [--cert F --key F] [--catalogue DIR] [--record DIR]
//            [--mode PREFIX=MODE[:DELAY_MS]]... [--port-file F] [--test-control]
// Port 0 takes a free port. --test-control opens the control URLs (/_sim/...) and the
// misbehaviour queries to tests; without it they are refused. What it records is private. It prints "storesim http=<port> https=<port>" once it answers
// (and writes "<http> <https>" to the port file), then serves until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/storesim/store_server.h"

namespace {

std::string ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

bool ParseRule(const std::string& text, std::pair<std::string, storesim::Behaviour>* rule) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) return false;
  std::string mode = text.substr(equals + 1);
  storesim::Behaviour behaviour;
  if (const auto colon = mode.find(':'); colon != std::string::npos) {
    behaviour.delay_ms = std::atoi(mode.substr(colon + 1).c_str());
    mode = mode.substr(0, colon);
  }
  if (!storesim::ParseMode(mode, &behaviour.mode)) return false;
  *rule = {text.substr(0, equals), behaviour};
  return true;
}

int Usage() {
  std::cerr << "usage: storesim [--port N] [--https-port N] [--cert F --key F] [--catalogue DIR]"
               " [--record DIR] [--mode PREFIX=MODE[:DELAY_MS]] [--port-file F] [--test-control]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = ProgramFolder();
  storesim::ServerOptions options;
  options.http_port = 18080;
  options.catalogue_folder = folder + "storesim-data/catalogue";
  std::string port_file;
  // Records and uploads: files 0600, folders 0700.
  umask(077);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-control") {
      options.test_control = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      options.http_port = std::atoi(value.c_str());
    } else if (arg == "--https-port") {
      options.https_port = std::atoi(value.c_str());
    } else if (arg == "--cert") {
      options.cert_file = value;
    } else if (arg == "--key") {
      options.key_file = value;
    } else if (arg == "--catalogue") {
      options.catalogue_folder = value;
    } else if (arg == "--record") {
      options.record_folder = value;
    } else if (arg == "--port-file") {
      port_file = value;
    } else if (arg == "--mode") {
      std::pair<std::string, storesim::Behaviour> rule;
      if (!ParseRule(value, &rule)) return Usage();
      options.rules.push_back(rule);
    } else {
      return Usage();
    }
  }
  if (options.https_port >= 0 && options.cert_file.empty()) {
    options.cert_file = folder + "storesim-data/cert.pem";
    options.key_file = folder + "storesim-data/key.pem";
  }

  // Signals are taken by sigwait below; the server threads inherit the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    storesim::StoreServer server(options);
    server.Start();
    if (!port_file.empty()) {
      const std::string temp = port_file + ".tmp";
      std::ofstream(temp) << server.HttpPort() << ' ' << server.HttpsPort() << '\n';
      std::filesystem::rename(temp, port_file);
    }
    std::cout << "storesim http=" << server.HttpPort() << " https=" << server.HttpsPort()
              << std::endl;
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    server.Stop();
  } catch (const std::exception& error) {
    std::cerr << "storesim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
