#pragma once
// The statements of client/tests/data/client_statements.txt: those both
// parsers accept, and those the client refuses with its code.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace trelun::testing {

struct CorpusStatement {
  std::string text;
  int32_t refusal = 0;  // the client's code for a refused statement; 0 accepted
  bool dialectOnly = false;  // accepted by the client; the server's text dialect refuses it
  int line = 0;
};

inline std::vector<CorpusStatement> ReadStatementCorpus(const std::string& path) {
  std::vector<CorpusStatement> statements;
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    CorpusStatement s;
    s.line = number;
    if (line[0] == '~') {
      s.dialectOnly = true;
      s.text = line.substr(line.size() > 1 ? 2 : 1);
    } else if (line[0] == '!') {
      const size_t blank = line.find(' ');
      s.refusal = std::stoi(line.substr(1, blank - 1));
      s.text = blank == std::string::npos ? "" : line.substr(blank + 1);
    } else {
      s.text = line;
    }
    // "\n" in a line stands for a line break.
    for (size_t at = s.text.find("\\n"); at != std::string::npos; at = s.text.find("\\n", at + 1)) {
      s.text.replace(at, 2, "\n");
    }
    statements.push_back(std::move(s));
  }
  return statements;
}

}  // namespace trelun::testing
