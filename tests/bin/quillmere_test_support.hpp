// What the quillmere tests share: the master key they pass, hex keys as bytes, and
// the tool's failure line.
#pragma once
#include <string>
#include <vector>

namespace tobrink::testing::quillmere {

inline const std::string kMasterKeyHex = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

inline std::vector<unsigned char> key_bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string fail_line(const std::string& text) { return "[quillmere] FAIL: " + text + "\n"; }

}  // namespace tobrink::testing::quillmere
