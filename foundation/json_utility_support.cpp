/*
 * Hashes and decodes text by pumping it through Poco streams, and turns every exception into a
 * plain failure result, so callers need no try block of their own.
 */
#include "foundation/json_utility_support.h"

#include <Poco/Base64Decoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/StreamCopier.h>

#include <sstream>

namespace records_support {

std::string Md5Hex(const std::string& text) {
  try {
    Poco::MD5Engine md5;
    Poco::DigestOutputStream digest(md5);
    std::istringstream input(text);
    Poco::StreamCopier::copyStream(input, digest, 8192);
    // Closing flushes the bytes still buffered in the stream into md5; a digest taken before that
    // could miss the end of the text.
    digest.close();
    return Poco::DigestEngine::digestToHex(md5.digest());
  } catch (...) {
    return "";
  }
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  try {
    std::istringstream input(text);
    Poco::Base64Decoder decoder(input);
    std::ostringstream output;
    Poco::StreamCopier::copyStream(decoder, output);
    // The decoder's errors end the copy with the stream marked bad.
    if (decoder.bad()) return false;
    *bytes = output.str();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace records_support
