#include "update/UpdateError.h"

namespace murmurly::update {

Error UpdateError::feed(const std::string& detail) { return {"Couldn't read the update feed: " + detail}; }
Error UpdateError::download(const std::string& detail) { return {"Couldn't download the update: " + detail}; }
Error UpdateError::badArchive(const std::string& detail) {
    return {"The update archive couldn't be unpacked: " + detail};
}
Error UpdateError::wrongBundle(const std::string& found) { return {"The archive holds a different app (" + found + ")"}; }
Error UpdateError::wrongVersion(const std::string& found, const std::string& promised) {
    return {"The archive says it's version " + found + " but the feed promised " + promised};
}
// On Linux the counterpart of a code signature is the new program answering for its version.
Error UpdateError::unsignedProgram(const std::string& output) {
    return {"The new app failed code-signature verification: " + output};
}
Error UpdateError::notWritable(const std::string& path) {
    return {"Murmurly can't replace itself in " + path +
            ". Download the new version from the website and drag it over the old one."};
}
Error UpdateError::install(const std::string& detail) { return {"Couldn't install the update: " + detail}; }
Error UpdateError::badHash() { return {"The download didn't match its checksum, so it was thrown away."}; }
Error UpdateError::badSignature() { return {"The download's signature didn't verify, so it was thrown away."}; }

}  // namespace murmurly::update
