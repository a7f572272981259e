#include "adapters/kit/ClassName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace RPC::HttpRtsp::Kit {

std::string className(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled != nullptr ? demangled.get() : type.name();
    if (const size_t colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

}  // namespace RPC::HttpRtsp::Kit
