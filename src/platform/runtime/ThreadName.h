// Gives the calling thread a name that debuggers and `top -H` show.
#pragma once

#include <string_view>

namespace Quelto::Bascor::Detail {

// The system keeps 15 characters of it.
void nameCurrentThread(std::string_view name);

}  // namespace Quelto::Bascor::Detail
