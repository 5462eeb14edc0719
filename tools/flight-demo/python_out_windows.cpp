#include "python_out.hpp"

bool can_run_python() { return false; }

std::optional<std::string> python_out(const std::string&, const std::vector<std::string>&) { return std::nullopt; }
