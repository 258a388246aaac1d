#pragma once
// What a service printed while it started: the text its console log (where
// the service's standard output and error go, see
// platform/service/service_files.h) gained since a mark taken before the
// start. A service that refuses to start prints why there; TrelunStorage
// prints the error lines of its refused start.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

// The console log's present length; 0 when there is none yet.
uint64_t ServiceConsoleMark(std::string_view service);

// The text the console log gained since `mark` (its last 4 KiB at most),
// empty when nothing was added.
std::string ServiceRefusalSince(std::string_view service, uint64_t mark);

}  // namespace trelun
