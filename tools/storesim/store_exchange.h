// One request as the simulated services see it.
#pragma once

#include <Poco/URI.h>

#include <string>

#include "tools/storesim/store_server.h"

namespace storesim {

struct StoreServer::Exchange {
  Poco::Net::HTTPServerRequest& request;
  Poco::Net::HTTPServerResponse& response;
  std::string path;  // without the store or marketplace folder
  Poco::URI::QueryParameters query;
  std::string body;
  std::string base;  // scheme://host:port of this listener
  Behaviour behaviour;

  std::string Param(const std::string& name) const {
    for (const auto& [key, value] : query) {
      if (key == name) return value;
    }
    return {};
  }
};

}  // namespace storesim
