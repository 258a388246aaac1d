#pragma once
// Where server-side files (LOAD DATA INFILE, SELECT ... INTO OUTFILE) may be
// read and written, and whether clients may send theirs (LOAD DATA LOCAL):
// one reading per process, shown by @@secure_file_priv and @@local_infile.
#include <cstdint>
#include <string>

namespace trelun {

struct ServerFileSettings {
  // Empty: no server-side file is read or written.
  std::string secure_file_priv;
  bool local_infile = true;
  // The largest file a LOAD DATA takes (it is held whole while it loads).
  uint64_t largest_file = uint64_t{1} << 30;
};

// The settings of this process: TRELUN_SECURE_FILE_PRIV (default the
// instance's "Files" folder, made when missing) and TRELUN_LOCAL_INFILE
// ("0" or "OFF" turns it off).
const ServerFileSettings& ProcessFileSettings();

}  // namespace trelun
