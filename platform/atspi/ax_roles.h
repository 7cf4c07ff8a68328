// AT-SPI roles in the platform's names (the table is in ax_roles.cpp) and where a role's value
// comes from.
#pragma once
#include <string>

#include <atspi/atspi.h>

namespace plat::atspi {

struct AxRole {
  std::string role;
  std::string subrole;  // empty: none
};
// `multiLine` tells text fields from text areas; `atspiName` is the role's own name, kept for
// roles outside the table.
AxRole axRoleFor(AtspiRole role, bool multiLine, const std::string& atspiName);

// What "AXValue" reads: the text (Text interface), the number (Value interface), whether the
// control is checked (0 or 1), or nothing ever (a password field).
enum class AxValueKind { Text, Number, Checked, Never };
AxValueKind axValueKindFor(AtspiRole role);

}  // namespace plat::atspi
