// The names and meanings of the library's result codes, as zamctl prints them
// in error messages, JSON and CSV output and metrics.
#pragma once

#include <string>

namespace zamctl {

// "ZAM_ERR_TIMEOUT"; "ZAM_RESULT_<n>" for a number the library does not define.
const char* ResultName(int code);
// One line in plain words: "no answer within the time-out".
const char* ResultMeaning(int code);
// "ZAM_ERR_TIMEOUT (51): no answer within the time-out".
std::string DescribeResult(int code);

}  // namespace zamctl
