// Words and names compared in any case, as the keywords and extensions users type.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace sinkmark {

// Whether text is lower_case in any case; lower_case holds no upper-case letter.
inline bool same_in_any_case(std::string_view text, std::string_view lower_case) {
  return std::equal(
      text.begin(), text.end(), lower_case.begin(), lower_case.end(),
      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Whether name ends with lower_case_end in any case.
inline bool ends_in_any_case(std::string_view name, std::string_view lower_case_end) {
  return name.size() >= lower_case_end.size() &&
         same_in_any_case(name.substr(name.size() - lower_case_end.size()), lower_case_end);
}

}  // namespace sinkmark
