#include "services/twin/error.hpp"

namespace tobrink::services::twin {

std::string describe(const core::Status& s) {
  return s.code == core::Code::database ? "database error: " + s.detail : s.message();
}

}  // namespace tobrink::services::twin
