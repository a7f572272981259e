// The name of an object's class as log lines and version records show it: "CSonyEventHandle".
#pragma once

#include <string>
#include <typeinfo>

namespace RPC::HttpRtsp::Kit {

// The dynamic class's name without its namespaces.
std::string className(const std::type_info& type);

template <class T>
std::string classNameOf(const T& object) {
    return className(typeid(object));
}

}  // namespace RPC::HttpRtsp::Kit
