// The request dispatcher: parses one request line and answers it or hands it to where it runs.
#pragma once
#include <string_view>

void handle(std::string_view line);
