#pragma once

namespace orvel {

inline constexpr char kVersion[] = "1.2.0";

}  // namespace orvel
