// The association check's routines on the foundation's .apk and URL-protocol registration.
#pragma once

#include "foundation/association/apk_association.h"
#include "shell/startup_steps.h"

// Each call goes on to one association object or to a free function; the open command for the URL
// protocol comes from the object that also serves the .apk calls.
class CApkAssociationRoutines : public IApkAssociation {
 public:
  int IsApkRelated() override { return association_.IsApkRelated(); }
  bool ApkRelatedQuilApk() override { return association_.ApkRelatedQuilApk(); }
  bool AddToOpenWith() override { return association_.AddToOpenWith(); }
  // The :: picks the free function; without it the member would call itself without end.
  bool IsURLProtocolRelated() override { return ::IsURLProtocolRelated(); }
  bool RelatedURLProtocol() override { return ::RelatedURLProtocol(association_.OpenCommand()); }

 private:
  CApkAssociation association_;
};
